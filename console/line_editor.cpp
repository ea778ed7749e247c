#include "console/line_editor.hpp"

#include <algorithm>
#include <array>

namespace fernapp {

namespace {

bool is_word_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

LineEditor::Action LineEditor::action_for(Key key) {
    using A = Action;
    switch (key.name) {
        case KeyName::left:
            return A::left;
        case KeyName::right:
            return A::right;
        case KeyName::home:
            return A::home;
        case KeyName::end:
            return A::end;
        case KeyName::ctrl_left:
            return A::word_left;
        case KeyName::ctrl_right:
            return A::word_right;
        case KeyName::ctrl_end:
            return A::delete_to_end;
        case KeyName::del:
            return A::del;
        case KeyName::insert:
            return A::toggle_insert;
        case KeyName::function:
            return A::ignore;
        case KeyName::up:
        case KeyName::down:
        case KeyName::ctrl_home:
        case KeyName::ctrl_page_down:
        case KeyName::other:
        case KeyName::refused:
            return A::bell;
        case KeyName::character:
            break;
    }
    // Control codes as the keyboard gives them: most are editing keys, a few
    // are entered as characters, the rest ring the bell.
    static constexpr std::array<Action, 32> control_actions{
        A::bell,           // 0  Ctrl+@
        A::enter_char,     // 1  Ctrl+A
        A::word_left,      // 2  Ctrl+B
        A::break_key,      // 3  Ctrl+C
        A::enter_char,     // 4  Ctrl+D
        A::delete_to_end,  // 5  Ctrl+E
        A::word_right,     // 6  Ctrl+F
        A::bell,           // 7  Ctrl+G
        A::backspace,      // 8  Backspace, Ctrl+H
        A::tab,            // 9  Tab
        A::ignore,         // 10 Ctrl+J
        A::home,           // 11 Ctrl+K
        A::bell,           // 12 Ctrl+L
        A::enter,          // 13 Enter
        A::end,            // 14 Ctrl+N
        A::enter_char,     // 15 Ctrl+O
        A::enter_char,     // 16 Ctrl+P
        A::enter_char,     // 17 Ctrl+Q
        A::toggle_insert,  // 18 Ctrl+R
        A::enter_char,     // 19 Ctrl+S
        A::bell,           // 20 Ctrl+T: no function-key row is offered
        A::clear_text,     // 21 Ctrl+U
        A::enter_char,     // 22 Ctrl+V
        A::enter_char,     // 23 Ctrl+W
        A::enter_char,     // 24 Ctrl+X
        A::enter_char,     // 25 Ctrl+Y
        A::enter_char,     // 26 Ctrl+Z
        A::clear_text,     // 27 Esc
        A::right,          // 28 Ctrl+\ .
        A::left,           // 29 Ctrl+]
        A::bell,           // 30 Ctrl+^
        A::bell,           // 31 Ctrl+_
    };
    return key.ch < 32 ? control_actions[key.ch] : A::enter_char;
}

void LineEditor::start() {
    if (screen_.past_end()) {
        screen_.line_end();
        screen_.put_cell(screen_.cursor_row(), screen_.cursor_col(), ' ');
    }
    origin_row_ = screen_.cursor_row();
    origin_col_ = screen_.cursor_col();
    // Row 25 never scrolls: a field that begins there keeps its first row
    // there, and goes on in the scrolling region as if it had begun on row 24.
    on_bottom_row_ = origin_row_ == screen_rows;
    if (on_bottom_row_) origin_row_ = scroll_bottom;
    text_.clear();
    pos_ = 0;
    insert_ = false;
    update_cursor_shape();
}

void LineEditor::cell_position(std::size_t index, int& row, int& col) {
    const long offset = origin_col_ - 1 + static_cast<long>(index);
    row = origin_row_ + static_cast<int>(offset / screen_columns);
    col = static_cast<int>(offset % screen_columns) + 1;
    if (on_bottom_row_ && offset < screen_columns) {
        row = screen_rows;
        return;
    }
    // The echo moves down as a line end does: past row 24 the region scrolls
    // and the field's start moves up with it.
    while (row > scroll_bottom) {
        screen_.scroll_up();
        --origin_row_;
        --row;
    }
}

void LineEditor::echo_from(std::size_t first, std::size_t old_length) {
    const std::size_t last = std::max(text_.size(), old_length);
    for (std::size_t i = first; i < last; ++i) {
        int row, col;
        cell_position(i, row, col);
        std::uint8_t ch = ' ';
        if (i < text_.size()) ch = masked_ ? '*' : static_cast<std::uint8_t>(text_[i]);
        screen_.put_cell(row, col, ch);
    }
}

void LineEditor::place_cursor() {
    int row, col;
    cell_position(pos_, row, col);
    // The visible cursor never stays past the end of a row: it goes on to the
    // next row at once, where the cell is blanked when the text ends there.
    const bool wrapped = pos_ > 0 && (origin_col_ - 1 + pos_) % screen_columns == 0;
    if (wrapped && pos_ == text_.size()) screen_.put_cell(row, col, ' ');
    screen_.set_cursor(row, col);
}

void LineEditor::update_cursor_shape() {
    screen_.show_cursor(insert_ ? CursorShape::tall : CursorShape::low);
}

bool LineEditor::type_char(std::uint8_t ch) {
    if (!insert_ && pos_ < text_.size()) {
        text_[pos_] = static_cast<char>(ch);
        echo_from(pos_, text_.size());
    } else {
        if (text_.size() >= max_line_length) return false;
        const std::size_t old_length = text_.size();
        text_.insert(text_.begin() + static_cast<long>(pos_), static_cast<char>(ch));
        echo_from(pos_, old_length);
    }
    ++pos_;
    return true;
}

EditOutcome LineEditor::feed(Key key) {
    const Action action = action_for(key);
    switch (action) {
        case Action::enter:
        case Action::left:
        case Action::right:
        case Action::home:
        case Action::end:
        case Action::word_left:
        case Action::word_right:
        case Action::delete_to_end:
        case Action::clear_text:
        case Action::ignore:
        case Action::break_key:
            if (key.name != KeyName::function) insert_ = false;
            break;
        default:
            break;
    }

    EditOutcome outcome = EditOutcome::go_on;
    const std::size_t old_length = text_.size();
    switch (action) {
        case Action::enter:
            screen_.hide_cursor();
            return EditOutcome::enter;
        case Action::break_key:
            return EditOutcome::break_key;
        case Action::bell:
            return EditOutcome::bell;
        case Action::ignore:
            break;
        case Action::left:
            if (pos_ > 0) --pos_;
            break;
        case Action::right:
            if (pos_ < text_.size())
                ++pos_;
            else if (!type_char(' '))
                outcome = EditOutcome::bell;
            break;
        case Action::home:
            pos_ = 0;
            break;
        case Action::end:
            pos_ = text_.size();
            break;
        case Action::word_left:
            while (pos_ > 0 && !is_word_char(text_[pos_ - 1])) --pos_;
            while (pos_ > 0 && is_word_char(text_[pos_ - 1])) --pos_;
            break;
        case Action::word_right:
            while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
            while (pos_ < text_.size() && !is_word_char(text_[pos_])) ++pos_;
            break;
        case Action::delete_to_end:
            text_.erase(pos_);
            echo_from(pos_, old_length);
            break;
        case Action::backspace:
            if (pos_ > 0) {
                --pos_;
                text_.erase(pos_, 1);
            } else if (!text_.empty()) {
                text_.erase(0, 1);
            }
            echo_from(pos_, old_length);
            break;
        case Action::del:
            if (pos_ < text_.size()) text_.erase(pos_, 1);
            echo_from(pos_, old_length);
            break;
        case Action::toggle_insert:
            insert_ = !insert_;
            break;
        case Action::tab:
            for (std::size_t n = 8 - pos_ % 8; n > 0; --n) {
                if (!type_char(' ')) {
                    outcome = EditOutcome::bell;
                    break;
                }
            }
            break;
        case Action::clear_text:
            text_.clear();
            pos_ = 0;
            echo_from(0, old_length);
            break;
        case Action::enter_char:
            if (!type_char(key.ch)) outcome = EditOutcome::bell;
            break;
    }
    place_cursor();
    update_cursor_shape();
    return outcome;
}

void LineEditor::write_break_mark() {
    int row, col;
    cell_position(text_.size(), row, col);
    screen_.set_cursor(row, col);
    screen_.write_plain("*Break*");
}

}  // namespace fernapp
