// Keys as a real terminal (tmux) sends them, under the terminal types sysops
// use, and the bytes the program sends back: the numeric keypad, Esc typed
// before [ or O, the editing keys with Shift, Ctrl and Alt, one bell for each
// key without meaning and for each character the locale lacks, and only the
// cursor and keypad strings the terminal's entry has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux_session.hpp"

namespace {

using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;
using namespace std::chrono_literals;

// The program in tmux with every byte it writes to the terminal kept: the
// pane runs a small script that waits until tmux pipes the pane's output to
// a file, then becomes the program.
class CapturedRun {
  public:
    explicit CapturedRun(TmuxOptions options) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "fernapp-keys-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        const fs::path script = dir_ / "start.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "while [ ! -e \"$FERNAPP_TEST_GO\" ]; do sleep 0.01; done\n"
                                 "exec \"$FERNAPP_TEST_PROGRAM\"\n";
        fs::permissions(script, fs::perms::owner_all);
        options.environment.push_back("FERNAPP_TEST_GO=" + (dir_ / "go").string());
        options.environment.push_back(std::string("FERNAPP_TEST_PROGRAM=") + FERNAPP_BINARY);
        session_ = std::make_unique<TmuxSession>(script.string(), options);
        if (!session_->started()) return;
        const std::string socket = session_->format("#{socket_path}");
        const auto piped =
            fernapp::test::run_command({"tmux", "-S", socket, "pipe-pane", "-O", "-t", "fernapp",
                                        "exec cat > '" + (dir_ / "output").string() + "'"});
        if (piped.status != 0) return;
        std::ofstream(dir_ / "go") << "";
        started_ = session_->wait_for_cursor(29, 4);
    }
    ~CapturedRun() {
        session_.reset();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    CapturedRun(const CapturedRun&) = delete;
    CapturedRun& operator=(const CapturedRun&) = delete;

    bool started() const { return started_; }
    TmuxSession& tmux() { return *session_; }

    // Every byte the program has written so far.
    std::string output() const {
        std::ifstream in(dir_ / "output", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    long bells() const {
        const std::string out = output();
        return std::count(out.begin(), out.end(), '\a');
    }
    // The bells once the output has been still for a moment.
    long settled_bells() const {
        std::string before;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            const std::string now = output();
            if (now == before) break;
            before = now;
        }
        return std::count(before.begin(), before.end(), '\a');
    }

  private:
    std::filesystem::path dir_;
    std::unique_ptr<TmuxSession> session_;
    bool started_ = false;
};

// The environment of a terminal type on its own: no terminal program or
// terminal library that would tell of more than its entry (tmux names
// itself in $TERM_PROGRAM).
TmuxOptions plain_terminal(const std::string& term, std::vector<std::string> more = {}) {
    TmuxOptions options;
    options.term = term;
    options.environment = {"TERM_PROGRAM=", "VTE_VERSION="};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    return options;
}

bool has_terminfo(const std::string& term) {
    return fernapp::test::run_command({"infocmp", term}).status == 0;
}

std::string board_row(const std::string& answer) {
    return "BBS Name" + std::string(21, ' ') + answer;
}

std::string test_name(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// --- The numeric keypad -------------------------------------------------

class TerminalKeypad : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeypad, DigitsAndEnterReachTheAnswerAndTheReview) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(has_terminfo(GetParam())) << "no terminfo entry for " << GetParam();
    CapturedRun run(plain_terminal(GetParam()));
    ASSERT_TRUE(run.started()) << run.tmux().dump();
    TmuxSession& tmux = run.tmux();
    // The keypad is in application mode exactly where the entry has smkx.
    const bool keypad_mode =
        fernapp::test::run_command({"tput", "-T", GetParam(), "smkx"}).status == 0;
    EXPECT_EQ(tmux.format("#{keypad_flag}"), keypad_mode ? "1" : "0");

    // Where the keypad stays numeric, tmux sends a line feed for keypad
    // Enter (a VT220 and the Linux console send CR): that is Ctrl+J, which
    // the editor ignores, and the main Enter key ends the answer.
    const std::vector<std::string> enter = keypad_mode
                                               ? std::vector<std::string>{"KPEnter"}
                                               : std::vector<std::string>{"KPEnter", "Enter"};
    auto keys = [&](std::vector<std::string> typed) {
        typed.insert(typed.end(), enter.begin(), enter.end());
        tmux.send_keys(typed);
    };
    keys({"KP4", "KP2"});
    ASSERT_TRUE(tmux.wait_for_cursor(29, 5)) << tmux.dump();
    EXPECT_EQ(tmux.row(5), board_row("42"));
    for (const char* answer : {"Twin Oaks", "OH", "Pat", "Morrison", "1-555-555-0123"}) {
        tmux.type(answer);
        keys({});
    }
    keys({"KP2", "KP8", "KP8", "KP0", "KP0"});
    ASSERT_TRUE(tmux.wait_for_cursor(2, 17)) << tmux.dump();
    std::string bps_row = "6) Maximum BPS Rate";
    bps_row.resize(29, ' ');
    EXPECT_EQ(tmux.row(11), bps_row + "28800") << tmux.dump();
    // 7 and Enter leave the review for the node status screen.
    keys({"KP7"});
    EXPECT_TRUE(tmux.wait_for_cursor(39, 2)) << tmux.dump();
    EXPECT_EQ(run.settled_bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeypad,
                         ::testing::Values("xterm-256color", "tmux-256color", "vt100", "vt220",
                                           "linux"),
                         [](const auto& info) { return test_name(info.param); });

// --- Esc followed by [ or O ----------------------------------------------

class EscapeThenBracket : public ::testing::TestWithParam<const char*> {};

TEST_P(EscapeThenBracket, IsEscAndTheCharacter) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    CapturedRun run(plain_terminal("xterm-256color"));
    ASSERT_TRUE(run.started()) << run.tmux().dump();
    TmuxSession& tmux = run.tmux();
    tmux.type("old");
    ASSERT_TRUE(tmux.wait_for_row(5, board_row("old"))) << tmux.dump();
    // Esc clears the answer; the character typed after it, beyond the wait
    // for the rest of a sequence, is typed text, and so is the next one.
    tmux.send_keys({"Escape"});
    tmux.type(GetParam());
    std::this_thread::sleep_for(100ms);
    tmux.type("|");
    const std::string answer = std::string(GetParam()) + "|";
    ASSERT_TRUE(tmux.wait_for_row(5, board_row(answer))) << tmux.dump();
    EXPECT_TRUE(tmux.wait_for_cursor(29 + static_cast<int>(answer.size()), 4)) << tmux.dump();
    EXPECT_EQ(run.settled_bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeThenBracket, ::testing::Values("[", "O"),
                         [](const auto& info) {
                             return std::string(info.param) == "[" ? "bracket" : "letter_o";
                         });

// --- The editing keys with Shift, Ctrl and Alt ---------------------------

struct EditingStep {
    const char* name;
    std::vector<std::string> keys;
    int x;  // where the cursor then stands, counted from 0
};

TEST(TerminalModifiedKeys, ShiftGivesThePlainKeyAndCtrlLeftMovesAWord) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    CapturedRun run(plain_terminal("xterm-256color"));
    ASSERT_TRUE(run.started()) << run.tmux().dump();
    TmuxSession& tmux = run.tmux();
    tmux.type("abc def");
    ASSERT_TRUE(tmux.wait_for_cursor(36, 4)) << tmux.dump();
    // Each step where the plain key leaves the cursor: the answer's start is
    // column 30 (x 29).
    const EditingStep steps[] = {
        {"shift_left_as_left", {"S-Left"}, 35},
        {"shift_home_as_home", {"S-Home"}, 29},
        {"shift_end_as_end", {"S-End"}, 36},
        {"ctrl_left_to_the_word_before", {"C-Left"}, 33},
        {"shift_right_as_right", {"S-Right"}, 34},
        {"ctrl_shift_left_as_ctrl_left", {"C-S-Left"}, 33},
        {"left_then_shift_left", {"Left", "S-Left"}, 31},
    };
    for (const EditingStep& step : steps) {
        tmux.send_keys(step.keys);
        EXPECT_TRUE(tmux.wait_for_cursor(step.x, 4)) << step.name << "\n" << tmux.dump();
    }
    // The answer is as typed; editing goes on where the cursor stands.
    tmux.type("X");
    EXPECT_TRUE(tmux.wait_for_row(5, board_row("abX def"))) << tmux.dump();
    EXPECT_EQ(run.settled_bells(), 0);
}

struct BellKey {
    const char* name;
    std::string key;  // by tmux's name
    long bells;
};

void PrintTo(const BellKey& k, std::ostream* os) {
    *os << k.name;
}

class TerminalKeyBells : public ::testing::TestWithParam<BellKey> {};

TEST_P(TerminalKeyBells, RingOnceForAKeyWithoutMeaning) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    CapturedRun run(plain_terminal("xterm-256color"));
    ASSERT_TRUE(run.started()) << run.tmux().dump();
    TmuxSession& tmux = run.tmux();
    tmux.type("ab");
    ASSERT_TRUE(tmux.wait_for_cursor(31, 4)) << tmux.dump();
    ASSERT_EQ(run.settled_bells(), 0);
    tmux.send_keys({GetParam().key});
    // A character after the key shows that it was taken, and took nothing
    // typed after it.
    tmux.type("z");
    ASSERT_TRUE(tmux.wait_for_row(5, board_row("abz"))) << tmux.dump();
    EXPECT_EQ(run.settled_bells(), GetParam().bells);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeyBells,
    ::testing::Values(BellKey{"alt_up", "M-Up", 1}, BellKey{"alt_right", "M-Right", 1},
                      BellKey{"ctrl_up", "C-Up", 1}, BellKey{"shift_f1", "S-F1", 1},
                      BellKey{"ctrl_f1", "C-F1", 1}, BellKey{"ctrl_f12", "C-F12", 1},
                      BellKey{"back_tab", "BTab", 1}, BellKey{"page_up", "PPage", 1},
                      BellKey{"f1_is_ignored", "F1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- One bell a character the locale lacks -------------------------------

struct RefusedCharacter {
    const char* name;
    std::string hex;  // the bytes for send-keys -H
};

void PrintTo(const RefusedCharacter& c, std::ostream* os) {
    *os << c.name;
}

class CLocaleCharacter : public ::testing::TestWithParam<RefusedCharacter> {};

TEST_P(CLocaleCharacter, RingsOnce) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    CapturedRun run(plain_terminal("xterm-256color", {"LANG=C"}));
    ASSERT_TRUE(run.started()) << run.tmux().dump();
    TmuxSession& tmux = run.tmux();
    tmux.type("a");
    ASSERT_TRUE(tmux.wait_for_cursor(30, 4)) << tmux.dump();
    std::vector<std::string> keys{"-H"};
    for (std::size_t i = 0; i + 1 < GetParam().hex.size(); i += 3)
        keys.push_back(GetParam().hex.substr(i, 2));
    tmux.send_keys(keys);
    tmux.type("z");
    ASSERT_TRUE(tmux.wait_for_row(5, board_row("az"))) << tmux.dump();
    EXPECT_EQ(run.settled_bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(Characters, CLocaleCharacter,
                         ::testing::Values(RefusedCharacter{"u_umlaut_in_utf8", "c3 bc"},
                                           RefusedCharacter{"euro_sign_in_utf8", "e2 82 ac"},
                                           RefusedCharacter{"emoji_in_utf8", "f0 9f 98 80"},
                                           RefusedCharacter{"u_umlaut_in_latin1", "fc"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Only the strings the terminal has -----------------------------------

// A short run that shows the cursor, switches insert mode on and off and
// ends the program with Ctrl+C, so that every cursor and keypad string the
// program has is written at least once; the whole output.
std::string output_of_a_short_run(const std::string& term) {
    CapturedRun run(plain_terminal(term));
    EXPECT_TRUE(run.started()) << run.tmux().dump();
    if (!run.started()) return {};
    TmuxSession& tmux = run.tmux();
    tmux.type("ab");
    tmux.send_keys({"IC"});
    tmux.type("c");
    tmux.send_keys({"IC", "Enter"});
    EXPECT_TRUE(tmux.wait_for_cursor(29, 5)) << term << "\n" << tmux.dump();
    tmux.send_keys({"C-c"});
    EXPECT_TRUE(tmux.wait_for_text("Press any key to return to system")) << tmux.dump();
    std::this_thread::sleep_for(400ms);  // the pause after a break drops keys
    tmux.send_keys({"x"});
    EXPECT_EQ(tmux.wait_for_exit(), 0) << term << "\n" << tmux.dump();
    run.settled_bells();
    return run.output();
}

bool holds_decscusr(const std::string& bytes) {
    return std::regex_search(bytes, std::regex("\x1b\\[[0-9]* q"));
}

class TerminalWithoutCursorStrings : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalWithoutCursorStrings, GetsNoCursorShapeAndNoCursorShowOrHide) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(has_terminfo(GetParam())) << "no terminfo entry for " << GetParam();
    const std::string out = output_of_a_short_run(GetParam());
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.find("BBS Name"), std::string::npos);
    EXPECT_FALSE(holds_decscusr(out));
    EXPECT_EQ(out.find("?25"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalWithoutCursorStrings,
                         ::testing::Values("vt100", "ansi"),
                         [](const auto& info) { return test_name(info.param); });

TEST(TerminalStrings, XtermStillChangesTheCursorShapeInInsertMode) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string out = output_of_a_short_run("xterm-256color");
    // Low in overwrite mode, a block in insert mode, low again, and reset.
    const std::size_t low = out.find("\x1b[3 q");
    const std::size_t tall = out.find("\x1b[1 q", low == std::string::npos ? 0 : low);
    ASSERT_NE(low, std::string::npos);
    ASSERT_NE(tall, std::string::npos);
    EXPECT_NE(out.find("\x1b[3 q", tall), std::string::npos);
    EXPECT_NE(out.find("\x1b[2 q", tall), std::string::npos);
    // The keypad in application mode, and back.
    EXPECT_NE(out.find("\x1b[?1h\x1b="), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1l\x1b>"), std::string::npos);
}

TEST(TerminalStrings, LinuxGetsNoKeypadSwitch) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(has_terminfo("linux"));
    const std::string out = output_of_a_short_run("linux");
    ASSERT_NE(out.find("BBS Name"), std::string::npos);
    for (const char* keypad : {"\x1b[?1h", "\x1b[?1l", "\x1b=", "\x1b>"})
        EXPECT_EQ(out.find(keypad), std::string::npos) << keypad + 1;
    // Its cursor shapes are the Linux console's own, never DECSCUSR.
    EXPECT_FALSE(holds_decscusr(out));
    EXPECT_NE(out.find("\x1b[?6c"), std::string::npos);
}

}  // namespace
