#include "console/terminal_caps.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fernapp {
namespace {

// $TERM set for the length of a test, then put back.
class TermVariable {
  public:
    explicit TermVariable(const char* value) {
        if (const char* old = std::getenv("TERM")) old_ = old;
        if (value)
            ::setenv("TERM", value, 1);
        else
            ::unsetenv("TERM");
    }
    ~TermVariable() {
        if (old_)
            ::setenv("TERM", old_->c_str(), 1);
        else
            ::unsetenv("TERM");
    }

  private:
    std::optional<std::string> old_;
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

}  // namespace
}  // namespace fernapp
