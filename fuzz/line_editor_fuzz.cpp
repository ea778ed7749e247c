// Keys into the line editor over the screen model, the read starting anywhere
// on the screen (row 24 and row 25, column 80, past the end of a row). After
// every key the text, the editing position, insert mode and the outcome are
// those of a small model of the documented editing keys; the text stays
// within 255 characters, the cursor on the screen and at the editing
// position, where the screen shows the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/line_editor.hpp"
#include "console/screen.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

// What the editor is to do, written from the "Editing keys" table of
// README.md over a plain text and editing position, with no screen and none
// of the editor's code. The control codes the table does not name are, as on
// the DOS original, typed as characters (Ctrl+A, D, O, P, Q, S, V, W, X, Y, Z)
// or the bell (Ctrl+@, G, L, T, ^, _). Enter, Left, Right, Home, End, the
// word moves, Ctrl+End, Esc, Ctrl+J and break (and their Ctrl twins) also end
// insert mode; Backspace at the start of the text deletes the character at it.
struct Model {
    std::string text;
    std::size_t pos = 0;
    bool insert = false;

    // A typed character; false when the answer would grow past the 255
    // characters it holds at most.
    bool type(char c) {
        const bool grows = insert || pos == text.size();
        if (grows && text.size() == 255) return false;
        if (grows)
            text.insert(pos, 1, c);
        else
            text[pos] = c;
        ++pos;
        return true;
    }
};

// A word is a run of 0-9, A-Z and a-z.
bool in_word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool word_starts_at(const std::string& text, std::size_t i) {
    return i < text.size() && in_word(text[i]) && (i == 0 || !in_word(text[i - 1]));
}

constexpr Key ctrl(char letter) {
    return Key::character(static_cast<std::uint8_t>(letter & 0x1f));
}
constexpr Key named(KeyName name) {
    return Key::named(name);
}

using Effect = EditOutcome (*)(Model&);
constexpr EditOutcome go_on = EditOutcome::go_on;
constexpr EditOutcome bell = EditOutcome::bell;

struct Row {
    std::vector<Key> keys;
    bool ends_insert_mode;
    Effect effect;
};

const std::vector<Row>& key_table() {
    static const std::vector<Row> rows = {
        // Enter: ends the answer
        {{ctrl('M')}, true, [](Model&) { return EditOutcome::enter; }},
        // Left, Ctrl+]: one character left
        {{named(KeyName::left), ctrl(']')},
         true,
         [](Model& m) {
             m.pos -= m.pos > 0 ? 1 : 0;
             return go_on;
         }},
        // Right, Ctrl+\: one character right; at the end of the text it adds a blank
        {{named(KeyName::right), ctrl('\\')},
         true,
         [](Model& m) {
             if (m.pos == m.text.size()) return m.type(' ') ? go_on : bell;
             ++m.pos;
             return go_on;
         }},
        // Home, Ctrl+K: to the start of the answer
        {{named(KeyName::home), ctrl('K')},
         true,
         [](Model& m) {
             m.pos = 0;
             return go_on;
         }},
        // End, Ctrl+N: to the end of the answer
        {{named(KeyName::end), ctrl('N')},
         true,
         [](Model& m) {
             m.pos = m.text.size();
             return go_on;
         }},
        // Ctrl+Left, Ctrl+B: to the start of the previous word
        {{named(KeyName::ctrl_left), ctrl('B')},
         true,
         [](Model& m) {
             std::size_t i = m.pos;
             while (i > 0 && !word_starts_at(m.text, i - 1)) --i;
             m.pos = i > 0 ? i - 1 : 0;
             return go_on;
         }},
        // Ctrl+Right, Ctrl+F: to the start of the next word
        {{named(KeyName::ctrl_right), ctrl('F')},
         true,
         [](Model& m) {
             std::size_t i = m.pos + 1;
             while (i < m.text.size() && !word_starts_at(m.text, i)) ++i;
             m.pos = std::min(i, m.text.size());
             return go_on;
         }},
        // Ctrl+End, Ctrl+E: deletes to the end of the answer
        {{named(KeyName::ctrl_end), ctrl('E')},
         true,
         [](Model& m) {
             m.text.resize(m.pos);
             return go_on;
         }},
        // Backspace: deletes the character before the cursor
        {{ctrl('H')},
         false,
         [](Model& m) {
             if (m.pos > 0)
                 m.text.erase(--m.pos, 1);
             else if (!m.text.empty())
                 m.text.erase(0, 1);
             return go_on;
         }},
        // Del: deletes the character under the cursor
        {{named(KeyName::del)},
         false,
         [](Model& m) {
             if (m.pos < m.text.size()) m.text.erase(m.pos, 1);
             return go_on;
         }},
        // Ins, Ctrl+R: insert mode on or off
        {{named(KeyName::insert), ctrl('R')},
         false,
         [](Model& m) {
             m.insert = !m.insert;
             return go_on;
         }},
        // Tab: blanks up to the next multiple of 8
        {{ctrl('I')},
         false,
         [](Model& m) {
             for (std::size_t blanks = 8 - m.pos % 8; blanks > 0; --blanks)
                 if (!m.type(' ')) return bell;
             return go_on;
         }},
        // Esc, Ctrl+U: clears the whole answer
        {{ctrl('['), ctrl('U')},
         true,
         [](Model& m) {
             m.text.clear();
             m.pos = 0;
             return go_on;
         }},
        // Ctrl+C: break
        {{ctrl('C')}, true, [](Model&) { return EditOutcome::break_key; }},
        // F1-F12, Ctrl+J: ignored (only Ctrl+J ends insert mode)
        {{named(KeyName::function)}, false, [](Model&) { return go_on; }},
        {{ctrl('J')}, true, [](Model&) { return go_on; }},
        // Up, Down and other special keys: the bell, and control codes with no use
        {{named(KeyName::up), named(KeyName::down), named(KeyName::ctrl_home),
          named(KeyName::ctrl_page_down), named(KeyName::other), named(KeyName::refused), ctrl('@'),
          ctrl('G'), ctrl('L'), ctrl('T'), ctrl('^'), ctrl('_')},
         false,
         [](Model&) { return bell; }},
    };
    return rows;
}

// The model's answer to one key.
EditOutcome model_feed(Model& model, Key key) {
    for (const Row& row : key_table()) {
        if (std::find(row.keys.begin(), row.keys.end(), key) == row.keys.end()) continue;
        if (row.ends_insert_mode) model.insert = false;
        return row.effect(model);
    }
    // Every other character is typed: 32-255 and the control codes Ctrl+S,
    // Ctrl+Q, Ctrl+Z and the others that have no editing use.
    FUZZ_CHECK(key.name == KeyName::character);
    return model.type(static_cast<char>(key.ch)) ? go_on : bell;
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
    Model model;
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
        const EditOutcome outcome = editor.feed(key);
        const EditOutcome expected = model_feed(model, key);
        FUZZ_CHECK(outcome == expected);

        const std::string& text = editor.text();
        const std::size_t pos = editor.position();
        const int r = screen.cursor_row();
        const int c = screen.cursor_col();
        FUZZ_CHECK(text.size() <= 255);  // an answer holds at most 255 characters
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
        FUZZ_CHECK(text == model.text);
        FUZZ_CHECK(pos == model.pos);
        FUZZ_CHECK(editor.insert_mode() == model.insert);
        // What makes the answer longer is the typed character or blanks.
        if (text.size() > old_text.size())
            FUZZ_CHECK(text[pos - 1] == ' ' || (key.name == KeyName::character &&
                                                text[pos - 1] == static_cast<char>(key.ch)));
        FUZZ_CHECK(screen.cursor_visible());
        FUZZ_CHECK(screen.cursor_shape() ==
                   (editor.insert_mode() ? CursorShape::tall : CursorShape::low));
        // The cursor stands on the character at the editing position, and
        // the character before it is just to its left.
        if (pos < text.size()) FUZZ_CHECK(screen.cell(r, c).ch == shown(text[pos]));
        if (pos > 0 && c > 1) FUZZ_CHECK(screen.cell(r, c - 1).ch == shown(text[pos - 1]));
    }
    return 0;
}
