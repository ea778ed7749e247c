#include "console/screen.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "failure/failure.hpp"
#include "tests/golden_screen.hpp"

namespace fernapp {
namespace {

using golden::dump_colours;
using golden::dump_rows;
using golden::dump_screen;
using golden::picture;

// Hears the screen's bells, clears and scrolls; keeps what the screen showed
// at each clear, and its first row at each scroll.
struct RecordingClient : ScreenClient {
    int bells = 0;
    std::vector<std::string> cleared;
    std::vector<std::string> scrolled;
    void screen_bell() override { ++bells; }
    void screen_will_clear(const Screen& s) override { cleared.push_back(dump_rows(s)); }
    void screen_will_scroll(const Screen& s) override {
        std::string row;
        for (int col = 1; col <= screen_columns; ++col) row += static_cast<char>(s.cell(1, col).ch);
        scrolled.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
};

class ScreenTest : public ::testing::Test {
  protected:
    ScreenTest() { s.set_client(&client); }
    Screen s;
    RecordingClient client;
};

// "abcdefghij..." of length n, so a wrapped text shows where it was cut.
std::string letters(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST_F(ScreenTest, StartsBlankInWhiteOnBlackWithTheCursorHome) {
    EXPECT_EQ(dump_screen(s), "cursor 1,1\n");
    EXPECT_EQ(s.cell(13, 40), (Cell{' ', 7, 0, false}));
    EXPECT_EQ(s.fg(), 7);
    EXPECT_EQ(s.bg(), 0);
    EXPECT_FALSE(s.cursor_visible());
}

// The fit rule: where a text written without ending the line lands.
struct FitCase {
    const char* name;
    int col;        // cursor column before the write; 81 = past the end of row 15
    int length;     // of the text written
    int first_row;  // where its first character lands
    int first_col;
    int cursor_row;  // the cursor afterwards
    int cursor_col;
    bool past_end;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRule, PlacesTheTextWholeWhereItFits) {
    const FitCase& c = GetParam();
    Screen s;
    if (c.col == 81) {
        s.locate(15, 1);
        s.write(std::string(80, '.'));
        ASSERT_TRUE(s.past_end());
    } else {
        s.locate(15, c.col);
    }
    const std::string text = letters(c.length);
    s.write(text);
    // The text reads on from its first cell, wrapping from column 80.
    int row = c.first_row, col = c.first_col;
    for (int i = 0; i < c.length; ++i) {
        ASSERT_EQ(s.cell(row, col).ch, text[i]) << "character " << i;
        if (++col > screen_columns) ++row, col = 1;
    }
    if (c.first_row == 16 && c.col != 81) {
        EXPECT_EQ(golden::row_text(s, 15), "") << "a moved text leaves its row alone";
    }
    EXPECT_EQ(s.cursor_row(), c.cursor_row);
    EXPECT_EQ(s.cursor_col(), c.cursor_col);
    EXPECT_EQ(s.past_end(), c.past_end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitRule,
    ::testing::Values(FitCase{"forty_from_41_fills_to_80", 41, 40, 15, 41, 15, 80, true},
                      FitCase{"forty_from_42_moves_whole", 42, 40, 16, 1, 16, 41, false},
                      FitCase{"one_in_column_80_fits", 80, 1, 15, 80, 15, 80, true},
                      FitCase{"two_in_column_80_move", 80, 2, 16, 1, 16, 3, false},
                      FitCase{"eighty_from_column_1", 1, 80, 15, 1, 15, 80, true},
                      FitCase{"eighty_from_column_2_move", 2, 80, 16, 1, 16, 80, true},
                      FitCase{"long_from_column_1_wraps", 1, 81, 15, 1, 16, 2, false},
                      FitCase{"long_elsewhere_moves_then_wraps", 5, 100, 16, 1, 17, 21, false},
                      FitCase{"empty_never_moves", 79, 0, 15, 79, 15, 79, false},
                      FitCase{"past_end_one_char_moves", 81, 1, 16, 1, 16, 2, false},
                      FitCase{"past_end_empty_stays", 81, 0, 15, 80, 15, 80, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, EightyBlanksAndALineEndMoveDownOnce) {
    golden::mark_rows(s, 1, 25);
    s.locate(15, 1);
    s.write_line(std::string(80, ' '));
    EXPECT_EQ(s.cursor_row(), 16);
    EXPECT_EQ(s.cursor_col(), 1);
    EXPECT_FALSE(s.past_end());
    // Nothing scrolled: every row keeps its marker but row 15.
    EXPECT_EQ(golden::row_text(s, 1), "row 1");
    EXPECT_EQ(golden::row_text(s, 15), "");
    EXPECT_EQ(golden::row_text(s, 16), "row 16");
}

TEST_F(ScreenTest, WriteLineEndsTheLineAndEmptyWriteLineIsALineEnd) {
    s.write_line("first");
    s.write_line("");
    s.write_line("");
    s.write("third");
    EXPECT_EQ(dump_screen(s), picture(R"(
        01|first
        04|third
        cursor 4,6
    )"));
}

TEST_F(ScreenTest, LineEndOnRow24ScrollsRows1To24AndBlanksRow24InTheCurrentColours) {
    golden::mark_rows(s, 1, 25);
    s.locate(24, 10);
    s.set_colours(14, 1);
    s.line_end();
    EXPECT_EQ(dump_screen(s), picture(R"(
        01|row 2
        02|row 3
        03|row 4
        04|row 5
        05|row 6
        06|row 7
        07|row 8
        08|row 9
        09|row 10
        10|row 11
        11|row 12
        12|row 13
        13|row 14
        14|row 15
        15|row 16
        16|row 17
        17|row 18
        18|row 19
        19|row 20
        20|row 21
        21|row 22
        22|row 23
        23|row 24
        25|row 25
        cursor 24,1
    )"));
    EXPECT_EQ(dump_colours(s, {{'.', 7, 0}, {'y', 14, 1}}), "24|" + std::string(80, 'y') + "\n");
}

// The client hears of each scroll while the row about to be lost is still
// there: line ends on rows 24 and 25, and text that wraps below row 24.
TEST_F(ScreenTest, TheClientSeesRowOneBeforeEachScroll) {
    golden::mark_rows(s, 1, 25);
    s.locate(24, 1);
    s.line_end();
    s.locate(25, 1);
    s.line_end();
    EXPECT_EQ(client.scrolled, (std::vector<std::string>{"row 1", "row 2"}));
    s.locate(24, 75);
    s.write_plain("abcdefgh");
    EXPECT_EQ(client.scrolled, (std::vector<std::string>{"row 1", "row 2", "row 3"}));
    s.locate(23, 1);
    s.line_end();
    EXPECT_EQ(client.scrolled.size(), 3u);  // no scroll above row 24
}

TEST_F(ScreenTest, LineEndOnRow25ScrollsRows1To24AndGoesToRow24) {
    golden::mark_rows(s, 1, 25);
    s.locate(25, 7);
    s.line_end();
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::row_text(s, 23), "row 24");
    EXPECT_EQ(golden::row_text(s, 24), "");
    EXPECT_EQ(golden::row_text(s, 25), "row 25");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,1");
}

TEST_F(ScreenTest, TextWrappingOffRow25ContinuesOnRow24) {
    golden::mark_rows(s, 1, 24);
    s.locate(25, 1);
    s.write(letters(82));
    // Row 25 keeps its 80 characters; the rest goes to row 24 after a scroll.
    EXPECT_EQ(golden::row_text(s, 25), letters(80));
    EXPECT_EQ(golden::row_text(s, 24), "cd");
    EXPECT_EQ(golden::row_text(s, 23), "row 24");
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,3");
}

TEST_F(ScreenTest, PastTheEndOfRow24TheScrollWaitsForTheNextCharacter) {
    golden::mark_rows(s, 1, 23);
    s.locate(24, 1);
    s.write(letters(80));
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,80 past-end");
    EXPECT_EQ(golden::row_text(s, 1), "row 1") << "nothing scrolled yet";
    s.write("!");
    EXPECT_EQ(golden::row_text(s, 1), "row 2");
    EXPECT_EQ(golden::row_text(s, 23), letters(80));
    EXPECT_EQ(golden::row_text(s, 24), "!");
    EXPECT_EQ(golden::cursor_line(s), "cursor 24,2");
}

TEST_F(ScreenTest, LocateAndClearEndThePastTheEndState) {
    s.locate(3, 1);
    s.write(letters(80));
    ASSERT_TRUE(s.past_end());
    s.locate(3, 80);
    EXPECT_FALSE(s.past_end());
    s.write("X");  // overwrites column 80 instead of moving on
    EXPECT_EQ(golden::row_text(s, 3), letters(79) + "X");
    EXPECT_EQ(golden::row_text(s, 4), "");
    ASSERT_TRUE(s.past_end());
    s.clear();
    EXPECT_EQ(dump_screen(s), "cursor 1,1\n");
}

TEST_F(ScreenTest, WritePlainHasNoFitRule) {
    s.locate(2, 75);
    s.write_plain("0123456789");
    EXPECT_EQ(dump_screen(s), "02|" + std::string(74, ' ') + "012345\n03|6789\ncursor 3,5\n");
}

// Control codes in written text, each from a known cursor position.
struct ControlCase {
    const char* name;
    int row, col;  // where the write starts
    std::string text;
    std::string expected;  // picture, rows 1-3 pre-filled with dots from column 1 to 10
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlCodes : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlCodes, AreActedOnInsteadOfShown) {
    const ControlCase& c = GetParam();
    Screen s;
    for (int row = 1; row <= 3; ++row) {
        s.locate(row, 1);
        s.write(std::string(10, '.'));
    }
    s.locate(c.row, c.col);
    s.write(c.text);
    EXPECT_EQ(dump_screen(s), picture(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCodes,
    ::testing::Values(
        ControlCase{"bell_is_not_shown", 2, 3, "a\ab", R"(
            01|..........
            02|..ab......
            03|..........
            cursor 2,5)"},
        ControlCase{"tab_to_column_9", 2, 1, "a\tb", R"(
            01|..........
            02|a       b.
            03|..........
            cursor 2,10)"},
        ControlCase{
            "tab_on_a_stop_writes_eight_blanks", 2, 9, "\tb",
            "01|..........\n02|........" + std::string(8, ' ') + "b\n03|..........\ncursor 2,18"},
        ControlCase{"tab_from_column_8_writes_one_blank", 2, 8, "\tb", R"(
            01|..........
            02|....... b.
            03|..........
            cursor 2,10)"},
        ControlCase{"tab_in_column_80_ends_past_the_end", 2, 80, "\t", R"(
            01|..........
            02|..........
            03|..........
            cursor 2,80 past-end)"},
        ControlCase{"line_feed_is_a_line_end", 1, 3, "ab\ncd", R"(
            01|..ab......
            02|cd........
            03|..........
            cursor 2,3)"},
        ControlCase{"carriage_return_is_a_line_end", 1, 3, "ab\rcd", R"(
            01|..ab......
            02|cd........
            03|..........
            cursor 2,3)"},
        ControlCase{"code_11_goes_home", 3, 5, "ab\vX", R"(
            01|X.........
            02|..........
            03|....ab....
            cursor 1,2)"},
        ControlCase{"code_12_clears", 3, 5, "ab\fX", R"(
            01|X
            cursor 1,2)"},
        ControlCase{"code_28_moves_right", 2, 2,
                    "a\x1c"
                    "b",
                    R"(
            01|..........
            02|.a.b......
            03|..........
            cursor 2,5)"},
        ControlCase{"code_28_from_column_80_goes_to_the_next_row", 2, 80, "\x1c", R"(
            01|..........
            02|..........
            03|..........
            cursor 3,1)"},
        ControlCase{"code_28_counts_for_the_fit_rule", 2, 80, "\x1cX", R"(
            01|..........
            02|..........
            03|.X........
            cursor 3,3)"},
        ControlCase{"code_28_on_row_24_column_80_stays", 24, 80, "\x1c", R"(
            01|..........
            02|..........
            03|..........
            cursor 24,80)"},
        ControlCase{"code_29_moves_left", 2, 5, "ab\x1dX", R"(
            01|..........
            02|....aX....
            03|..........
            cursor 2,7)"},
        ControlCase{"code_29_from_column_1_goes_to_the_row_above", 2, 1, "\x1dX",
                    "01|.........." + std::string(69, ' ') +
                        "X\n02|..........\n03|..........\ncursor 1,80 past-end"},
        ControlCase{"code_29_on_row_1_column_1_stays", 1, 1, "\x1dX", R"(
            01|X.........
            02|..........
            03|..........
            cursor 1,2)"},
        ControlCase{"code_30_moves_up", 3, 4, "\x1eX", R"(
            01|..........
            02|...X......
            03|..........
            cursor 2,5)"},
        ControlCase{"code_30_on_row_1_stays", 1, 4, "\x1eX", R"(
            01|...X......
            02|..........
            03|..........
            cursor 1,5)"},
        ControlCase{"code_31_moves_down", 1, 4, "\x1fX", R"(
            01|..........
            02|...X......
            03|..........
            cursor 2,5)"},
        ControlCase{"code_31_on_row_24_stays_without_scrolling", 24, 4, "\x1fX", R"(
            01|..........
            02|..........
            03|..........
            24|   X
            cursor 24,5)"},
        ControlCase{"other_codes_show_as_glyphs", 2, 1,
                    std::string("\x00\x01\x02\x03\x04\x05\x06\x08\x0e\x0f\x1b\x7f", 12), R"(
            01|..........
            02| ☺☻♥♦♣♠◘♫☼←⌂
            03|..........
            cursor 2,13)"},
        ControlCase{"the_fit_rule_counts_control_codes", 1, 75, "\x1c\x1c\x1c\x1c\x1c\x1cX", R"(
            01|..........
            02|......X...
            03|..........
            cursor 2,8)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, BellCodeRingsTheClientsBell) {
    s.write("a\a\ab");
    EXPECT_EQ(client.bells, 2);
}

TEST_F(ScreenTest, ClearTellsTheClientWhatTheScreenShowedBefore) {
    s.write("before");
    s.write("\fafter");
    ASSERT_EQ(client.cleared.size(), 1u);
    EXPECT_EQ(client.cleared[0], "01|before\n");
    s.clear();
    ASSERT_EQ(client.cleared.size(), 2u);
    EXPECT_EQ(client.cleared[1], "01|after\n");
}

TEST_F(ScreenTest, ClearBlanksEveryRowInTheCurrentColours) {
    s.write_line("text");
    s.locate(25, 1);
    s.write("bottom row");
    s.set_colours(14, 1);
    s.clear();
    EXPECT_EQ(dump_screen(s), "cursor 1,1\n");
    std::string all_blue;
    for (int row = 1; row <= 25; ++row)
        all_blue += golden::two_digits(row) + "|" + std::string(80, 'b') + "\n";
    EXPECT_EQ(dump_colours(s, {{'.', 7, 0}, {'b', 14, 1}}), all_blue);
}

TEST_F(ScreenTest, BlinkingBlueTextThenClearOnBlack) {
    s.set_colours(17, 0);
    s.locate(12, 1);
    s.write("Warning");
    EXPECT_EQ(dump_colours(s, {{'.', 7, 0}, {'B', 1, 0, true}}), "12|BBBBBBB\n");
    s.clear();
    EXPECT_EQ(dump_screen(s), "cursor 1,1\n");
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(s.cell(row, col).bg, 0);
}

TEST_F(ScreenTest, TextKeepsTheColoursItWasWrittenWith) {
    s.set_colours(14, 0);
    s.write("Title ");
    s.set_colours(11, 0);
    s.write("by");
    EXPECT_EQ(s.cell(1, 1).fg, 14) << "setting the colours repaints nothing";
    s.set_colours(9, 0);
    s.write_line("");
    s.write(" x");
    EXPECT_EQ(dump_colours(s, {{'.', 7, 0}, {'y', 14, 0}, {'c', 11, 0}, {'l', 9, 0}}),
              "01|yyyyyycc\n"
              "02|ll\n");
}

TEST_F(ScreenTest, ForegroundsAbove15BlinkAndBackgroundsAbove7ShowEightLower) {
    struct {
        int fg, bg;
        Cell shown;
    } cases[] = {
        {0, 0, {'x', 0, 0, false}},  {15, 7, {'x', 15, 7, false}}, {16, 0, {'x', 0, 0, true}},
        {17, 0, {'x', 1, 0, true}},  {31, 0, {'x', 15, 0, true}},  {7, 8, {'x', 7, 0, false}},
        {7, 12, {'x', 7, 4, false}}, {30, 15, {'x', 14, 7, true}},
    };
    for (const auto& c : cases) {
        s.set_colours(c.fg, c.bg);
        EXPECT_EQ(s.fg(), c.fg);
        EXPECT_EQ(s.bg(), c.bg);
        s.locate(1, 1);
        s.write("x");
        EXPECT_EQ(s.cell(1, 1), c.shown) << "colours " << c.fg << " on " << c.bg;
        s.clear();
        Cell blank = c.shown;
        blank.ch = ' ';
        EXPECT_EQ(s.cell(25, 80), blank) << "clear in colours " << c.fg << " on " << c.bg;
    }
}

TEST_F(ScreenTest, ArgumentsOutOfRangeAreAnIllegalFunctionCall) {
    auto failure_of = [](auto&& call) {
        try {
            call();
        } catch (const Failure& f) {
            return f.number;
        }
        return 0;
    };
    struct {
        int fg, bg;
    } colours[] = {{-1, 0}, {32, 0}, {0, -1}, {0, 16}};
    for (const auto& c : colours)
        EXPECT_EQ(failure_of([&] { s.set_colours(c.fg, c.bg); }), illegal_function_call)
            << c.fg << " on " << c.bg;
    struct {
        int row, col;
    } places[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-5, 40}};
    for (const auto& p : places)
        EXPECT_EQ(failure_of([&] { s.locate(p.row, p.col); }), illegal_function_call)
            << "row " << p.row << " column " << p.col;
    // The limits themselves are fine, and a refused call changes nothing.
    EXPECT_EQ(failure_of([&] { s.set_colours(31, 15); }), 0);
    EXPECT_EQ(failure_of([&] { s.locate(25, 80); }), 0);
    EXPECT_EQ(failure_of([&] { s.locate(1, 1); }), 0);
    EXPECT_EQ(failure_of([&] { s.locate(7, 0); }), illegal_function_call);
    EXPECT_EQ(golden::cursor_line(s), "cursor 1,1");
    EXPECT_EQ(s.fg(), 31);
    EXPECT_EQ(s.bg(), 15);
}

TEST_F(ScreenTest, ChangingCellsCountsAGeneration) {
    const auto start = s.generation();
    s.locate(5, 5);
    s.set_colours(14, 0);
    EXPECT_EQ(s.generation(), start);
    s.write("a");
    EXPECT_GT(s.generation(), start);
    const auto after_write = s.generation();
    s.locate(24, 1);
    s.line_end();
    EXPECT_GT(s.generation(), after_write) << "a scroll changes cells";
}

}  // namespace
}  // namespace fernapp
