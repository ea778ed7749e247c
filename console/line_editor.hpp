// The line editor shared by read a line and read an item: a state machine over
// keys that echoes through the screen model.
#pragma once

#include <string>

#include "console/key.hpp"
#include "console/screen.hpp"

namespace fernapp {

constexpr std::size_t max_line_length = 255;

enum class EditOutcome { go_on, bell, enter, break_key };

class LineEditor {
  public:
    explicit LineEditor(Screen& screen) : screen_(screen) {}

    // Begins a read at the cursor with an empty text in overwrite mode.
    void start();
    // Takes one key and tells what became of it.
    EditOutcome feed(Key key);

    const std::string& text() const { return text_; }
    std::size_t position() const { return pos_; }
    bool insert_mode() const { return insert_; }

    // Echoes one "*" per character instead of the text itself.
    void set_masked(bool masked) { masked_ = masked; }

    // Writes "*Break*" at the end of the typed text.
    void write_break_mark();

  private:
    enum class Action {
        enter,
        left,
        right,
        home,
        end,
        word_left,
        word_right,
        delete_to_end,
        backspace,
        del,
        toggle_insert,
        tab,
        clear_text,
        ignore,
        break_key,
        bell,
        enter_char,
    };
    static Action action_for(Key key);

    bool type_char(std::uint8_t ch);
    void echo_from(std::size_t first, std::size_t old_length);
    void place_cursor();
    void cell_position(std::size_t index, int& row, int& col);
    void update_cursor_shape();

    Screen& screen_;
    std::string text_;
    std::size_t pos_ = 0;
    bool insert_ = false;
    bool masked_ = false;
    int origin_row_ = 1;  // where the field began; moves up when the echo scrolls
    int origin_col_ = 1;
    bool on_bottom_row_ = false;  // the field began on row 25
};

}  // namespace fernapp
