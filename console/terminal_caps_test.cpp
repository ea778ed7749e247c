#include "console/terminal_caps.hpp"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/key_decoder.hpp"

namespace fernapp {
namespace {

// An environment variable set (or unset, for null) for the length of a
// test, then put back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// $TERM set for the length of a test, and no terminal program named by the
// environment, whatever terminal the tests run in.
class TermVariable {
  public:
    explicit TermVariable(const char* value) : term_("TERM", value) {}

  private:
    ScopedVariable term_;
    ScopedVariable program_{"TERM_PROGRAM", nullptr};
    ScopedVariable vte_{"VTE_VERSION", nullptr};
};

TerminalCaps caps_for(const char* term) {
    TermVariable variable(term);
    const int fd = ::open("/dev/null", O_WRONLY);
    TerminalCaps caps = TerminalCaps::from_terminfo(fd, false);
    ::close(fd);
    return caps;
}

std::vector<std::string> strings_of(const TerminalCaps& caps) {
    std::vector<std::string> all{caps.clear,        caps.clear_to_eol, caps.attrs_off,
                                 caps.bold,         caps.blink,        caps.cursor_hidden,
                                 caps.cursor_shown, caps.cursor_low,   caps.cursor_tall,
                                 caps.cursor_reset, caps.keypad_on,    caps.keypad_off,
                                 caps.margins_off,  caps.margins_on,   caps.bell_sound};
    all.insert(all.end(), caps.foreground.begin(), caps.foreground.end());
    all.insert(all.end(), caps.background.begin(), caps.background.end());
    for (int row : {0, 4, 24})
        for (int col : {0, 29, 79}) all.push_back(caps.move(row, col));
    return all;
}

class TerminfoPadding : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoPadding, NeverReachesTheTerminalAsText) {
    const TerminalCaps caps = caps_for(GetParam());
    for (const std::string& s : strings_of(caps)) EXPECT_EQ(s.find("$<"), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoPadding,
                         ::testing::Values("vt100", "vt102", "vt220", "xterm", "linux", "ansi",
                                           "screen", "tmux-256color", "rxvt-unicode", "putty"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(TerminfoPadding, Vt100StringsAreThePlainOnes) {
    // vt100's clear is \E[H\E[J$<50>, its cup ends in $<5>; the terminal
    // works with XON/XOFF, so the padding is nothing.
    const TerminalCaps caps = caps_for("vt100");
    EXPECT_EQ(caps.clear, "\x1b[H\x1b[J");
    EXPECT_EQ(caps.clear_to_eol, "\x1b[K");
    EXPECT_EQ(caps.move(4, 29), "\x1b[5;30H");
    EXPECT_EQ(caps.move(4, 0), "\x1b[5H");
}

TEST(TerminalAddressesCursor, OnlyWhereTerminfoHasCup) {
    const int fd = ::open("/dev/null", O_WRONLY);
    struct {
        const char* term;
        bool addresses;
    } cases[] = {{"dumb", false},
                 {"vt100", true},
                 {"xterm-256color", true},
                 {"linux", true},
                 {"lpr", false},
                 {"unknown", false},
                 {"no-such-terminal-at-all", true},
                 {"../../etc/passwd", true},
                 {nullptr, true}};
    for (const auto& c : cases) {
        TermVariable variable(c.term);
        EXPECT_EQ(terminal_addresses_cursor(fd), c.addresses) << (c.term ? c.term : "unset");
    }
    ::close(fd);
}

// The key that `bytes` stand for on a terminal with these strings.
std::optional<Key> key_of(const TerminalCaps& caps, const std::string& bytes) {
    KeyDecoder decoder(caps.keys, Charset::utf8(), KeyDecoder::Mode::terminal);
    const auto now = KeyDecoder::Time{} + std::chrono::hours(1);
    decoder.feed(bytes, now);
    decoder.finish();
    std::optional<Key> key = decoder.next(now);
    if (decoder.next(now)) return std::nullopt;  // more than one key
    return key;
}

bool holds_decscusr(const std::string& s) {
    return s.find(" q") != std::string::npos;
}

TEST(TerminalCaps, SendsOnlyTheCursorAndKeypadStringsTheEntryHas) {
    struct Case {
        const char* term;
        bool shows_and_hides;  // civis and cnorm
        bool shapes;           // some way to change the cursor's shape
        bool keypad;           // smkx and rmkx
    } cases[] = {
        {"vt100", false, false, true},        {"ansi", false, false, false},
        {"vt220", true, false, false},        {"linux", true, true, false},
        {"xterm-256color", true, true, true}, {"screen", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const TerminalCaps caps = caps_for(c.term);
        EXPECT_EQ(!caps.cursor_hidden.empty(), c.shows_and_hides);
        EXPECT_EQ(!caps.cursor_shown.empty(), c.shows_and_hides);
        EXPECT_EQ(!caps.cursor_tall.empty(), c.shapes);
        EXPECT_EQ(!caps.keypad_on.empty(), c.keypad);
        EXPECT_EQ(!caps.keypad_off.empty(), c.keypad);
        if (!c.shows_and_hides) {
            for (const std::string& s : strings_of(caps)) {
                EXPECT_EQ(s.find("?25"), std::string::npos) << s;
            }
        }
    }
}

TEST(TerminalCaps, CursorShapesComeFromSsThenTheFamilyThenTheVeryVisibleCursor) {
    // terminfo's Ss.
    const TerminalCaps xterm = caps_for("xterm-256color");
    EXPECT_EQ(xterm.cursor_low, "\x1b[3 q");
    EXPECT_EQ(xterm.cursor_tall, "\x1b[1 q");
    EXPECT_EQ(xterm.cursor_reset, "\x1b[2 q");
    // The Linux console's own form, by $TERM or by the console itself.
    const TerminalCaps console_caps = caps_for("linux");
    EXPECT_EQ(console_caps.cursor_low, "\x1b[?2c");
    EXPECT_EQ(console_caps.cursor_tall, "\x1b[?6c");
    {
        TermVariable variable("vt220");
        const TerminalCaps console = TerminalCaps::from_terminfo(-1, true);
        EXPECT_EQ(console.cursor_tall, "\x1b[?6c");
    }
    // screen has no Ss but a very visible cursor: that is insert mode's.
    const TerminalCaps screen = caps_for("screen");
    EXPECT_EQ(screen.cursor_tall, "\x1b[34l");
    EXPECT_EQ(screen.cursor_low, screen.cursor_shown);
    EXPECT_EQ(screen.cursor_reset, "");
    // A terminal program that takes DECSCUSR, whatever $TERM says.
    {
        TermVariable variable("vt100");
        ScopedVariable program("TERM_PROGRAM", "tmux");
        const TerminalCaps caps = TerminalCaps::from_terminfo(-1, false);
        EXPECT_EQ(caps.cursor_tall, "\x1b[1 q");
        EXPECT_EQ(caps.cursor_hidden, "");
    }
    // No entry at all: the ANSI forms, and DECSCUSR only for a known family.
    EXPECT_EQ(caps_for("no-such-terminal-at-all").cursor_tall, "");
    EXPECT_EQ(caps_for("no-such-terminal-at-all").cursor_hidden, "\x1b[?25l");
    EXPECT_EQ(caps_for("xterm-no-such-variant").cursor_tall, "\x1b[1 q");
    for (const char* term : {"vt100", "ansi", "vt220"})
        for (const std::string& s : strings_of(caps_for(term)))
            EXPECT_FALSE(holds_decscusr(s)) << term;
}

TEST(TerminalCaps, TerminfoIsSetUpOnceForTheSameTerm) {
    TermVariable variable("xterm-256color");
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_TRUE(terminal_addresses_cursor(fd));
    TERMINAL* const entry = cur_term;
    ASSERT_NE(entry, nullptr);
    const TerminalCaps caps = TerminalCaps::from_terminfo(fd, false);
    EXPECT_EQ(cur_term, entry);
    EXPECT_EQ(caps.cursor_shown, "\x1b[?12l\x1b[?25h");
    // Another $TERM is another entry.
    {
        TermVariable other("vt100");
        EXPECT_EQ(TerminalCaps::from_terminfo(fd, false).cursor_shown, "");
    }
    ::close(fd);
}

TEST(TerminalCaps, KeyStringsOfTheTerminalsOwn) {
    using N = KeyName;
    // xterm names its modified keys: Shift gives the plain key, Ctrl its Ctrl
    // key, Alt nothing.
    const TerminalCaps xterm = caps_for("xterm-256color");
    EXPECT_EQ(key_of(xterm, "\x1b[1;2D"), Key::named(N::left));
    EXPECT_EQ(key_of(xterm, "\x1b[1;5D"), Key::named(N::ctrl_left));
    EXPECT_EQ(key_of(xterm, "\x1b[1;3D"), Key::named(N::other));
    EXPECT_EQ(key_of(xterm, "\x1bOM"), Key::character('\r'));
    EXPECT_EQ(key_of(xterm, "\x1bOw"), Key::character('7'));
    // rxvt's own forms.
    const TerminalCaps rxvt = caps_for("rxvt-unicode");
    EXPECT_EQ(key_of(rxvt, "\x1b[d"), Key::named(N::left));
    EXPECT_EQ(key_of(rxvt, "\x1b[3$"), Key::named(N::del));
    // vt100's entry calls its keypad's 1 key (ESC O q) ka1, by its place in
    // the cursor block; the key keeps its 1.
    const TerminalCaps vt100 = caps_for("vt100");
    EXPECT_EQ(key_of(vt100, "\x1bOq"), Key::character('1'));
    EXPECT_EQ(key_of(vt100, "\x1bOw"), Key::character('7'));
    EXPECT_EQ(key_of(vt100, "\x1bOM"), Key::character('\r'));
    // The Linux console's middle keypad key without Num Lock, and its back-tab.
    const TerminalCaps console_caps = caps_for("linux");
    EXPECT_EQ(key_of(console_caps, "\x1b[G"), Key::character('5'));
    EXPECT_EQ(key_of(console_caps, "\x1b\t"), Key::named(N::other));
    EXPECT_EQ(key_of(console_caps, "\x1b[[A"), Key::named(N::function));
}

}  // namespace
}  // namespace fernapp
