// Parsing of one typed item for read an item: pure functions over the text.
#pragma once

#include <string>
#include <string_view>

namespace fernapp {

enum class ItemStatus { ok, redo, overflow };

struct TextItem {
    ItemStatus status;
    std::string value;
};

struct NumberItem {
    ItemStatus status;
    float value;
};

// A text item: blanks, tabs and line feeds skipped at the start; a quoted text,
// or everything up to a comma with trailing blanks removed. Anything left over
// (a comma and more) makes the item refused.
TextItem parse_text_item(std::string_view typed);

// A number item: sign, digits, point and an E or D exponent, blanks inside
// ignored; &H hexadecimal, &O or & octal. The value is single precision.
NumberItem parse_number_item(std::string_view typed);

}  // namespace fernapp
