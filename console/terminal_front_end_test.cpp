// The terminal front end on a pseudo-terminal of the test's own: what it
// changes while it runs, and that its end puts back the signal handlers, the
// terminal's modes and the terminal's own modes (keypad, margins, cursor).
#include "console/terminal_front_end.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fernapp {
namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

void marker_handler(int) {}

// The signals' dispositions as the program had them before the front end:
// a handler of its own for some, ignored for others.
class HandlersOfTheProgram {
  public:
    HandlersOfTheProgram() {
        for (std::size_t i = 0; i < std::size(handled); ++i) {
            struct sigaction action {};
            action.sa_handler = i % 2 == 0 ? marker_handler : SIG_IGN;
            sigemptyset(&action.sa_mask);
            ::sigaction(handled[i], &action, &saved_[i]);
        }
    }
    ~HandlersOfTheProgram() {
        for (std::size_t i = 0; i < std::size(handled); ++i)
            ::sigaction(handled[i], &saved_[i], nullptr);
    }
    static void (*expected(std::size_t i))(int) { return i % 2 == 0 ? marker_handler : SIG_IGN; }

  private:
    struct sigaction saved_[std::size(handled)]{};
};

void (*current_handler(int sig))(int) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// A pseudo-terminal: the front end on its terminal side, the test on the other.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
        const char* name = ::ptsname(controller_);
        if (name != nullptr) terminal_ = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) ::close(terminal_);
        if (controller_ >= 0) ::close(controller_);
    }
    bool open() const { return terminal_ >= 0; }
    int terminal() const { return terminal_; }
    // What the front end has written so far.
    std::string written() {
        std::string out;
        char buffer[4096];
        pollfd p{controller_, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(controller_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    int controller_ = -1;
    int terminal_ = -1;
};

class TermIsXterm {
  public:
    TermIsXterm() {
        if (const char* t = std::getenv("TERM")) old_ = t;
        ::setenv("TERM", "xterm-256color", 1);
    }
    ~TermIsXterm() {
        if (old_)
            ::setenv("TERM", old_->c_str(), 1);
        else
            ::unsetenv("TERM");
    }

  private:
    std::optional<std::string> old_;
};

TEST(TerminalFrontEnd, ItsEndPutsBackTheHandlersAndTheTerminal) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.open());
    TermIsXterm term;
    HandlersOfTheProgram program;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &before), 0);
    {
        TerminalFrontEnd front_end(pty.terminal(), pty.terminal(), Charset::utf8());
        for (std::size_t i = 0; i < std::size(handled); ++i)
            EXPECT_NE(current_handler(handled[i]), HandlersOfTheProgram::expected(i))
                << strsignal(handled[i]);
        termios raw{};
        ASSERT_EQ(::tcgetattr(pty.terminal(), &raw), 0);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // The keypad in application mode, no auto-margins.
        EXPECT_EQ(pty.written(), "\x1b[?1h\x1b=\x1b[?7l");
    }
    for (std::size_t i = 0; i < std::size(handled); ++i)
        EXPECT_EQ(current_handler(handled[i]), HandlersOfTheProgram::expected(i))
            << strsignal(handled[i]);
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    // The terminal's own modes back: attributes, cursor, margins, keypad.
    EXPECT_EQ(pty.written(), "\x1b(B\x1b[m\x1b[2 q\x1b[?12l\x1b[?25h\x1b[?7h\x1b[?1l\x1b>");
}

TEST(TerminalFrontEnd, ASecondFrontEndAfterTheFirstStartsFromTheProgramsHandlers) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.open());
    TermIsXterm term;
    HandlersOfTheProgram program;
    for (int round = 0; round < 3; ++round) {
        TerminalFrontEnd front_end(pty.terminal(), pty.terminal(), Charset::utf8());
    }
    for (std::size_t i = 0; i < std::size(handled); ++i)
        EXPECT_EQ(current_handler(handled[i]), HandlersOfTheProgram::expected(i))
            << strsignal(handled[i]);
}

}  // namespace
}  // namespace fernapp
