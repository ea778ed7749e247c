#include "console/renderer.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "console/cp437.hpp"

namespace fernapp {

namespace {

// DOS colour numbers to ANSI ones: blue and red, cyan and brown swap places.
constexpr int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Past this many changed cells a clear and a redraw costs less than a diff.
constexpr int redraw_threshold = 600;

// A run of unchanged cells shorter than this is written again instead of
// moving the cursor over it.
constexpr int skip_threshold = 4;

bool is_blank(const Cell& c) {
    return c.ch == ' ' || c.ch == 0;
}

// A cell as one word, for quick comparisons.
static_assert(sizeof(Cell) == 4 && std::is_trivially_copyable_v<Cell>);
std::uint32_t bits(const Cell& c) {
    std::uint32_t v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}

// A blank shows only its background: its foreground makes no difference.
bool looks_same(const Cell& a, const Cell& b) {
    if (bits(a) == bits(b)) return true;
    return is_blank(a) && is_blank(b) && a.bg == b.bg && a.blink == b.blink;
}

// Whether the terminal's row is known to hold exactly the model's row. Most
// rows are, between two keys, so this is the check that must be quick. A row
// of the shadow is known as a whole or not at all: a clear sets all of it,
// and drawing a row leaves every cell of it known.
template <class ShownRow>
bool row_in_step(const ShownRow& shown, const Screen& screen, int row) {
    if (!shown[0].known) return false;
    const Cell* cells = &screen.cell(row, 1);
    for (int c = 0; c < screen_columns; ++c)
        if (bits(shown[c].cell) != bits(cells[c])) return false;
    return true;
}

}  // namespace

void Renderer::set_attrs(const Cell& cell, std::string& out) {
    const bool bright = cell.fg >= 8;
    const bool want_bold = bright && caps_.colours < 16;
    const int fg = ansi_of[cell.fg & 7] + (bright ? 8 : 0);
    const int bg = ansi_of[cell.bg & 7];
    if (attrs_.known && attrs_.fg == fg && attrs_.bg == bg && attrs_.blink == cell.blink &&
        attrs_.bold == want_bold)
        return;
    // Bold and blink can only be turned off by turning everything off.
    if (!attrs_.known || (attrs_.blink && !cell.blink) || (attrs_.bold && !want_bold)) {
        out += caps_.attrs_off;
        attrs_ = Attrs{};
        attrs_.known = true;
    }
    if (cell.blink && !attrs_.blink) out += caps_.blink;
    if (want_bold && !attrs_.bold) out += caps_.bold;
    if (attrs_.fg != fg) out += caps_.foreground[fg];
    if (attrs_.bg != bg) out += caps_.background[bg];
    attrs_.fg = fg, attrs_.bg = bg, attrs_.blink = cell.blink, attrs_.bold = want_bold;
}

void Renderer::move_to(int row, int col, std::string& out) {
    if (cursor_row_ == row && cursor_col_ == col) return;
    out += caps_.move(row - 1, col - 1);
    cursor_row_ = row, cursor_col_ = col;
}

void Renderer::put(const Cell& cell, int row, int col, std::string& out) {
    move_to(row, col, out);
    set_attrs(cell, out);
    charset_.append_glyph(out, cell.ch);
    shadow_[row - 1][col - 1] = Shown{cell, true};
    // With auto-margins off the cursor stays in the last column: unknown then.
    if (col < screen_columns)
        cursor_col_ = col + 1;
    else
        cursor_row_ = cursor_col_ = -1;
}

void Renderer::redraw_from_blank(const Screen& screen, int rows, std::string& out) {
    // Clear in the colours of the commonest blank, so that its cells need no
    // writing where the terminal erases in the current background.
    int counts[16][8][2] = {};
    Cell fill = screen.cell(1, 1);
    int most = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= screen_columns; ++c) {
            const Cell& cell = screen.cell(r, c);
            if (!is_blank(cell)) continue;
            int& n = counts[cell.fg & 15][cell.bg & 7][cell.blink ? 1 : 0];
            if (++n > most) most = n, fill = cell;
        }
    fill.ch = ' ';
    if (caps_.back_colour_erase) {
        set_attrs(fill, out);
    } else {
        out += caps_.attrs_off;
        attrs_ = Attrs{};
        attrs_.known = true;
    }
    out += caps_.clear;
    cursor_row_ = cursor_col_ = 1;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_columns; ++c)
            shadow_[r][c] = Shown{fill, caps_.back_colour_erase && r < rows};
    valid_ = true;
}

void Renderer::draw_row(const Screen& screen, int row, std::string& out) {
    auto& shown = shadow_[row - 1];
    auto same = [&](int col) {
        return shown[col - 1].known && looks_same(shown[col - 1].cell, screen.cell(row, col));
    };
    int col = 1;
    while (col <= screen_columns) {
        if (same(col)) {
            // It looks the same; take the model's cell, so that the row is
            // found in step next time.
            shown[col - 1].cell = screen.cell(row, col);
            ++col;
            continue;
        }
        // A blank tail in one colour is erased to the end of the row.
        const Cell& first = screen.cell(row, col);
        if (caps_.back_colour_erase && is_blank(first) && !first.blink) {
            int end = col;
            while (end <= screen_columns && is_blank(screen.cell(row, end)) &&
                   screen.cell(row, end).bg == first.bg && !screen.cell(row, end).blink)
                ++end;
            if (end > screen_columns && screen_columns - col >= skip_threshold) {
                move_to(row, col, out);
                Cell erased{' ', first.fg, first.bg, false};
                set_attrs(erased, out);
                out += caps_.clear_to_eol;
                for (int c = col; c <= screen_columns; ++c)
                    shown[c - 1] = Shown{screen.cell(row, c), true};
                return;
            }
        }
        put(screen.cell(row, col), row, col, out);
        ++col;
        // Short runs of unchanged cells in the same colours are written over.
        int gap = 0;
        while (col + gap <= screen_columns && same(col + gap) && gap < skip_threshold) ++gap;
        if (gap > 0 && gap < skip_threshold && col + gap <= screen_columns) {
            bool cheap = true;
            for (int c = col; c < col + gap; ++c)
                if (screen.cell(row, c).fg != first.fg || screen.cell(row, c).bg != first.bg ||
                    screen.cell(row, c).blink != first.blink || screen.cell(row, c).ch >= 0x80)
                    cheap = false;
            if (cheap) {
                const int end = col + gap;
                for (; col < end; ++col) put(screen.cell(row, col), row, col, out);
            }
        }
    }
}

void Renderer::update_cursor(const Screen& screen, int rows, bool final, std::string& out) {
    const int visible = screen.cursor_visible() ? 1 : 0;
    if (visible || final) {
        int row = screen.cursor_row();
        if (row > rows) row = rows;
        move_to(row, screen.cursor_col(), out);
    }
    const bool shown_now = visible && visible != cursor_visible_;
    if (visible != cursor_visible_) {
        out += visible ? caps_.cursor_shown : caps_.cursor_hidden;
        cursor_visible_ = visible;
        cursor_shape_ = -1;
    }
    const int shape = static_cast<int>(screen.cursor_shape());
    if (visible && shape != cursor_shape_) {
        const std::string& form =
            screen.cursor_shape() == CursorShape::tall ? caps_.cursor_tall : caps_.cursor_low;
        // Where the low cursor is the normal one, showing it made it so.
        if (!(shown_now && form == caps_.cursor_shown)) out += form;
        cursor_shape_ = shape;
    }
}

int Renderer::last_row_with_text(int rows) const {
    for (int r = rows; r >= 1; --r)
        if (has_text_[r - 1]) return r;
    return 0;
}

std::string Renderer::update(const Screen& screen, int rows, bool final) {
    std::string out;
    std::array<bool, screen_rows> stale{};  // rows that may need drawing
    if (!valid_) {
        cursor_visible_ = cursor_shape_ = -1;
        attrs_ = Attrs{};
        redraw_from_blank(screen, rows, out);
        stale.fill(true);
    } else {
        int changed = 0;
        for (int r = 1; r <= rows; ++r) {
            if (row_in_step(shadow_[r - 1], screen, r)) continue;
            stale[r - 1] = true;
            for (int c = 1; c <= screen_columns; ++c)
                if (!looks_same(shadow_[r - 1][c - 1].cell, screen.cell(r, c))) ++changed;
        }
        if (changed > redraw_threshold) {
            redraw_from_blank(screen, rows, out);
            stale.fill(true);
        }
    }
    for (int r = 1; r <= rows; ++r) {
        if (!stale[r - 1]) continue;
        draw_row(screen, r, out);
        has_text_[r - 1] = false;
        for (int c = 1; c <= screen_columns && !has_text_[r - 1]; ++c)
            has_text_[r - 1] = screen.cell(r, c).ch != ' ' && screen.cell(r, c).ch != 0;
    }
    update_cursor(screen, rows, final, out);
    // While a line is read, the terminal's colours are set to the ones the
    // next typed character takes, so that its echo costs the character alone.
    if (screen.cursor_visible() && !final) {
        const Cell pen{' ', static_cast<std::uint8_t>(screen.fg() & 15),
                       static_cast<std::uint8_t>(screen.bg() & 7), screen.fg() >= 16};
        set_attrs(pen, out);
    }
    return out;
}

}  // namespace fernapp
