#include "tools/screen_svg.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/screen_sequences.hpp"

namespace fernapp {

namespace {

struct Rgb {
    int r, g, b;
};

constexpr std::array<const char*, 16> dos_hex = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

constexpr std::array<Rgb, 16> dos_rgb = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// ANSI colour numbers to DOS ones: blue and red, cyan and brown swap places.
constexpr std::array<int, 8> dos_of_ansi = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int dos_black = 0;
constexpr int dos_light_grey = 7;
constexpr int dos_white = 15;

// A colour as the terminal reports it: the default, a palette index 0-255,
// or a direct colour.
using screen_text::default_colour;
using screen_text::direct_colour;

int nearest_dos(Rgb c) {
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = c.r - dos_rgb[static_cast<std::size_t>(i)].r;
        const long dg = c.g - dos_rgb[static_cast<std::size_t>(i)].g;
        const long db = c.b - dos_rgb[static_cast<std::size_t>(i)].b;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
    }
    return best;
}

// The RGB value of an xterm palette entry from 16 on: the 6x6x6 cube, then
// the grey ramp.
Rgb xterm_rgb(int index) {
    if (index >= 232) {
        const int level = 8 + 10 * (index - 232);
        return {level, level, level};
    }
    const int cube = index - 16;
    const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
    return {level(cube / 36), level((cube / 6) % 6), level(cube % 6)};
}

int to_dos(int colour, bool foreground, bool bold) {
    if (colour == default_colour) {
        if (!foreground) return dos_black;
        return bold ? dos_white : dos_light_grey;
    }
    if (colour & direct_colour)
        return nearest_dos({(colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff});
    if (colour < 8)
        return dos_of_ansi[static_cast<std::size_t>(colour)] + (foreground && bold ? 8 : 0);
    if (colour < 16) return dos_of_ansi[static_cast<std::size_t>(colour - 8)] + 8;
    return nearest_dos(xterm_rgb(colour));
}

struct Cell {
    std::string glyph = " ";
    int fg = dos_light_grey;
    int bg = dos_black;
    bool blink = false;
    bool written = false;
};

using Grid = std::array<std::array<Cell, svg_columns>, svg_rows>;

bool is_blank(const Cell& cell) {
    return cell.glyph == " ";
}

Grid parse(const std::string& text) {
    Grid grid;
    const screen_text::CaptureRows rows = screen_text::read_capture(text);
    for (std::size_t r = 0; r < rows.size() && r < svg_rows; ++r) {
        for (std::size_t c = 0; c < rows[r].size() && c < svg_columns; ++c) {
            const screen_text::CaptureCell& shown = rows[r][c];
            Cell& cell = grid[r][c];
            cell.glyph = shown.glyph == "\xc2\xa0" ? std::string(" ") : shown.glyph;
            int fg = to_dos(shown.pen.fg, true, shown.pen.bold);
            int bg = to_dos(shown.pen.bg, false, false);
            if (shown.pen.reverse) std::swap(fg, bg);
            cell.fg = fg;
            cell.bg = bg;
            cell.blink = shown.pen.blink;
            cell.written = true;
        }
    }
    return grid;
}

void append_escaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
}

std::string px(int n) {
    return std::to_string(n);
}

// The baseline of a row's text, from the top of its cells.
constexpr int baseline = 14;
// The underline cursor: the two scan lines below the baseline.
constexpr int cursor_top = 15;
constexpr int cursor_height = 2;

}  // namespace

const char* dos_colour_hex(int dos_colour) {
    return dos_hex[static_cast<std::size_t>(dos_colour & 15)];
}

std::string capture_to_svg(const std::string& capture, int cursor_x, int cursor_y,
                           bool cursor_visible) {
    const Grid grid = parse(capture);
    const int width = svg_columns * svg_cell_width;
    const int height = svg_rows * svg_cell_height;

    std::string out;
    out.reserve(16384);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" +
           px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
           "\" font-family=\"'DejaVu Sans Mono','Liberation Mono',Consolas,'Courier "
           "New',monospace\" font-size=\"15\" xml:space=\"preserve\">\n";
    out += "<style>text{white-space:pre}</style>\n";
    out += "<rect width=\"" + px(width) + "\" height=\"" + px(height) + "\" fill=\"" +
           dos_colour_hex(dos_black) + "\"/>\n";

    // Backgrounds: one rectangle per run of equal colour, black left out.
    for (int r = 0; r < svg_rows; ++r) {
        const auto& row = grid[static_cast<std::size_t>(r)];
        for (int c = 0; c < svg_columns;) {
            const int bg = row[static_cast<std::size_t>(c)].bg;
            int end = c + 1;
            while (end < svg_columns && row[static_cast<std::size_t>(end)].bg == bg) ++end;
            if (bg != dos_black)
                out += "<rect x=\"" + px(c * svg_cell_width) + "\" y=\"" + px(r * svg_cell_height) +
                       "\" width=\"" + px((end - c) * svg_cell_width) + "\" height=\"" +
                       px(svg_cell_height) + "\" fill=\"" + dos_colour_hex(bg) + "\"/>\n";
            c = end;
        }
    }

    // Text: one element per run of characters of the same colour and
    // blinking; blanks show nothing, so they join whatever run they stand in
    // and no run begins or ends with one. textLength keeps the run on its
    // cells whatever the width of the font that draws it.
    for (int r = 0; r < svg_rows; ++r) {
        const auto& row = grid[static_cast<std::size_t>(r)];
        int c = 0;
        while (c < svg_columns) {
            const Cell& first = row[static_cast<std::size_t>(c)];
            if (is_blank(first)) {
                ++c;
                continue;
            }
            int last = c;
            for (int k = c + 1; k < svg_columns; ++k) {
                const Cell& cell = row[static_cast<std::size_t>(k)];
                if (is_blank(cell)) continue;
                if (cell.fg != first.fg || cell.blink != first.blink) break;
                last = k;
            }
            std::string text;
            for (int k = c; k <= last; ++k) text += row[static_cast<std::size_t>(k)].glyph;
            out += "<text";
            if (first.blink) out += " class=\"blink\"";
            out += " x=\"" + px(c * svg_cell_width) + "\" y=\"" +
                   px(r * svg_cell_height + baseline) + "\" fill=\"" + dos_colour_hex(first.fg) +
                   "\" textLength=\"" + px((last - c + 1) * svg_cell_width) +
                   "\" lengthAdjust=\"spacing\">";
            append_escaped(out, text);
            if (first.blink)
                out +=
                    "<animate attributeName=\"opacity\" values=\"1;0\" calcMode=\"discrete\" "
                    "dur=\"0.94s\" repeatCount=\"indefinite\"/>";
            out += "</text>\n";
            c = last + 1;
        }
    }

    if (cursor_visible && cursor_x >= 0 && cursor_x < svg_columns && cursor_y >= 0 &&
        cursor_y < svg_rows) {
        // In the colour of the character under it, as on a VGA screen; the
        // colour of a blank nothing was written to is unknown: light grey.
        const Cell& cell =
            grid[static_cast<std::size_t>(cursor_y)][static_cast<std::size_t>(cursor_x)];
        const int colour = cell.written ? cell.fg : dos_light_grey;
        out += "<rect class=\"cursor\" x=\"" + px(cursor_x * svg_cell_width) + "\" y=\"" +
               px(cursor_y * svg_cell_height + cursor_top) + "\" width=\"" + px(svg_cell_width) +
               "\" height=\"" + px(cursor_height) + "\" fill=\"" + dos_colour_hex(colour) +
               "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace fernapp
