// Golden screens for tests: the 80x25 model dumped as a picture that a test
// can compare with an expected one at a glance.
//
// A picture lists every row that is not blank as "NN|text" (glyphs in UTF-8,
// trailing blanks removed; rows left out are blank), then one line for the
// cursor: "cursor R,C", plus " past-end" and " shown low|tall" where they
// apply. Expected pictures are written as raw strings; `picture` drops their
// indentation, trailing blanks and empty lines.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/cp437.hpp"
#include "console/screen.hpp"

namespace fernapp::golden {

// One row from column `from` on, glyphs in UTF-8, trailing blanks removed.
inline std::string row_text(const Screen& s, int row, int from = 1) {
    int last = screen_columns;
    while (last >= from && cp437_glyph(s.cell(row, last).ch) == U' ') --last;
    std::string text;
    for (int col = from; col <= last; ++col) append_glyph(text, s.cell(row, col).ch, true);
    return text;
}

inline std::string cursor_line(const Screen& s) {
    std::string line =
        "cursor " + std::to_string(s.cursor_row()) + "," + std::to_string(s.cursor_col());
    if (s.past_end()) line += " past-end";
    if (s.cursor_visible())
        line += s.cursor_shape() == CursorShape::tall ? " shown tall" : " shown low";
    return line;
}

inline std::string two_digits(int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", n);
    return digits;
}

inline std::string dump_screen(const Screen& s) {
    std::string out;
    for (int row = 1; row <= screen_rows; ++row) {
        std::string text = row_text(s, row);
        if (!text.empty()) out += two_digits(row) + "|" + text + "\n";
    }
    return out + cursor_line(s) + "\n";
}

// The text rows only, without the cursor line.
inline std::string dump_rows(const Screen& s) {
    std::string out = dump_screen(s);
    out.resize(out.rfind("cursor "));
    return out;
}

// An expected picture: indentation, trailing blanks and empty lines dropped.
inline std::string picture(std::string_view golden) {
    std::string out;
    while (!golden.empty()) {
        const std::size_t eol = golden.find('\n');
        std::string_view line = golden.substr(0, eol);
        golden.remove_prefix(eol == std::string_view::npos ? golden.size() : eol + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        if (!line.empty()) out.append(line).append("\n");
    }
    return out;
}

// One mark of a colour map: the colours a cell may have.
struct ColourMark {
    char mark;
    int fg;  // 0-15
    int bg;  // 0-7
    bool blink = false;
};

// The screen's colours as a map: one mark per cell ('?' for colours not in
// the legend), trailing cells in the first mark of the legend (the usual
// colours) removed, rows entirely in it left out.
inline std::string dump_colours(const Screen& s, std::initializer_list<ColourMark> legend) {
    const char usual = legend.begin()->mark;
    std::string out;
    for (int row = 1; row <= screen_rows; ++row) {
        std::string marks;
        for (int col = 1; col <= screen_columns; ++col) {
            const Cell& c = s.cell(row, col);
            char mark = '?';
            for (const ColourMark& m : legend)
                if (c.fg == m.fg && c.bg == m.bg && c.blink == m.blink) {
                    mark = m.mark;
                    break;
                }
            marks += mark;
        }
        while (!marks.empty() && marks.back() == usual) marks.pop_back();
        if (!marks.empty()) out += two_digits(row) + "|" + marks + "\n";
    }
    return out;
}

// Fills rows with a marker text each ("row 1", "row 2", ...) so that
// scrolling shows in a picture.
inline void mark_rows(Screen& s, int first, int last) {
    for (int row = first; row <= last; ++row) {
        const std::string text = "row " + std::to_string(row);
        for (std::size_t i = 0; i < text.size(); ++i)
            s.put_cell(row, static_cast<int>(i) + 1, static_cast<std::uint8_t>(text[i]));
    }
}

}  // namespace fernapp::golden
