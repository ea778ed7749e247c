// The identification screen in a real terminal (tmux): what stands where, in
// which colours, where the cursor waits, the phone rule, Ctrl+C, the editing
// keys as the terminal sends them, and the terminal left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/tmux_test.hpp"

namespace {

// Keys typed during the short pause after "Press any key to return to system"
// are dropped on purpose; a user's key comes after it.
void wait_out_the_pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

using fernapp::test::StyledCell;
using fernapp::test::StyledRows;
using fernapp::test::TmuxSession;

using namespace fernapp::test::xterm_colours;

const std::vector<std::string> labels = {
    "BBS Name         ", "City Located at  ", "State (Prov or Country)", "Sysop First Name ",
    "Sysop last Name  ", "BBS Phone Number ", "Maximum BPS Rate ",
};

// A label row with an answer from column 30.
std::string answer_row(int row, const std::string& answer) {
    std::string text = labels[static_cast<std::size_t>(row - 5)];
    text.resize(29, ' ');
    text += answer;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class TerminalIdentification : public fernapp::test::TmuxTest {
  protected:
    // Types an answer and Enter, then waits for the cursor at the next answer.
    void answer(const std::string& text, int next_x, int next_y) {
        if (!text.empty()) tmux().type(text);
        tmux().send_keys({"Enter"});
        ASSERT_TRUE(tmux().wait_for_cursor(next_x, next_y)) << tmux().dump();
    }

    // Colours of the cells of a row from `first` to `last` (columns from 1).
    // A blank shows only its background, so its foreground is not looked at;
    // tmux leaves out blanks at the end of a row.
    static void expect_colours(const StyledRows& rows, int row, int first, int last, int fg,
                               int bg) {
        for (int col = first; col <= last; ++col) {
            const StyledCell cell = TmuxSession::cell(rows, row, col);
            const std::string where =
                "row " + std::to_string(row) + " column " + std::to_string(col);
            if (cell.glyph == " ") {
                if (cell.written) {
                    EXPECT_EQ(cell.bg, bg) << where;
                }
                continue;
            }
            EXPECT_EQ(cell.fg, fg) << where;
            EXPECT_EQ(cell.bg, bg) << where;
            EXPECT_FALSE(cell.bold) << where;
            EXPECT_FALSE(cell.blink) << where;
        }
    }
};

TEST_F(TerminalIdentification, TitleAndLabelsStandAtTheirRowsAndColumns) {
    const std::vector<std::string> rows = tmux().rows();
    EXPECT_EQ(rows[0], "              Fernwire,  An Application Program");
    EXPECT_EQ(rows[1], "Written By Tamsel");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], "");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rows[4 + i], trimmed(labels[i])) << "row " << 5 + i;
    for (int r = 12; r <= 25; ++r) EXPECT_EQ(rows[r - 1], "") << "row " << r;
    // The board name is read at row 5, column 30, with the cursor shown, on
    // the terminal's own screen (no alternate screen).
    EXPECT_EQ(tmux().cursor(), (std::pair{29, 4}));
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux().format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux().format("#{pane_width}x#{pane_height}"), "80x25");
}

TEST_F(TerminalIdentification, TitleLabelsAndAnswersHaveTheirColours) {
    tmux().type("My BBS");
    ASSERT_TRUE(tmux().wait_for_row(5, answer_row(5, "My BBS"))) << tmux().dump();

    const std::string escaped = tmux().capture_escaped();
    // Bright colours come as SGR 90-97 (the terminal has 256 colours), on a
    // black background (SGR 40) rather than the terminal's default one.
    EXPECT_NE(escaped.find("\x1b[93m"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("\x1b[96m"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("\x1b[94m"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("\x1b[40m"), std::string::npos) << escaped;

    const StyledRows rows = fernapp::test::parse_styled_capture(escaped);
    const int title_length =
        14 + static_cast<int>(std::string_view("Fernwire,  An Application Program").size());
    expect_colours(rows, 1, 1, title_length, ansi_yellow, ansi_black);
    expect_colours(rows, 2, 1, 17, ansi_light_cyan, ansi_black);
    for (int i = 0; i < 7; ++i)  // trailing blanks of the labels included
        expect_colours(rows, 5 + i, 1, static_cast<int>(labels[i].size()), ansi_light_blue,
                       ansi_black);
    expect_colours(rows, 5, 30, 35, ansi_light_cyan, ansi_black);
}

TEST_F(TerminalIdentification, TypedCharactersShowAtTheCursorAndEnterMovesOn) {
    tmux().type("Fern");
    ASSERT_TRUE(tmux().wait_for_row(5, answer_row(5, "Fern"))) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(33, 4)) << tmux().dump();
    tmux().type(" Hollow BBS");
    ASSERT_TRUE(tmux().wait_for_row(5, answer_row(5, "Fern Hollow BBS"))) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(44, 4)) << tmux().dump();

    // Each Enter takes the cursor to the next answer, column 30.
    answer("", 29, 5);
    answer("Springfield", 29, 6);
    answer("Ontario", 29, 7);
    answer("Ann", 29, 8);
    const std::vector<std::string> rows = tmux().rows();
    EXPECT_EQ(rows[5], answer_row(6, "Springfield"));
    EXPECT_EQ(rows[6], answer_row(7, "Ontario"));
    EXPECT_EQ(rows[7], answer_row(8, "Ann"));
    EXPECT_EQ(rows[8], "Sysop last Name");
    EXPECT_EQ(rows[4], answer_row(5, "Fern Hollow BBS"));
}

TEST_F(TerminalIdentification, ShortPhoneNumberShowsTheHintsAndIsAskedAgain) {
    answer("Board", 29, 5);
    answer("City", 29, 6);
    answer("ST", 29, 7);
    answer("First", 29, 8);
    answer("Last", 29, 9);
    tmux().type("1-800-555-121");  // 13 characters: one too few
    ASSERT_TRUE(tmux().wait_for_row(10, answer_row(10, "1-800-555-121"))) << tmux().dump();
    tmux().send_keys({"Enter"});

    ASSERT_TRUE(tmux().wait_for_row(22, "Instructions will follow later.")) << tmux().dump();
    EXPECT_EQ(tmux().row(20), "Please enter phone number '1-xxx-xxx-xxxx'");
    EXPECT_EQ(tmux().row(21), "If a non-US number, enter a number format to satisfy the program.");
    EXPECT_TRUE(tmux().wait_for_cursor(29, 9)) << tmux().dump();
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");

    // The new answer is typed over the refused one, whose tail stays visible.
    tmux().type("5");
    ASSERT_TRUE(tmux().wait_for_row(10, answer_row(10, "5-800-555-121"))) << tmux().dump();
    tmux().type("-800-555-1212");
    ASSERT_TRUE(tmux().wait_for_row(10, answer_row(10, "5-800-555-1212"))) << tmux().dump();
    answer("", 29, 10);  // accepted: on to the BPS rate
    EXPECT_EQ(tmux().row(20), "Please enter phone number '1-xxx-xxx-xxxx'");
    EXPECT_EQ(tmux().row(22), "Instructions will follow later.");

    // The review screen shows the accepted number.
    answer("9600", 2, 17);
    EXPECT_EQ(tmux().row_from(10, 30), "5-800-555-1212");
    EXPECT_EQ(tmux().row(18), "?");
}

TEST_F(TerminalIdentification, CtrlCShowsBreakAndEndsWithZeroAfterAKey) {
    tmux().type("Town");
    ASSERT_TRUE(tmux().wait_for_row(5, answer_row(5, "Town"))) << tmux().dump();
    tmux().send_keys({"C-c"});
    ASSERT_TRUE(tmux().wait_for_row(6, "Press any key to return to system")) << tmux().dump();
    EXPECT_EQ(tmux().row(5), answer_row(5, "Town*Break*"));
    EXPECT_FALSE(tmux().exited());
    wait_out_the_pause();
    tmux().send_keys({"x"});
    EXPECT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
}

TEST_F(TerminalIdentification, KeyTypedWithTheBreakDoesNotEndTheWait) {
    // The x arrives together with Ctrl+C, long before the message is shown.
    tmux().send_keys({"C-c", "x"});
    ASSERT_TRUE(tmux().wait_for_row(6, "Press any key to return to system")) << tmux().dump();
    EXPECT_FALSE(tmux().wait_for([&] { return tmux().exited(); }, std::chrono::milliseconds(300)))
        << "the program did not wait for a key";
    tmux().send_keys({"Enter"});
    EXPECT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
}

TEST_F(TerminalIdentification, TerminalIsSaneAfterTheProgramEnds) {
    tmux().type("Town");
    tmux().send_keys({"C-c"});
    ASSERT_TRUE(tmux().wait_for_row(6, "Press any key to return to system")) << tmux().dump();
    wait_out_the_pause();
    tmux().send_keys({"Enter"});
    ASSERT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();

    // The terminal's modes are back: line editing, echo, signals, CR to NL.
    std::istringstream settings(tmux().stty_after_exit());
    std::vector<std::string> words;
    for (std::string word; settings >> word;) words.push_back(word);
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost", "iexten"})
        EXPECT_NE(std::find(words.begin(), words.end(), mode), words.end())
            << mode << " is off:\n"
            << tmux().stty_after_exit();

    // Cursor shown, line wrap and normal cursor keys back, no alternate screen.
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux().format("#{wrap_flag}"), "1");
    EXPECT_EQ(tmux().format("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(tmux().format("#{keypad_flag}"), "0");
    EXPECT_EQ(tmux().format("#{alternate_on}"), "0");

    // The last screen is still in view, and the shell goes on in column 1 of
    // the row below the message, in the terminal's default colours.
    const std::vector<std::string> rows = tmux().rows();
    EXPECT_EQ(rows[0], "              Fernwire,  An Application Program");
    EXPECT_EQ(rows[4], answer_row(5, "Town*Break*"));
    EXPECT_EQ(rows[5], "Press any key to return to system");
    EXPECT_EQ(rows[6].substr(0, 7), TmuxSession::end_marker) << tmux().dump();
    const StyledRows styled = tmux().styled_rows();
    const StyledCell marker = TmuxSession::cell(styled, 7, 1);
    EXPECT_EQ(marker.glyph, "#");
    EXPECT_EQ(marker.fg, -1);
    EXPECT_EQ(marker.bg, -1);
    EXPECT_FALSE(marker.bold);
    EXPECT_FALSE(marker.blink);
}

// The editing keys as tmux sends them, through the program's key decoder.
// Each case is typed into one answer; the review screen then shows what was
// stored.
struct EditStep {
    enum Kind { text, keys, shows } kind;
    std::vector<std::string> values;  // the text, the key names, or the field shown
};

struct EditCase {
    const char* name;
    std::vector<EditStep> steps;
    std::string stored;
};

EditStep text(const std::string& t) {
    return {EditStep::text, {t}};
}
EditStep keys(std::vector<std::string> k) {
    return {EditStep::keys, std::move(k)};
}
EditStep shows(const std::string& t) {
    return {EditStep::shows, {t}};
}

const std::vector<EditCase> edit_cases = {
    {"home then overwrite", {text("abcdef"), keys({"Home"}), text("X")}, "Xbcdef"},
    {"left twice then backspace", {text("abcdef"), keys({"Left", "Left", "BSpace"})}, "abcef"},
    {"home then delete twice", {text("abcdef"), keys({"Home", "DC", "DC"}), shows("cdef")}, "cdef"},
    {"home, end, then more text", {text("abc"), keys({"Home", "End"}), text("de")}, "abcde"},
    {"backspace at the start deletes the character there",
     {text("abc"), keys({"Home", "BSpace"})},
     "bc"},
    {"backspace at the end", {text("abcdef"), keys({"BSpace", "BSpace"}), shows("abcd")}, "abcd"},
    {"left stops at the start", {text("ab"), keys({"Left", "Left", "Left"}), text("X")}, "Xb"},
    {"right at the end adds a blank", {text("ab"), keys({"Right"}), text("c")}, "ab c"},
    {"insert mode", {text("abc"), keys({"Home", "IC"}), text("XY")}, "XYabc"},
    {"escape clears the text", {text("abc"), keys({"Escape"}), shows(""), text("de")}, "de"},
    {"ctrl+left to the previous word", {text("one two"), keys({"C-Left", "DC"})}, "one wo"},
    {"ctrl+end deletes to the end", {text("abcdef"), keys({"Home", "Right", "C-End"})}, "a"},
};

TEST_F(TerminalIdentification, EditingKeysChangeTheStoredAnswer) {
    std::size_t next = 0;
    bool first_session = true;
    while (next < edit_cases.size()) {
        if (!first_session) {
            session_ = std::make_unique<TmuxSession>();
            ASSERT_TRUE(session_->started());
            ASSERT_TRUE(tmux().wait_for_cursor(29, 4)) << tmux().dump();
        }
        first_session = false;
        std::vector<std::pair<int, const EditCase*>> placed;
        for (int row = 5; row <= 11; ++row) {
            if (row == 10) {
                answer("1-800-555-1212", 29, 10);
                continue;
            }
            // After the last answer the review screen reads at row 18, column 3.
            const int next_y = row == 11 ? 17 : row;
            const int next_x = row == 11 ? 2 : 29;
            if (next >= edit_cases.size()) {
                answer("-", next_x, next_y);
                continue;
            }
            const EditCase& c = edit_cases[next++];
            placed.emplace_back(row, &c);
            for (const EditStep& step : c.steps) {
                if (step.kind == EditStep::text) tmux().type(step.values[0]);
                if (step.kind == EditStep::keys) tmux().send_keys(step.values);
                if (step.kind == EditStep::shows) {
                    EXPECT_TRUE(tmux().wait_for_row(row, answer_row(row, step.values[0])))
                        << c.name << "\n"
                        << tmux().dump();
                }
            }
            answer("", next_x, next_y);
        }
        ASSERT_EQ(tmux().row(17), "Enter 1-6 to correct, or 7 to continue") << tmux().dump();
        for (const auto& [row, c] : placed)
            EXPECT_EQ(tmux().row_from(row, 30), c->stored) << c->name << "\n" << tmux().dump();
    }
}

}  // namespace
