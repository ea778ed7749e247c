// Brings a terminal up to date with the screen model by writing only what
// changed. It keeps a shadow of what the terminal shows (cells, the colours in
// force, the cursor) and is free of I/O: it returns the bytes to write.
#pragma once

#include <array>
#include <string>

#include "console/charset.hpp"
#include "console/screen.hpp"
#include "console/terminal_caps.hpp"

namespace fernapp {

class Renderer {
  public:
    Renderer(const TerminalCaps& caps, Charset charset)
        : caps_(caps), charset_(std::move(charset)) {}

    // The bytes that take the terminal from the shadow to `screen`, showing
    // `rows` rows (24 or 25). At the end (`final`) the cursor is left where
    // the model's cursor stands, shown or not, so the shell goes on there.
    std::string update(const Screen& screen, int rows, bool final = false);
    // Forgets what the terminal shows: the next update redraws everything.
    void invalidate() { valid_ = false; }
    // The lowest of the first `rows` rows that showed a character other than
    // a blank after the last update, or 0 when all are blank.
    int last_row_with_text(int rows) const;

  private:
    struct Shown {
        Cell cell;
        bool known = false;
    };
    struct Attrs {
        int fg = -1;
        int bg = -1;
        bool blink = false;
        bool bold = false;
        bool known = false;
    };

    void redraw_from_blank(const Screen& screen, int rows, std::string& out);
    void draw_row(const Screen& screen, int row, std::string& out);
    void set_attrs(const Cell& cell, std::string& out);
    void move_to(int row, int col, std::string& out);
    void put(const Cell& cell, int row, int col, std::string& out);
    void update_cursor(const Screen& screen, int rows, bool final, std::string& out);

    const TerminalCaps& caps_;
    Charset charset_;
    bool valid_ = false;
    std::array<std::array<Shown, screen_columns>, screen_rows> shadow_{};
    // Which rows show text, worked out again only for the rows drawn.
    std::array<bool, screen_rows> has_text_{};
    Attrs attrs_;
    int cursor_row_ = -1;  // where the terminal's cursor stands, -1 when unknown
    int cursor_col_ = -1;
    int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
    int cursor_shape_ = -1;
};

}  // namespace fernapp
