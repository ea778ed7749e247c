// Keys into the line editor over the screen model, the read starting anywhere
// on the screen (row 24 and row 25, column 80, past the end of a row). After
// every key the text stays within 255 characters, the cursor on the screen and
// at the editing position, where the screen shows the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/line_editor.hpp"
#include "console/screen.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

bool rings_the_bell(Key key) {
    switch (key.name) {
        case KeyName::up:
        case KeyName::down:
        case KeyName::ctrl_home:
        case KeyName::ctrl_page_down:
        case KeyName::other:
        case KeyName::refused:
            return true;
        case KeyName::character:
            return key.ch == 0 || key.ch == 7 || key.ch == 12 || key.ch == 20 || key.ch == 30 ||
                   key.ch == 31;
        default:
            return false;
    }
}

}  // namespace

// The input: the row and column where the read starts (each taken modulo the
// screen's size), a flags byte (bit 0 start past the end of the row, bit 1
// masked echo, bit 2 a screen full of old text), then the keys: a byte other
// than 255 is that character; 255 and n is the named key n mod 17 (0 being the
// character 255).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int row = 1 + data[0] % screen_rows;
    const int col = 1 + data[1] % screen_columns;
    const std::uint8_t flags = data[2];
    const bool masked = (flags & 2) != 0;

    Screen screen;
    if (flags & 4) {
        for (int r = 1; r <= screen_rows; ++r)
            for (int c = 1; c <= screen_columns; ++c)
                screen.put_cell(r, c, static_cast<std::uint8_t>('A' + (r + c) % 26));
    }
    screen.locate(row, col);
    if (flags & 1) {
        screen.locate(row, screen_columns);
        screen.write_plain("#");
        FUZZ_CHECK(screen.past_end());
    }

    LineEditor editor(screen);
    editor.set_masked(masked);
    editor.start();
    FUZZ_CHECK(!screen.past_end());
    FUZZ_CHECK(screen.cursor_visible());
    FUZZ_CHECK(screen.cell(screen.cursor_row(), screen.cursor_col()).ch == ' ' || !(flags & 1));

    auto shown = [masked](char c) {
        return masked ? std::uint8_t{'*'} : static_cast<std::uint8_t>(c);
    };
    for (std::size_t i = 3; i < size; ++i) {
        Key key = Key::character(data[i]);
        if (data[i] == 255 && i + 1 < size) {
            const int n = data[++i] % 17;
            key = n == 0 ? Key::character(255) : Key::named(static_cast<KeyName>(n));
        }
        const std::string old_text = editor.text();
        const std::size_t old_position = editor.position();
        const EditOutcome outcome = editor.feed(key);

        const std::string& text = editor.text();
        const std::size_t pos = editor.position();
        const int r = screen.cursor_row();
        const int c = screen.cursor_col();
        FUZZ_CHECK(text.size() <= max_line_length);
        FUZZ_CHECK(pos <= text.size());
        FUZZ_CHECK(r >= 1 && r <= screen_rows);
        FUZZ_CHECK(c >= 1 && c <= screen_columns);
        FUZZ_CHECK(!screen.past_end());

        if (key == Key::character(key_enter)) {
            FUZZ_CHECK(outcome == EditOutcome::enter);
            FUZZ_CHECK(!screen.cursor_visible());
            FUZZ_CHECK(text == old_text);
            break;
        }
        if (key == Key::character(key_break)) {
            FUZZ_CHECK(outcome == EditOutcome::break_key);
            editor.write_break_mark();
            FUZZ_CHECK(screen.cursor_row() >= 1 && screen.cursor_row() <= screen_rows);
            break;
        }
        FUZZ_CHECK(outcome == EditOutcome::go_on || outcome == EditOutcome::bell);
        FUZZ_CHECK(screen.cursor_visible());
        FUZZ_CHECK(screen.cursor_shape() ==
                   (editor.insert_mode() ? CursorShape::tall : CursorShape::low));
        if (rings_the_bell(key)) {
            FUZZ_CHECK(outcome == EditOutcome::bell);
            FUZZ_CHECK(text == old_text && pos == old_position);
        }
        // The cursor stands on the character at the editing position, and
        // the character before it is just to its left.
        if (pos < text.size()) FUZZ_CHECK(screen.cell(r, c).ch == shown(text[pos]));
        if (pos > 0 && c > 1) FUZZ_CHECK(screen.cell(r, c - 1).ch == shown(text[pos - 1]));
    }
    return 0;
}
