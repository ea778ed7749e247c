// Keys typed ahead in a real terminal (tmux): Esc and the key after it,
// however fast they come (pasted, or typed while the program waits for a
// sounding tone), are Esc (the text cleared) and then that key; the cursor is
// hidden while the program is busy; and a terminal that cannot place its
// cursor gets the screens as text, one answer per line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sample_answers.hpp"
#include "tests/tmux_test.hpp"

namespace {

using fernapp::test::sample_answers;
using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;

const std::vector<std::string> labels = {
    "BBS Name",        "City Located at",  "State (Prov or Country)", "Sysop First Name",
    "Sysop last Name", "BBS Phone Number", "Maximum BPS Rate",
};

// A label row with an answer from column 30.
std::string answer_row(int row, const std::string& answer) {
    std::string text = labels[static_cast<std::size_t>(row - 5)];
    text.resize(29, ' ');
    return text + answer;
}

class TerminalTypeAhead : public fernapp::test::TmuxTest {
  protected:
    void answer(const std::string& text, int next_x, int next_y) {
        if (!text.empty()) tmux().type(text);
        tmux().send_keys({"Enter"});
        ASSERT_TRUE(tmux().wait_for_cursor(next_x, next_y)) << tmux().dump();
    }
};

TEST_F(TerminalTypeAhead, PastedEscClearsTheTextAndTheKeyAfterItIsTyped) {
    tmux().type("abc\x1bx");
    ASSERT_TRUE(tmux().wait_for_row(5, answer_row(5, "x"))) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(30, 4)) << tmux().dump();
    // Stored as shown: the review screen has it.
    answer("", 29, 5);
    for (int row = 6; row <= 10; ++row) answer(row == 10 ? "1-555-555-0123" : "A", 29, row);
    answer("9600", 2, 17);
    EXPECT_EQ(tmux().row(5), "1) BBS Name                  x") << tmux().dump();
}

TEST_F(TerminalTypeAhead, KeysTypedDuringTheToneWaitAreKeptAndTheCursorIsHidden) {
    for (int row = 5; row <= 9; ++row) answer("A", 29, row);
    // The first short number starts the tone; the second must wait for it.
    answer("123", 29, 9);
    tmux().type("456");
    tmux().send_keys({"Enter"});
    // Busy until the tone has ended: the cursor is hidden, not left at the
    // end of the refused answer.
    EXPECT_TRUE(tmux().wait_for([&] { return tmux().format("#{cursor_flag}") == "0"; },
                                std::chrono::milliseconds(2000)))
        << tmux().dump();
    // Typed ahead while the program waits: Esc clears the stale text, and
    // the 1 right after it is the number's first character.
    tmux().type(
        "abc\x1b"
        "1-555-555-0123");
    tmux().send_keys({"Enter"});
    ASSERT_TRUE(tmux().wait_for_cursor(29, 10)) << tmux().dump();  // on to the BPS rate
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    answer("9600", 2, 17);
    EXPECT_EQ(tmux().row_from(10, 30), "1-555-555-0123") << tmux().dump();
}

TEST(DumbTerminal, GetsTheScreensAsTextAndOneAnswerPerLine) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxOptions options;
    options.term = "dumb";
    TmuxSession tmux(FERNAPP_BINARY, options);
    ASSERT_TRUE(tmux.started());
    // The question is shown before it is answered.
    ASSERT_TRUE(tmux.wait_for_text("Maximum BPS Rate")) << tmux.dump();
    const std::vector<std::string> answers = sample_answers();
    std::string previous = tmux.capture_escaped();
    for (const std::string& a : answers) {
        if (!a.empty()) tmux.type(a);
        tmux.send_keys({"Enter"});
    }
    ASSERT_EQ(tmux.wait_for_exit(), 0) << tmux.dump();
    EXPECT_TRUE(tmux.wait_for_text("Morris.app completed!")) << tmux.dump();
    // Plain text: no colours, no cursor moves.
    EXPECT_EQ(tmux.capture_escaped().find("\x1b["), std::string::npos);
    EXPECT_EQ(previous.find("\x1b["), std::string::npos);
    std::ifstream in(tmux.directory() / "Morris.app", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with(",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,")) << bytes;
}

}  // namespace
