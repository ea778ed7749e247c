#include "console/screen.hpp"

#include "failure/failure.hpp"

namespace fernapp {

Screen::Screen() {
    for (auto& row : cells_) row.fill(blank());
}

Cell Screen::blank() const {
    return Cell{' ', static_cast<std::uint8_t>(fg_ & 15), static_cast<std::uint8_t>(bg_ & 7),
                fg_ >= 16};
}

void Screen::clear() {
    if (client_) client_->screen_will_clear(*this);
    for (auto& row : cells_) row.fill(blank());
    row_ = 1, col_ = 1, past_end_ = false;
    ++generation_;
}

void Screen::set_colours(int fg, int bg) {
    if (fg < 0 || fg > 31 || bg < 0 || bg > 15) raise_failure(illegal_function_call);
    fg_ = fg, bg_ = bg;
}

void Screen::locate(int row, int col) {
    if (row < 1 || row > screen_rows || col < 1 || col > screen_columns)
        raise_failure(illegal_function_call);
    set_cursor(row, col);
}

void Screen::set_cursor(int row, int col) {
    row_ = row, col_ = col, past_end_ = false;
}

void Screen::scroll_up() {
    if (client_) client_->screen_will_scroll(*this);
    for (int r = 0; r + 1 < scroll_bottom; ++r) cells_[r] = cells_[r + 1];
    cells_[scroll_bottom - 1].fill(blank());
    ++generation_;
}

void Screen::line_end() {
    past_end_ = false;
    col_ = 1;
    if (row_ == screen_rows) {
        row_ = scroll_bottom;
        scroll_up();
    } else if (row_ == scroll_bottom) {
        scroll_up();
    } else {
        ++row_;
    }
}

void Screen::write(std::string_view text) {
    // The fit rule: a text that does not fit on the rest of the row moves whole
    // to the next row, unless the cursor already stands in column 1.
    const int column = past_end_ ? screen_columns + 1 : col_;
    if (static_cast<long>(text.size()) > screen_columns + 1 - column && column != 1) line_end();
    write_plain(text);
}

void Screen::write_line(std::string_view text) {
    write(text);
    line_end();
}

void Screen::write_plain(std::string_view text) {
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void Screen::write_glyphs(std::string_view text) {
    for (char c : text) put_glyph(static_cast<std::uint8_t>(c));
}

void Screen::put_cell(int row, int col, std::uint8_t ch) {
    Cell c = blank();
    c.ch = ch;
    cells_[row - 1][col - 1] = c;
    ++generation_;
}

void Screen::put_glyph(std::uint8_t ch) {
    if (past_end_) line_end();
    put_cell(row_, col_, ch);
    if (col_ == screen_columns)
        past_end_ = true;
    else
        ++col_;
}

void Screen::put_char(std::uint8_t ch) {
    switch (ch) {
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 28:
        case 29:
        case 30:
        case 31:
            act_on_control(ch);
            return;
        default:
            put_glyph(ch);
    }
}

void Screen::act_on_control(std::uint8_t ch) {
    const bool in_region = row_ <= scroll_bottom;
    switch (ch) {
        case 7:
            if (client_) client_->screen_bell();
            break;
        case 9:  // blanks up to the next tab stop, at least one
            do put_glyph(' ');
            while (!past_end_ && (col_ - 1) % 8 != 0);
            break;
        case 10:
        case 13:
            line_end();
            break;
        case 11:
            set_cursor(1, 1);
            break;
        case 12:
            clear();
            break;
        case 28: {  // right
            const int col = past_end_ ? screen_columns : col_;
            if (col < screen_columns)
                set_cursor(row_, col + 1);
            else if (in_region && row_ < scroll_bottom)
                set_cursor(row_ + 1, 1);
            else
                set_cursor(row_, col);
            break;
        }
        case 29:  // left
            if (past_end_)
                set_cursor(row_, screen_columns - 1);
            else if (col_ > 1)
                set_cursor(row_, col_ - 1);
            else if (in_region && row_ > 1)
                set_cursor(row_ - 1, screen_columns);
            break;
        case 30:  // up
            set_cursor(in_region && row_ > 1 ? row_ - 1 : row_, past_end_ ? screen_columns : col_);
            break;
        case 31:  // down
            set_cursor(in_region && row_ < scroll_bottom ? row_ + 1 : row_,
                       past_end_ ? screen_columns : col_);
            break;
    }
}

}  // namespace fernapp
