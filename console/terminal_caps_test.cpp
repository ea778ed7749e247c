#include "console/terminal_caps.hpp"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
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
    for (std::size_t i = 0; i < caps.foreground.size(); ++i) all.push_back(caps.foreground[i]);
    for (std::size_t i = 0; i < caps.background.size(); ++i) all.push_back(caps.background[i]);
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

struct ExpansionCase {
    const char* term;
    std::uint64_t at_set_up;  // expansions while the terminal is set up
    bool colours;
};

void PrintTo(const ExpansionCase& c, std::ostream* os) {
    *os << c.term;
}

class TerminfoExpansions : public ::testing::TestWithParam<ExpansionCase> {};

// Setting a terminal up expands no colour and no cursor move: only the
// cursor shapes from Ss (shown at every read) and, for a cursor move that is
// not the ANSI one as written, its trial at a few places. A colour is
// expanded the first time it is asked for, and once; a move of the ANSI
// form is made without terminfo.
TEST_P(TerminfoExpansions, NothingIsExpandedBeforeItIsUsed) {
    const ExpansionCase& c = GetParam();
    const std::uint64_t before = terminfo_expansions();
    const TerminalCaps caps = caps_for(c.term);
    EXPECT_EQ(terminfo_expansions() - before, c.at_set_up);

    std::uint64_t count = terminfo_expansions();
    EXPECT_EQ(caps.move(4, 29), "\x1b[5;30H");
    EXPECT_EQ(caps.move(24, 0), "\x1b[25H");
    EXPECT_EQ(terminfo_expansions(), count) << "a move of the ANSI form";

    const std::string light_cyan = caps.foreground[11];
    EXPECT_EQ(terminfo_expansions(), count + (c.colours ? 1 : 0));
    EXPECT_EQ(caps.foreground[11], light_cyan);
    const std::string black = caps.background[0];
    count += c.colours ? 2 : 0;
    EXPECT_EQ(terminfo_expansions(), count) << "each colour once";
    EXPECT_EQ(light_cyan.empty(), !c.colours);
    EXPECT_EQ(black.empty(), !c.colours);

    // A copy has what was expanded; what it expands is its own.
    const TerminalCaps copy = caps;
    EXPECT_EQ(copy.foreground[11], light_cyan);
    EXPECT_EQ(terminfo_expansions(), count);
    (void)copy.foreground[14];
    (void)copy.foreground[14];
    EXPECT_EQ(terminfo_expansions(), count + (c.colours ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminfoExpansions,
    ::testing::Values(ExpansionCase{"xterm-256color", 2, true},
                      ExpansionCase{"tmux-256color", 2, true}, ExpansionCase{"linux", 0, true},
                      ExpansionCase{"screen", 0, true}, ExpansionCase{"putty", 0, true},
                      ExpansionCase{"rxvt-unicode", 0, true}, ExpansionCase{"vt220", 0, false},
                      ExpansionCase{"vt100", 6, false}),
    [](const auto& info) {
        std::string name = info.param.term;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// The colours as expanded when first asked for are terminfo's own, as
// ncurses' tput writes them.
TEST(TerminfoExpansions, ColoursAreTheOnesTputWrites) {
    for (const char* term : {"xterm-256color", "linux", "rxvt-unicode"}) {
        const TerminalCaps caps = caps_for(term);
        for (int i : {0, 7, 9, 11, 14}) {
            const std::string command = std::string("TERM=") + term + " tput setaf " +
                                        std::to_string(caps.colours >= 16 ? i : i & 7);
            std::string expected;
            if (FILE* tput = ::popen(command.c_str(), "r")) {
                for (int ch; (ch = std::fgetc(tput)) != EOF;) expected += static_cast<char>(ch);
                ::pclose(tput);
            }
            EXPECT_EQ(caps.foreground[i], expected) << term << " " << i;
        }
    }
}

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
