// Pictures of the screen: the text that `tmux capture-pane -p -e` prints
// (rows of characters with SGR colour sequences) drawn as an SVG image of an
// 80x25 DOS text screen, in the 16 colours of the DOS palette.
#pragma once

#include <string>

namespace fernapp {

inline constexpr int svg_columns = 80;
inline constexpr int svg_rows = 25;
// One character cell, in pixels.
inline constexpr int svg_cell_width = 9;
inline constexpr int svg_cell_height = 18;

// The hex colour (#RRGGBB) of a DOS colour number 0-15.
const char* dos_colour_hex(int dos_colour);

// Renders a capture as an SVG document. The picture is a black grid of
// svg_columns x svg_rows cells: background colours other than black as
// rectangles (one per run of equal cells on a row), the characters as <text>
// (one per run of equal colour), blinking text with class="blink" and an
// <animate> on its opacity. Where `cursor_visible` holds, the cursor (x and
// y counted from 0, as tmux reports them) is drawn as an underline.
// Characters and colours outside the grid are left out.
std::string capture_to_svg(const std::string& capture, int cursor_x, int cursor_y,
                           bool cursor_visible);

}  // namespace fernapp
