// The 80x25 text screen as a plain object: cells, the cursor with its
// past-the-end state, the current colours and scrolling of rows 1-24.
// It knows nothing of terminals; a ScreenClient hears of bells, clears and
// scrolls.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace fernapp {

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr int scroll_bottom = 24;  // rows 1-24 scroll; row 25 never does

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 7;  // 0-15
    std::uint8_t bg = 0;  // 0-7
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

enum class CursorShape : std::uint8_t { low, tall };

// What the screen tells the outside world.
class ScreenClient {
  public:
    virtual ~ScreenClient() = default;
    virtual void screen_bell() = 0;                           // control code 7 in written text
    virtual void screen_will_clear(const class Screen&) = 0;  // before every clear
    // Before rows 1-24 move up by one: row 1 is still there, about to be lost.
    virtual void screen_will_scroll(const class Screen&) {}
};

class Screen {
  public:
    Screen();

    void set_client(ScreenClient* client) { client_ = client; }

    // The console operations.
    void clear();
    void set_colours(int fg, int bg);
    void locate(int row, int col);
    void write(std::string_view text);        // with the fit rule
    void write_line(std::string_view text);   // with the fit rule, then a line end
    void write_plain(std::string_view text);  // character by character, no fit rule
    // Every byte as its glyph, no control code acted on, no fit rule.
    void write_glyphs(std::string_view text);
    void line_end();

    // Primitives for the line editor.
    void put_char(std::uint8_t ch);  // one character at the cursor, acted on if a control code
    void put_cell(int row, int col, std::uint8_t ch);  // shown as its glyph, current colours
    void scroll_up();                                  // rows 1-24 up by one
    void set_cursor(int row, int col);                 // ends the past-the-end state

    const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }
    bool past_end() const { return past_end_; }
    int fg() const { return fg_; }
    int bg() const { return bg_; }

    bool cursor_visible() const { return cursor_visible_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    void show_cursor(CursorShape shape) { cursor_visible_ = true, cursor_shape_ = shape; }
    void hide_cursor() { cursor_visible_ = false; }

    // Counts every change to cells, so a front end can tell whether to look.
    std::uint64_t generation() const { return generation_; }

  private:
    Cell blank() const;
    void put_glyph(std::uint8_t ch);
    void act_on_control(std::uint8_t ch);

    std::array<std::array<Cell, screen_columns>, screen_rows> cells_;
    int row_ = 1;
    int col_ = 1;
    bool past_end_ = false;
    int fg_ = 7;
    int bg_ = 0;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CursorShape::low;
    std::uint64_t generation_ = 0;
    ScreenClient* client_ = nullptr;
};

}  // namespace fernapp
