// One line of a nodelist, as FTS-5000 lays it out: keyword, node number,
// name, location, sysop, phone, speed, then the flags of FTS-5001, separated
// by commas. No input or output here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp {

// The largest node number a nodelist holds.
constexpr int max_nodelist_number = 32767;

// The fields of a nodelist line, split at its commas.
std::vector<std::string_view> nodelist_fields(std::string_view line);

// The keyword of a line as the nodelist spells it ("Host" for "HOST"), or
// nothing when it is none of FTS-5000's; the empty keyword of a plain node
// is "".
std::optional<std::string_view> nodelist_keyword(std::string_view field);

// Whether the keyword begins a block of its own: Zone, Region, Host.
bool opens_block(std::string_view keyword);

// Whether two texts are the same apart from the case of ASCII letters, as
// keywords, flags and sysop names are compared.
bool same_apart_from_case(std::string_view a, std::string_view b);

// A node number field: decimal digits, 0 to 32767.
std::optional<int> nodelist_number(std::string_view field);

// Why `line` cannot be added to a segment as a node's entry (its field
// count, keyword, number, characters, phone, speed or a flag), in words
// such as "speed 57600 is not a nodelist speed"; empty when it can.
std::string node_entry_fault(std::string_view line);

}  // namespace fernapp
