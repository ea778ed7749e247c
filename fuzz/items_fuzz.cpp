// Any text through the two item parsers of read an item. A text item is
// refused only for a separator, and an accepted one is part of what was typed;
// a number that is written plainly must come out as the C library reads it.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/items.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// For a number written without blanks inside it (sign, digits with a point,
// an E or D exponent with digits), the form strtod reads; none otherwise.
std::optional<std::string> plain_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    text = text.substr(i, end - i);
    std::string form;
    i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) form += text[i++];
    bool digits = false;
    while (i < text.size() && is_digit(text[i])) form += text[i++], digits = true;
    if (i < text.size() && text[i] == '.') {
        form += text[i++];
        while (i < text.size() && is_digit(text[i])) form += text[i++], digits = true;
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::string exponent = "e";
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
        bool exponent_digits = false;
        while (i < text.size() && is_digit(text[i])) exponent += text[i++], exponent_digits = true;
        if (exponent_digits) form += exponent;
    }
    if (i != text.size()) return std::nullopt;
    return form;
}

void check_text_item(std::string_view typed) {
    const TextItem item = parse_text_item(typed);
    FUZZ_CHECK(item.status == ItemStatus::ok || item.status == ItemStatus::redo);
    if (item.status == ItemStatus::redo) {
        FUZZ_CHECK(item.value.empty());
        FUZZ_CHECK(typed.find(',') != std::string_view::npos ||
                   typed.find('"') != std::string_view::npos);
        return;
    }
    FUZZ_CHECK(typed.find(item.value) != std::string_view::npos);
    std::size_t first = 0;
    while (first < typed.size() &&
           (typed[first] == ' ' || typed[first] == '\t' || typed[first] == '\n'))
        ++first;
    const bool quoted = first < typed.size() && typed[first] == '"';
    if (quoted) {
        FUZZ_CHECK(item.value.find('"') == std::string::npos);
    } else {
        // Without quotes a comma is a separator, never part of the item.
        FUZZ_CHECK(item.value.find(',') == std::string::npos);
        FUZZ_CHECK(item.value.empty() || item.value.back() != ' ');
        FUZZ_CHECK(item.value.empty() || (item.value.front() != ' ' && item.value.front() != '\t' &&
                                          item.value.front() != '\n'));
    }
}

void check_number_item(std::string_view typed) {
    const NumberItem item = parse_number_item(typed);
    if (item.status != ItemStatus::ok) FUZZ_CHECK(item.value == 0);
    FUZZ_CHECK(std::isfinite(item.value));
    if (const auto form = plain_number(typed)) {
        const double expected = std::strtod(form->c_str(), nullptr);
        if (std::fabs(expected) > FLT_MAX) {
            FUZZ_CHECK(item.status == ItemStatus::overflow);
        } else {
            FUZZ_CHECK(item.status == ItemStatus::ok);
            FUZZ_CHECK(item.value == static_cast<float>(expected));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    check_text_item(typed);
    check_number_item(typed);
    return 0;
}
