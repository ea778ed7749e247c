#include "console/line_editor.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/golden_screen.hpp"

namespace fernapp {
namespace {

using golden::dump_screen;
using golden::picture;
using golden::row_text;

// Keys written as text: plain characters stand for themselves, <Name> for an
// editing key, <^X> for a control key, <#n> for the character with code n.
std::vector<Key> keys(std::string_view text) {
    struct Named {
        std::string_view name;
        Key key;
    };
    static const Named named[] = {
        {"Enter", Key::character(13)},
        {"Left", Key::named(KeyName::left)},
        {"Right", Key::named(KeyName::right)},
        {"Up", Key::named(KeyName::up)},
        {"Down", Key::named(KeyName::down)},
        {"Home", Key::named(KeyName::home)},
        {"End", Key::named(KeyName::end)},
        {"Ins", Key::named(KeyName::insert)},
        {"Del", Key::named(KeyName::del)},
        {"^Left", Key::named(KeyName::ctrl_left)},
        {"^Right", Key::named(KeyName::ctrl_right)},
        {"^End", Key::named(KeyName::ctrl_end)},
        {"^Home", Key::named(KeyName::ctrl_home)},
        {"^PgDn", Key::named(KeyName::ctrl_page_down)},
        {"F1", Key::named(KeyName::function)},
        {"Other", Key::named(KeyName::other)},
        {"Refused", Key::named(KeyName::refused)},
        {"Bs", Key::character(8)},
        {"Tab", Key::character(9)},
        {"Esc", Key::character(27)},
    };
    std::vector<Key> out;
    while (!text.empty()) {
        if (text[0] != '<' || text.size() == 1) {
            out.push_back(Key::character(static_cast<std::uint8_t>(text[0])));
            text.remove_prefix(1);
            continue;
        }
        const std::size_t close = text.find('>', 2);
        if (close == std::string_view::npos) throw std::invalid_argument("unclosed key name");
        const std::string_view name = text.substr(1, close - 1);
        text.remove_prefix(close + 1);
        bool found = false;
        for (const Named& n : named)
            if (n.name == name) out.push_back(n.key), found = true;
        if (found) continue;
        if (name.size() == 2 && name[0] == '^') {
            out.push_back(Key::character(static_cast<std::uint8_t>(name[1] & 0x1F)));
        } else if (name[0] == '#') {
            out.push_back(
                Key::character(static_cast<std::uint8_t>(std::stoi(std::string(name.substr(1))))));
        } else {
            throw std::invalid_argument("unknown key name " + std::string(name));
        }
    }
    return out;
}

// Feeds keys to an editor and counts what became of them.
struct Outcomes {
    int bells = 0;
    int enters = 0;
    int breaks = 0;
    EditOutcome last = EditOutcome::go_on;
};

Outcomes feed(LineEditor& editor, std::string_view typed) {
    Outcomes o;
    for (Key key : keys(typed)) {
        o.last = editor.feed(key);
        if (o.last == EditOutcome::bell) ++o.bells;
        if (o.last == EditOutcome::enter) ++o.enters;
        if (o.last == EditOutcome::break_key) ++o.breaks;
    }
    return o;
}

constexpr int field_row = 5;
constexpr int field_col = 11;

// One read in a field at row 5, column 11, after the label "Answer:".
struct EditCase {
    const char* name;
    const char* typed;
    std::string text;  // stored
    std::size_t position;
    bool insert;
    int bells;
    std::string shows;  // the row from the field's column on
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, KeysChangeTextPositionModeAndScreen) {
    const EditCase& c = GetParam();
    Screen s;
    s.locate(field_row, 1);
    s.write("Answer:");
    s.locate(field_row, field_col);
    LineEditor editor(s);
    editor.start();
    const Outcomes o = feed(editor, c.typed);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.position(), c.position);
    EXPECT_EQ(editor.insert_mode(), c.insert);
    EXPECT_EQ(o.bells, c.bells);
    EXPECT_EQ(o.enters + o.breaks, 0);
    EXPECT_EQ(row_text(s, field_row, field_col), c.shows);
    EXPECT_EQ(row_text(s, field_row, 1).substr(0, 7), "Answer:");
    // The visible cursor stands at the editing position, shaped by the mode.
    EXPECT_EQ(s.cursor_row(), field_row);
    EXPECT_EQ(s.cursor_col(), field_col + static_cast<int>(c.position));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor_shape(), c.insert ? CursorShape::tall : CursorShape::low);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Editing,
    ::testing::Values(
        EditCase{"nothing_typed", "", "", 0, false, 0, ""},
        EditCase{"characters", "abc", "abc", 3, false, 0, "abc"},
        EditCase{"characters_32_to_255", "<#32><#126><#127><#128><#233><#255>",
                 "\x20\x7e\x7f\x80\xe9\xff", 6, false, 0, " ~⌂ÇΘ\u00a0"},
        EditCase{"control_characters_entered", "<^A><^D><^O><^P><^Q><^S><^V><^W><^X><^Y><^Z>",
                 "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, false, 0, "☺♦☼►◄‼▬↨↑↓→"},
        // Left and its control twin.
        EditCase{"left", "abc<Left>X", "abX", 3, false, 0, "abX"},
        EditCase{"ctrl_bracket_is_left", "abc<^]>X", "abX", 3, false, 0, "abX"},
        EditCase{"left_stops_at_the_start", "ab<Left><Left><Left>X", "Xb", 1, false, 0, "Xb"},
        // Right moves, and adds a blank at the end.
        EditCase{"right", "abc<Home><Right>X", "aXc", 2, false, 0, "aXc"},
        EditCase{"right_at_the_end_adds_a_blank", "ab<Right>", "ab ", 3, false, 0, "ab"},
        EditCase{"ctrl_backslash_is_right", "ab<^\\><^\\>c", "ab  c", 5, false, 0, "ab  c"},
        EditCase{"home", "abc<Home>X", "Xbc", 1, false, 0, "Xbc"},
        EditCase{"ctrl_k_is_home", "abc<^K>X", "Xbc", 1, false, 0, "Xbc"},
        EditCase{"end", "abc<Home><End>X", "abcX", 4, false, 0, "abcX"},
        EditCase{"ctrl_n_is_end", "abc<Home><^N>X", "abcX", 4, false, 0, "abcX"},
        // Word moves: a word is a run of 0-9, A-Z, a-z.
        EditCase{"ctrl_left_to_the_word_start", "one two<^Left>", "one two", 4, false, 0,
                 "one two"},
        EditCase{"ctrl_left_over_blanks", "one two  <^Left>", "one two  ", 4, false, 0, "one two"},
        EditCase{"ctrl_left_twice", "one two<^Left><^Left>", "one two", 0, false, 0, "one two"},
        EditCase{"ctrl_b_is_ctrl_left", "a.b-c9<^B><^B>", "a.b-c9", 2, false, 0, "a.b-c9"},
        EditCase{"ctrl_right_to_the_next_word", "one two<Home><^Right>X", "one Xwo", 5, false, 0,
                 "one Xwo"},
        EditCase{"ctrl_right_past_the_last_word", "one two<Home><^Right><^Right>", "one two", 7,
                 false, 0, "one two"},
        EditCase{"ctrl_f_is_ctrl_right", "a.b-c<Home><^F><^F>", "a.b-c", 4, false, 0, "a.b-c"},
        // Deleting.
        EditCase{"ctrl_end_deletes_to_the_end", "abcdef<Home><Right><Right><^End>", "ab", 2, false,
                 0, "ab"},
        EditCase{"ctrl_e_is_ctrl_end", "abcdef<Left><Left><^E>", "abcd", 4, false, 0, "abcd"},
        EditCase{"backspace_at_the_end", "abc<Bs>", "ab", 2, false, 0, "ab"},
        EditCase{"backspace_inside", "abc<Left><Bs>", "ac", 1, false, 0, "ac"},
        EditCase{"backspace_at_the_start_deletes_there", "abc<Home><Bs>", "bc", 0, false, 0, "bc"},
        EditCase{"backspace_on_nothing", "<Bs>", "", 0, false, 0, ""},
        EditCase{"del", "abc<Home><Del>", "bc", 0, false, 0, "bc"},
        EditCase{"del_at_the_end_does_nothing", "abc<Del>", "abc", 3, false, 0, "abc"},
        // Insert and overwrite.
        EditCase{"overwrite_replaces", "abc<Home>XY", "XYc", 2, false, 0, "XYc"},
        EditCase{"ins_inserts", "abc<Home><Ins>XY", "XYabc", 2, true, 0, "XYabc"},
        EditCase{"ctrl_r_is_ins", "abc<Left><^R>X", "abXc", 3, true, 0, "abXc"},
        EditCase{"ins_twice_overwrites_again", "abc<Home><Ins><Ins>X", "Xbc", 1, false, 0, "Xbc"},
        EditCase{"insert_mode_at_the_end_appends", "ab<Ins>cd", "abcd", 4, true, 0, "abcd"},
        // Tab: 8 - (p mod 8) blanks, entered as typed characters are.
        EditCase{"tab_at_the_start", "<Tab>", "        ", 8, false, 0, ""},
        EditCase{"tab_after_three", "abc<Tab>X", "abc     X", 9, false, 0, "abc     X"},
        EditCase{"tab_on_a_stop", "abcdefgh<Tab>X", "abcdefgh        X", 17, false, 0,
                 "abcdefgh        X"},
        EditCase{"tab_overwrites", "abcdefghij<Home><Tab>", "        ij", 8, false, 0,
                 "        ij"},
        EditCase{"tab_inserts_in_insert_mode", "ab<Home><Ins><Tab>", "        ab", 8, true, 0,
                 "        ab"},
        // Esc and Ctrl+U clear the text and blank it on the screen.
        EditCase{"esc", "abc<Esc>", "", 0, false, 0, ""},
        EditCase{"esc_then_typing", "abcdef<Esc>xy", "xy", 2, false, 0, "xy"},
        EditCase{"ctrl_u_is_esc", "abc<Left><^U>", "", 0, false, 0, ""},
        // Ignored keys.
        EditCase{"ctrl_j_ignored", "ab<^J>c", "abc", 3, false, 0, "abc"},
        EditCase{"function_keys_ignored", "ab<F1>c", "abc", 3, false, 0, "abc"},
        // Bell keys change nothing.
        EditCase{"up", "ab<Up>c", "abc", 3, false, 1, "abc"},
        EditCase{"down", "ab<Left><Down>", "ab", 1, false, 1, "ab"},
        EditCase{"ctrl_home", "ab<^Home>", "ab", 2, false, 1, "ab"},
        EditCase{"ctrl_page_down", "ab<^PgDn>", "ab", 2, false, 1, "ab"},
        EditCase{"ctrl_g", "ab<^G>", "ab", 2, false, 1, "ab"},
        EditCase{"ctrl_l", "ab<^L>", "ab", 2, false, 1, "ab"},
        EditCase{"other_special_keys", "ab<Other><^T><#0><^^><^_>", "ab", 2, false, 5, "ab"},
        EditCase{"characters_the_set_lacks", "a<Refused>b", "ab", 2, false, 1, "ab"},
        // Which keys end insert mode and which leave it on.
        EditCase{"left_ends_insert", "ab<Ins><Left>", "ab", 1, false, 0, "ab"},
        EditCase{"right_ends_insert", "ab<Home><Ins><Right>", "ab", 1, false, 0, "ab"},
        EditCase{"home_ends_insert", "ab<Ins><Home>", "ab", 0, false, 0, "ab"},
        EditCase{"end_ends_insert", "ab<Ins><End>", "ab", 2, false, 0, "ab"},
        EditCase{"word_left_ends_insert", "ab<Ins><^Left>", "ab", 0, false, 0, "ab"},
        EditCase{"word_right_ends_insert", "ab<Home><Ins><^Right>", "ab", 2, false, 0, "ab"},
        EditCase{"ctrl_end_ends_insert", "ab<Ins><^End>", "ab", 2, false, 0, "ab"},
        EditCase{"esc_ends_insert", "ab<Ins><Esc>", "", 0, false, 0, ""},
        EditCase{"ctrl_j_ends_insert", "ab<Ins><^J>", "ab", 2, false, 0, "ab"},
        EditCase{"backspace_keeps_insert", "ab<Ins><Bs>", "a", 1, true, 0, "a"},
        EditCase{"del_keeps_insert", "ab<Home><Ins><Del>", "b", 0, true, 0, "b"},
        EditCase{"tab_keeps_insert", "<Ins><Tab>", "        ", 8, true, 0, ""},
        EditCase{"characters_keep_insert", "<Ins>ab", "ab", 2, true, 0, "ab"},
        EditCase{"function_keys_keep_insert", "<Ins><F1>", "", 0, true, 0, ""},
        EditCase{"bell_keys_keep_insert", "<Ins><Up>", "", 0, true, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class LineEditorTest : public ::testing::Test {
  protected:
    Screen s;
    LineEditor editor{s};
};

TEST_F(LineEditorTest, EnterEndsEditingWithTheCursorAtTheEditingPosition) {
    s.locate(7, 20);
    editor.start();
    EXPECT_EQ(golden::cursor_line(s), "cursor 7,20 shown low");
    const Outcomes o = feed(editor, "abcd<Left><Left><Enter>");
    EXPECT_EQ(o.last, EditOutcome::enter);
    EXPECT_EQ(editor.text(), "abcd");
    EXPECT_EQ(dump_screen(s), picture(R"(
        07|                   abcd
        cursor 7,22
    )"));
}

TEST_F(LineEditorTest, EnterEndsInsertMode) {
    editor.start();
    feed(editor, "a<Ins>");
    ASSERT_TRUE(editor.insert_mode());
    EXPECT_EQ(feed(editor, "<Enter>").last, EditOutcome::enter);
    EXPECT_FALSE(editor.insert_mode());
}

TEST_F(LineEditorTest, StartResetsTheTextAndTheMode) {
    editor.start();
    feed(editor, "abc<Ins><Enter>");
    s.locate(9, 1);
    editor.start();
    EXPECT_EQ(editor.text(), "");
    EXPECT_EQ(editor.position(), 0u);
    EXPECT_FALSE(editor.insert_mode());
    EXPECT_EQ(golden::cursor_line(s), "cursor 9,1 shown low");
}

TEST_F(LineEditorTest, BreakEndsTheReadAndTheMarkGoesAfterTheText) {
    s.locate(3, 5);
    editor.start();
    const Outcomes o = feed(editor, "abc<Home><Ins><^C>");
    EXPECT_EQ(o.last, EditOutcome::break_key);
    EXPECT_FALSE(editor.insert_mode());
    EXPECT_EQ(editor.text(), "abc");
    editor.write_break_mark();
    EXPECT_EQ(golden::row_text(s, 3), "    abc*Break*");
}

TEST_F(LineEditorTest, ReadingOverALongerEarlierAnswerLeavesItsTail) {
    s.locate(5, 30);
    s.write("Fernwire Central BBS");
    s.locate(5, 30);
    editor.start();
    feed(editor, "Hub<Enter>");
    EXPECT_EQ(editor.text(), "Hub");
    EXPECT_EQ(golden::row_text(s, 5, 30), "Hubnwire Central BBS");
}

TEST_F(LineEditorTest, DeletingBlanksOnlyCellsTheTextCovered) {
    s.locate(5, 1);
    s.write("0123456789ABCDEF");
    s.locate(5, 1);
    editor.start();
    feed(editor, "abcdef");
    EXPECT_EQ(golden::row_text(s, 5), "abcdef6789ABCDEF");
    feed(editor, "<Bs>");
    EXPECT_EQ(golden::row_text(s, 5), "abcde 6789ABCDEF");
    feed(editor, "<Home><Del>");
    EXPECT_EQ(golden::row_text(s, 5), "bcde  6789ABCDEF");
    feed(editor, "<Esc>");
    EXPECT_EQ(golden::row_text(s, 5), "      6789ABCDEF");
    EXPECT_EQ(editor.text(), "");
}

TEST_F(LineEditorTest, TheLimitIs255Characters) {
    s.locate(1, 1);
    editor.start();
    Outcomes o = feed(editor, std::string(255, 'x'));
    EXPECT_EQ(o.bells, 0);
    EXPECT_EQ(editor.text().size(), 255u);
    EXPECT_EQ(golden::cursor_line(s), "cursor 4,16 shown low");

    struct {
        const char* typed;
        int bells;
        std::size_t position;
    } refused[] = {
        {"y", 1, 255},           // a 256th character
        {"<Right>", 1, 255},     // Right at the end would add a blank
        {"<Tab>", 1, 255},       // so would Tab
        {"<Home><Ins>y", 1, 0},  // inserting
    };
    for (const auto& r : refused) {
        o = feed(editor, r.typed);
        EXPECT_EQ(o.bells, r.bells) << r.typed;
        EXPECT_EQ(editor.text(), std::string(255, 'x')) << r.typed;
        EXPECT_EQ(editor.position(), r.position) << r.typed;
        feed(editor, "<End>");
    }
    // Overwriting inside a full text is fine.
    o = feed(editor, "<Home>yz");
    EXPECT_EQ(o.bells, 0);
    EXPECT_EQ(editor.text(), "yz" + std::string(253, 'x'));
    EXPECT_EQ(golden::row_text(s, 1).substr(0, 3), "yzx");
    EXPECT_EQ(golden::row_text(s, 4), std::string(15, 'x'));
}

TEST_F(LineEditorTest, TypingToColumn80MovesTheCursorOnAndBlanksThatCell) {
    s.locate(6, 1);
    s.write("leftover");
    s.locate(5, 71);
    editor.start();
    feed(editor, "0123456789");
    EXPECT_EQ(dump_screen(s), "05|" + std::string(70, ' ') +
                                  "0123456789\n"
                                  "06| eftover\n"
                                  "cursor 6,1 shown low\n");
    // Back inside the row the cursor is on column 80; at the end again it returns.
    feed(editor, "<Left>");
    EXPECT_EQ(golden::cursor_line(s), "cursor 5,80 shown low");
    feed(editor, "<Right>");
    EXPECT_EQ(golden::cursor_line(s), "cursor 6,1 shown low");
    // One more character goes on in column 1; moving back to just after
    // column 80 shows it there instead of a blank.
    feed(editor, "A<Left>");
    EXPECT_EQ(golden::row_text(s, 6), "Aeftover");
    EXPECT_EQ(golden::cursor_line(s), "cursor 6,1 shown low");
    EXPECT_EQ(feed(editor, "<Enter>").last, EditOutcome::enter);
    EXPECT_EQ(golden::cursor_line(s), "cursor 6,1");
}

TEST_F(LineEditorTest, EchoWrapsFromColumn80AndScrollsAtRow24) {
    golden::mark_rows(s, 1, 25);
    s.locate(24, 75);
    editor.start();
    feed(editor, "abcdef");
    // The editing position lies just after column 80: rows 1-24 scroll and
    // the cursor waits in column 1 of row 24.
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::row_text(s, 22), "row 23");
    EXPECT_EQ(golden::row_text(s, 23), "row 24" + std::string(68, ' ') + "abcdef");
    EXPECT_EQ(golden::row_text(s, 24), "");
    EXPECT_EQ(golden::row_text(s, 25), "row 25");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,1 shown low");
    feed(editor, "ghi");
    EXPECT_EQ(golden::row_text(s, 24), "ghi");
    EXPECT_EQ(golden::row_text(s, 1), "row 2") << "scrolled once only";
    // The field moved up with the scroll: Home finds its start on row 23.
    feed(editor, "<Home>");
    EXPECT_EQ(golden::cursor_line(s), "cursor 23,75 shown low");
    feed(editor, "<Esc>");
    EXPECT_EQ(golden::row_text(s, 23), "row 24");
    EXPECT_EQ(golden::row_text(s, 24), "");
    EXPECT_EQ(golden::row_text(s, 25), "row 25");
}

TEST_F(LineEditorTest, AFieldOnRow25StaysThereAndGoesOnInRow24) {
    golden::mark_rows(s, 1, 24);
    s.locate(25, 75);
    editor.start();
    feed(editor, "abcdefghij");
    // As with written text: the wrap off row 25 scrolls rows 1-24 once and
    // goes on in row 24; row 25 itself does not move.
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::row_text(s, 23), "row 24");
    EXPECT_EQ(golden::row_text(s, 24), "ghij");
    EXPECT_EQ(golden::row_text(s, 25), std::string(74, ' ') + "abcdef");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,5 shown low");
    feed(editor, "<Home>");
    EXPECT_EQ(golden::cursor_line(s), "cursor 25,75 shown low");
    feed(editor, "<End><Left><Left><Left><Left>");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,1 shown low");
    feed(editor, "<Esc>");
    EXPECT_EQ(golden::row_text(s, 23), "row 24");
    EXPECT_EQ(golden::row_text(s, 24), "");
    EXPECT_EQ(golden::row_text(s, 25), "");
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
}

TEST_F(LineEditorTest, ALongEchoFromRow23ScrollsAsOftenAsItGoesPastRow24) {
    golden::mark_rows(s, 1, 25);
    s.locate(23, 1);
    editor.start();
    feed(editor, std::string(170, 'z'));
    // 80 on the field's first row, 80 on the next, 10 on a third: one scroll.
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::row_text(s, 21), "row 22");
    EXPECT_EQ(golden::row_text(s, 22), std::string(80, 'z'));
    EXPECT_EQ(golden::row_text(s, 23), std::string(80, 'z'));
    EXPECT_EQ(golden::row_text(s, 24), std::string(10, 'z'));
    EXPECT_EQ(golden::row_text(s, 25), "row 25");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,11 shown low");
}

TEST_F(LineEditorTest, ReadStartingPastTheEndBeginsOnTheNextRowWithABlank) {
    s.locate(4, 1);
    s.write("xyz");
    s.locate(3, 1);
    s.write(std::string(80, '-'));
    ASSERT_TRUE(s.past_end());
    editor.start();
    EXPECT_EQ(golden::row_text(s, 4), " yz");
    EXPECT_EQ(golden::cursor_line(s), "cursor 4,1 shown low");
    feed(editor, "A");
    EXPECT_EQ(golden::row_text(s, 4), "Ayz");
}

TEST_F(LineEditorTest, InsertModeShowsTheTallCursor) {
    editor.start();
    feed(editor, "<Ins>");
    EXPECT_EQ(s.cursor_shape(), CursorShape::tall);
    feed(editor, "<Ins>");
    EXPECT_EQ(s.cursor_shape(), CursorShape::low);
}

TEST_F(LineEditorTest, EchoTakesTheCurrentColours) {
    s.set_colours(11, 0);
    s.locate(2, 3);
    editor.start();
    feed(editor, "ab");
    EXPECT_EQ(golden::dump_colours(s, {{'.', 7, 0}, {'c', 11, 0}}), "02|..cc\n");
}

TEST_F(LineEditorTest, MaskedEchoShowsStars) {
    editor.set_masked(true);
    editor.start();
    feed(editor, "secret<Left><Bs>");
    EXPECT_EQ(editor.text(), "secrt");
    EXPECT_EQ(golden::row_text(s, 1), "*****");
}

}  // namespace
}  // namespace fernapp
