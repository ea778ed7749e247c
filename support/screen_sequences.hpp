// Reading what a program writes to a terminal, for the tests, the tools and
// the bench (none of it is part of the program): the bytes taken apart into
// characters, control bytes and escape sequences as ECMA-48 and xterm frame
// them, the colours and attributes of SGR sequences, and the text of a tmux
// capture as rows of coloured cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp::screen_text {

enum class Piece {
    character,  // one UTF-8 character, or one byte that is not well-formed UTF-8
    control,    // a C0 control byte or DEL
    csi,        // ESC [ parameters intermediates final
    escape,     // ESC intermediates final: ESC =, ESC 7, ESC ( B, ...
    string,     // ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), up to BEL or ESC backslash
    broken,     // a sequence cut short by the end of the text or by a byte that cannot stand in it
};

// An omitted numeric parameter ("ESC [ ; 5 H" has two: omitted, then 5).
inline constexpr int omitted = -1;
// Numbers larger than this are read as this.
inline constexpr int largest_parameter = 99999;

struct Token {
    Piece kind = Piece::broken;
    std::string_view bytes;  // the token as written
    // character: the code point (U+FFFD when malformed); control: the byte.
    char32_t code = 0;
    bool malformed = false;
    // csi: the parameter bytes as written (a private marker such as '?'
    // included), the marker alone (0 for none), the numbers after it
    // (at least one; ':' separates as ';' does) and the intermediate bytes.
    std::string_view parameters;
    char private_marker = 0;
    std::vector<int> numbers;
    std::string_view intermediates;
    // csi and escape: the final byte; string: the introducer (']', 'P', ...).
    char final = 0;
    // string: what stands between the introducer and the terminator.
    std::string_view body;

    // A csi of this final byte with no private marker and no intermediates.
    bool is_csi(char f) const {
        return kind == Piece::csi && final == f && private_marker == 0 && intermediates.empty();
    }
    // The number at `index`, or `fallback` where it is omitted or missing.
    int number(std::size_t index, int fallback) const {
        return index < numbers.size() && numbers[index] != omitted ? numbers[index] : fallback;
    }
};

// The token that begins at `at` (< text.size()); its bytes are never empty.
Token read_token(std::string_view text, std::size_t at);

// Every token of `text`, in order.
std::vector<Token> read_tokens(std::string_view text);

// Colours: the terminal's default, 0-15 the ANSI colours (8-15 the bright
// ones of SGR 90-97 and 100-107), 16-255 the 256-colour palette, or a direct
// colour: direct_colour | 0xRRGGBB.
inline constexpr int default_colour = -1;
inline constexpr int direct_colour = 1 << 24;

struct Pen {
    int fg = default_colour;
    int bg = default_colour;
    bool bold = false;
    bool blink = false;
    bool reverse = false;

    friend bool operator==(const Pen&, const Pen&) = default;
};

// Applies the numbers of one SGR sequence (ESC [ ... m) to `pen`, as xterm
// does; returns the numbers it does not know, which change nothing.
std::vector<int> apply_sgr(const std::vector<int>& numbers, Pen& pen);

// One cell of a capture.
struct CaptureCell {
    std::string glyph = " ";  // one character as UTF-8; U+FFFD for a malformed byte
    Pen pen;
};

using CaptureRows = std::vector<std::vector<CaptureCell>>;

// The text `tmux capture-pane -p -e` prints: rows split at newlines, each
// character one cell in the colours of the SGR sequences before it (which
// carry over from one row to the next, as tmux writes them). Other escape
// sequences and control bytes take no cell; the text ends at a sequence cut
// short. Trailing blanks the capture left out have no cell.
CaptureRows read_capture(std::string_view text);

}  // namespace fernapp::screen_text
