// The DOS character set: glyphs for every byte, and the way back from a typed
// Unicode character to its byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace fernapp {

// The glyph of a byte, codes 0-31 and 127 included.
char32_t cp437_glyph(std::uint8_t byte);
// A printable ASCII stand-in for the glyph.
char cp437_ascii(std::uint8_t byte);
// The byte of a typed character; none for characters the set lacks.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code);

void append_utf8(std::string& out, char32_t code);
// Appends a byte's glyph as UTF-8, or its ASCII stand-in.
void append_glyph(std::string& out, std::uint8_t byte, bool utf8);

}  // namespace fernapp
