// Signals and size changes in a real terminal (tmux): a signal that ends the
// program leaves the terminal as it was and no file behind, a stop from
// outside gives the terminal back until the program goes on, Ctrl+Z typed
// stays a character, and a window too small shows a notice until it is
// large enough again.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/sample_answers.hpp"
#include "tests/tmux_test.hpp"

namespace {

using fernapp::test::sample_answers;
using fernapp::test::StyledCell;
using fernapp::test::StyledRows;
using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;

// The board name's row with `answer` typed from column 30.
std::string board_row(const std::string& answer) {
    return "BBS Name" + std::string(21, ' ') + answer;
}

std::vector<std::string> directory_entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

bool raw(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}
bool cooked(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) &&
           (modes.c_iflag & ICRNL) != 0;
}

// What the terminal shows, cell for cell and colour for colour, and where
// its cursor stands.
struct Picture {
    std::string cells;
    std::pair<int, int> cursor;
    bool operator==(const Picture&) const = default;
};

class TerminalSignals : public fernapp::test::TmuxTest {
  protected:
    void SetUp() override {
        // The program in a process group of its own, as a shell with job
        // control starts it, so that a stop really stops it.
        TmuxOptions options;
        options.own_process_group = true;
        start(options);
        if (IsSkipped() || HasFatalFailure()) return;
        pid_ = session_->program_pid();
        ASSERT_GT(pid_, 0) << "the program's process was not found";
    }

    // Types into the board name and waits until it shows, the cursor after it.
    void type_board_name(const std::string& text, const std::string& whole) {
        tmux().type(text);
        ASSERT_TRUE(tmux().wait_for_row(5, board_row(whole))) << tmux().dump();
        ASSERT_TRUE(tmux().wait_for_cursor(29 + static_cast<int>(whole.size()), 4))
            << tmux().dump();
    }

    Picture picture() { return {tmux().capture_escaped(), tmux().cursor()}; }

    // Types each answer and Enter, without waiting for the screens.
    void type_ahead(const std::vector<std::string>& answers) {
        for (const std::string& a : answers) {
            if (!a.empty()) tmux().type(a);
            tmux().send_keys({"Enter"});
        }
    }

    // The answers from the board name to the personal details, all but the
    // last confirmation.
    static std::vector<std::string> form_answers() {
        std::vector<std::string> answers = sample_answers();
        answers.pop_back();
        return answers;
    }

    pid_t pid_ = 0;
};

struct EndingSignal {
    const char* name;
    int number;
};

void PrintTo(const EndingSignal& s, std::ostream* os) {
    *os << s.name;
}

class TerminalEndingSignal : public TerminalSignals,
                             public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(TerminalEndingSignal, RestoresTheTerminalAndEndsWithTheSignalsStatus) {
    type_board_name("Town", "Town");
    ASSERT_TRUE(raw(*tmux().terminal_modes()));
    ASSERT_EQ(::kill(pid_, GetParam().number), 0);
    EXPECT_EQ(tmux().wait_for_exit(), 128 + GetParam().number) << tmux().dump();

    const std::string stty = tmux().stty_after_exit();
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost", "iexten"})
        EXPECT_TRUE(TmuxSession::stty_has(stty, mode)) << mode << " is off:\n" << stty;
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux().format("#{wrap_flag}"), "1");
    EXPECT_EQ(tmux().format("#{keypad_cursor_flag}"), "0");

    // The screen stays, and the shell's output (its report of the signal, or
    // the end marker) begins on a clean line: column 1 of the row below the
    // last row written, in the terminal's own colours, though the answer's
    // light cyan was in force while the line was read.
    EXPECT_EQ(tmux().row(5), board_row("Town")) << tmux().dump();
    EXPECT_EQ(tmux().row(11), "Maximum BPS Rate") << tmux().dump();
    const StyledRows styled = tmux().styled_rows();
    const StyledCell next = TmuxSession::cell(styled, 12, 1);
    EXPECT_NE(next.glyph, " ");
    EXPECT_EQ(next.fg, -1);
    EXPECT_EQ(next.bg, -1);
    EXPECT_FALSE(next.blink);
    EXPECT_FALSE(next.bold);
    EXPECT_TRUE(directory_entries(tmux().directory()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalEndingSignal,
                         ::testing::Values(EndingSignal{"SIGTERM", SIGTERM},
                                           EndingSignal{"SIGHUP", SIGHUP},
                                           EndingSignal{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalSignals, AfterASignalAtTheBottomTheShellGoesOnBelowIt) {
    // Enough application files for the listing to scroll the prompt down
    // to row 24, the bottom of the scrolling region.
    for (int i = 0; i < 30; ++i)
        std::ofstream(tmux().directory() / ("app" + std::to_string(i) + ".app")) << "x\r\n";
    tmux().type("prune");
    tmux().send_keys({"Enter"});
    const std::string prompt = "Enter application file name to clip (include extension)?";
    ASSERT_TRUE(tmux().wait_for_row(24, prompt)) << tmux().dump();
    ASSERT_TRUE(tmux().wait_for_cursor(static_cast<int>(prompt.size()) + 1, 23)) << tmux().dump();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_EQ(tmux().wait_for_exit(), 128 + SIGTERM) << tmux().dump();
    // The shell went on in row 25, below the prompt, and scrolled from
    // there: the prompt stands whole, the shell's lines right after it.
    const std::vector<std::string> rows = tmux().rows();
    const auto at = std::find(rows.begin(), rows.end(), prompt);
    ASSERT_NE(at, rows.end()) << tmux().dump();
    ASSERT_NE(at + 1, rows.end()) << tmux().dump();
    EXPECT_NE(*(at + 1), "") << tmux().dump();
    EXPECT_EQ(rows.back(), TmuxSession::end_marker) << tmux().dump();
    EXPECT_EQ(*(at - 1), "") << tmux().dump();
}

TEST_F(TerminalSignals, TermBeforeTheFileIsWrittenLeavesNoFile) {
    type_ahead(form_answers());
    ASSERT_TRUE(tmux().wait_for_row(21, "Is the above information correct?  (y/n)?"))
        << tmux().dump();
    ASSERT_TRUE(tmux().wait_for_cursor(42, 20)) << tmux().dump();
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_EQ(tmux().wait_for_exit(), 128 + SIGTERM) << tmux().dump();
    EXPECT_TRUE(directory_entries(tmux().directory()).empty());
}

TEST_F(TerminalSignals, TermAsTheFileIsWrittenLeavesAllOrNothing) {
    type_ahead(form_answers());
    ASSERT_TRUE(tmux().wait_for_cursor(42, 20)) << tmux().dump();
    // The last Enter and the signal at once: the file is written whole, or
    // not at all, and no temporary file is left either way.
    tmux().send_keys({"Enter"});
    ::kill(pid_, SIGTERM);
    const std::optional<int> status = tmux().wait_for_exit();
    ASSERT_TRUE(status == 0 || status == 128 + SIGTERM) << tmux().dump();
    const std::vector<std::string> names = directory_entries(tmux().directory());
    if (names.empty()) return;
    ASSERT_EQ(names, std::vector<std::string>{"Morris.app"});
    std::ifstream in(tmux().directory() / "Morris.app", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with(",999,The_Sample_Board,")) << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\nBBS Url addr : \r\n")) << bytes;
}

TEST_F(TerminalSignals, StopFromOutsideGivesTheTerminalBackUntilTheProgramGoesOn) {
    type_board_name("Fern", "Fern");
    const Picture before = picture();

    ASSERT_EQ(::kill(pid_, SIGTSTP), 0);
    ASSERT_TRUE(tmux().wait_for([&] { return TmuxSession::process_state(pid_) == 'T'; }))
        << "the program did not stop";
    const std::optional<termios> stopped = tmux().terminal_modes();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(cooked(*stopped)) << "the modes were not restored";
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux().format("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(tmux().format("#{wrap_flag}"), "1");

    // Something else writes to the terminal meanwhile.
    ASSERT_TRUE(tmux().write_to_terminal("\x1b[0m\x1b[2J\x1b[Hwhile stopped"));
    ASSERT_TRUE(tmux().wait_for_row(1, "while stopped")) << tmux().dump();

    // Going on: raw mode again, and the screen exactly as it was.
    ASSERT_EQ(::kill(pid_, SIGCONT), 0);
    EXPECT_TRUE(tmux().wait_for([&] { return picture() == before; })) << tmux().dump();
    EXPECT_NE(TmuxSession::process_state(pid_), 'T');
    const std::optional<termios> going_on = tmux().terminal_modes();
    ASSERT_TRUE(going_on);
    EXPECT_TRUE(raw(*going_on));

    // The same answer goes on.
    type_board_name(" Hollow", "Fern Hollow");
    tmux().send_keys({"Enter"});
    EXPECT_TRUE(tmux().wait_for_cursor(29, 5)) << tmux().dump();
}

TEST_F(TerminalSignals, CtrlZTypedIsACharacterOfTheAnswer) {
    tmux().type("ab");
    tmux().send_keys({"C-z"});
    tmux().type("c");
    ASSERT_TRUE(tmux().wait_for_row(5, board_row("ab\u2192c"))) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(33, 4)) << tmux().dump();
    EXPECT_NE(TmuxSession::process_state(pid_), 'T');
    // Stored as typed: the review screen shows it too.
    type_ahead({"", "City", "ST", "First", "Last", "1-555-555-0123", "9600"});
    ASSERT_TRUE(tmux().wait_for_row(17, "Enter 1-6 to correct, or 7 to continue")) << tmux().dump();
    EXPECT_EQ(tmux().row(5), "1) BBS Name" + std::string(18, ' ') + "ab\u2192c");
}

TEST_F(TerminalSignals, TooSmallAWindowShowsANoticeUntilItIsLargeEnough) {
    type_board_name("Fern", "Fern");
    const Picture before = picture();

    ASSERT_TRUE(tmux().resize(60, 20));
    ASSERT_TRUE(tmux().wait_for_text("80x24")) << tmux().dump();
    EXPECT_EQ(tmux().format("#{pane_width}x#{pane_height}"), "60x20");
    const std::vector<std::string> rows = tmux().rows();
    EXPECT_EQ(rows[0], "fernapp needs a terminal of at least 80x24");
    EXPECT_EQ(rows[1], "this one is 60x20: please enlarge it");

    ASSERT_TRUE(tmux().resize(80, 25));
    EXPECT_TRUE(tmux().wait_for([&] { return picture() == before; })) << tmux().dump();

    // The read went on all the while.
    type_board_name(" Hollow", "Fern Hollow");
    tmux().send_keys({"Enter"});
    EXPECT_TRUE(tmux().wait_for_cursor(29, 5)) << tmux().dump();
}

TEST_F(TerminalSignals, EndingInATooSmallWindowLeavesTheLastScreenAsText) {
    ASSERT_TRUE(tmux().resize(60, 20));
    ASSERT_TRUE(tmux().wait_for_text("80x24")) << tmux().dump();
    type_ahead({"prune", "nothing.app"});
    EXPECT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
    EXPECT_EQ(tmux().rows()[0], "That file was not found....") << tmux().dump();
}

}  // namespace
