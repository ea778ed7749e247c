// The CRC that a distributed nodelist carries in its first line
// (";A Friday, December 18, 2026 -- Day number 352 : 12345"): FTS-5000's
// CRC-16 of every byte after that line, up to the Ctrl-Z that ends the
// text. No input or output here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fernapp {

// CRC-16 with the polynomial 0x1021 and 0 to start, as FTS-5000 gives it.
std::uint16_t nodelist_crc(std::string_view bytes);

// The CRC of a nodelist's bytes: of everything after its first line, up to
// a Ctrl-Z.
std::uint16_t nodelist_crc_of(std::string_view list);

// Whether the first line of `list` carries a CRC (";A ... : NNNNN").
bool has_nodelist_crc(std::string_view list);

// `list` with the CRC of its first line set to what its bytes now give,
// written in five digits; `list` as it is when its first line has none.
std::string with_nodelist_crc(std::string_view list);

}  // namespace fernapp
