#include "console/terminal_front_end.hpp"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/stream_front_end.hpp"
#include "console/terminal_restore.hpp"
#include "failure/failure.hpp"
#include "platform/fd_io.hpp"
#ifdef FERNAPP_HAVE_ALSA
#include "console/alsa_sound.hpp"
#endif

namespace fernapp {

namespace {

// Everything the signal handlers reach: the one holder of what the front
// end changed.
TerminalRestore signal_path;

// The signals whose handlers the front end sets, blocked while it undoes
// its changes so that no handler runs halfway through.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : handled_signals) sigaddset(&set, sig);
    return set;
}

// A stop from outside (kill -TSTP): the terminal is restored, the program
// stops, and when it goes on it takes raw mode again and redraws.
void on_stop(int);

void set_stop_handler() {
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    stop.sa_mask = handled_set();
    ::sigaction(SIGTSTP, &stop, nullptr);
}

void on_stop(int) {
    const int saved_errno = errno;
    signal_path.undo_terminal();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    // Going on after SIGCONT.
    set_stop_handler();
    signal_path.redo_terminal();
    signal_path.note_redraw();
    errno = saved_errno;
}

// An ending by a signal: every change undone, the handlers included, and
// the shell's prompt on a clean line below what the program wrote.
void on_fatal_signal(int sig) {
    signal_path.unwind();
    signal_path.write_ending();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_resize(int) {
    signal_path.note_redraw();
}

// Sets `handler` for `sig`, recording the handler it replaces.
void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;  // no SA_RESTART: the key wait wakes up
    action.sa_mask = handled_set();
    struct sigaction before {};
    if (::sigaction(sig, &action, &before) == 0) signal_path.handler_set(sig, before);
}

// The tone: a sound card where one opens (built with ALSA), else the
// console's own beeper on a Linux virtual console, else the terminal bell.
// The bell is always the terminal's.
class TerminalSound : public SoundOutput {
  public:
    TerminalSound(int fd, bool console, std::string bell)
        : fd_(fd), console_(console), bell_(std::move(bell)) {}
    void start_tone(int hertz, Duration length) override {
#ifdef FERNAPP_HAVE_ALSA
        // Over ssh this machine's speakers are not the user's: the bell it is.
        if (std::getenv("SSH_CONNECTION") == nullptr && card_.open()) {
            card_.start(hertz, length);
            return;
        }
#endif
        if (console_) {
            const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
            ::ioctl(fd_, KDMKTONE, (static_cast<unsigned long>(ms) << 16) | (1193180 / hertz));
        } else {
            bell();
        }
    }
    void stop_tone() override {
#ifdef FERNAPP_HAVE_ALSA
        card_.stop();
#endif
        if (console_) ::ioctl(fd_, KDMKTONE, 0);
    }
    void bell() override {
        if (::write(fd_, bell_.data(), bell_.size()) < 0) return;
    }

  private:
    int fd_;
    bool console_;
    std::string bell_;
#ifdef FERNAPP_HAVE_ALSA
    AlsaTone card_;  // opened at the first tone
#endif
};

bool is_linux_console(int fd) {
    char type = 0;
    return ::ioctl(fd, KDGKBTYPE, &type) == 0;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(int in_fd, int out_fd, Charset charset)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      charset_(std::move(charset)),
      linux_console_(is_linux_console(out_fd)),
      caps_(TerminalCaps::from_terminfo(out_fd, linux_console_)),
      renderer_(caps_, charset_) {
    input_ = std::make_unique<KeyInput>(
        in_fd_, KeyDecoder(caps_.keys, charset_, KeyDecoder::Mode::terminal));
    sound_ = std::make_unique<TerminalSound>(out_fd_, linux_console_, caps_.bell_sound);

    // Signals that would end the program, or stop it, find the terminal's
    // changes in the undo stack as they are made.
    for (int sig : ending_signals) set_handler(sig, on_fatal_signal);
    set_handler(SIGWINCH, on_resize);
    set_handler(SIGCONT, on_resize);
    set_handler(SIGTSTP, on_stop);

    enter_raw_mode();
    // Keypad mode and no auto-margins, at the start and on going on after a
    // stop; the cursor is the renderer's business, but its shape and its
    // visibility are put back with the rest.
    const std::string resume = caps_.keypad_on + caps_.margins_off;
    const std::string restore = caps_.attrs_off + caps_.cursor_reset + caps_.cursor_shown +
                                caps_.margins_on + caps_.keypad_off;
    signal_path.bytes_written(out_fd_, resume, restore);
    write_out(resume);
}

TerminalFrontEnd::~TerminalFrontEnd() {
    // No handler runs while the changes are undone; a signal that came
    // meanwhile meets the handler the program had before.
    const sigset_t handled = handled_set();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    signal_path.unwind();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void TerminalFrontEnd::enter_raw_mode() {
    if (::tcgetattr(in_fd_, &saved_) != 0) return;
    termios raw = saved_;
    // Every key reaches the editor as typed: no line editing or echo by the
    // terminal (ICANON, ECHO), no signals from Ctrl+C, Ctrl+Z or Ctrl+\ (ISIG),
    // no Ctrl+V quoting (IEXTEN), no Ctrl+S/Ctrl+Q flow control (IXON, IXOFF),
    // and CR stays CR (ICRNL, INLCR) so that Enter and Ctrl+J differ.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | ISTRIP | BRKINT);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(in_fd_, TCSAFLUSH, &raw) == 0) signal_path.modes_set(in_fd_, saved_, raw);
}

void TerminalFrontEnd::write_out(const std::string& bytes) {
    // A terminal that is gone (EIO after a hang-up that sent no SIGHUP)
    // takes nothing more; the run goes on without its screens.
    if (output_gone_) return;
    if (!write_fully(out_fd_, bytes) && errno != EAGAIN) {
        output_gone_ = true;
        signal_path.output_gone();
    }
}

void TerminalFrontEnd::note_last_row(int shown_rows, int terminal_rows) {
    const int last = renderer_.last_row_with_text(shown_rows);
    // The move is made again only when the row or the terminal changes.
    if (last == noted_last_row_ && terminal_rows == noted_terminal_rows_) return;
    noted_last_row_ = last, noted_terminal_rows_ = terminal_rows;
    // Below the bottom row the terminal scrolls by one to make the clean line.
    std::string bytes =
        last < terminal_rows ? caps_.move(last, 0) : caps_.move(last - 1, 0) + "\r\n";
    signal_path.set_ending(out_fd_, bytes);
}

bool TerminalFrontEnd::large_enough(int& rows, int& cols) const {
    winsize size{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) {
        rows = 24, cols = 80;
        return true;
    }
    rows = size.ws_row, cols = size.ws_col;
    return rows >= 24 && cols >= 80;
}

void TerminalFrontEnd::show(const Screen& screen, bool final) {
    int rows, cols;
    const bool fits = large_enough(rows, cols);
    if (!fits && final) {
        // The program ends in a terminal too small for its screen: the last
        // screen's text as plain lines, so its instructions are not lost.
        std::string text = screen_as_text(screen, charset_);
        if (text.size() >= 2) text.resize(text.size() - 2);  // the form-feed line
        std::string lines = caps_.attrs_off + caps_.clear;
        for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_out(lines);
    } else if (!fits) {
        // Too small for the screen: a notice until it is large enough again.
        std::string notice = caps_.attrs_off + caps_.clear + caps_.cursor_hidden;
        notice += "fernapp needs a terminal of at least 80x24";
        notice += caps_.move(1, 0) + "this one is " + std::to_string(cols) + "x" +
                  std::to_string(rows) + ": please enlarge it";
        write_out(notice);
        renderer_.invalidate();
    } else {
        const int shown = rows >= screen_rows ? screen_rows : scroll_bottom;
        write_out(renderer_.update(screen, shown, final));
        note_last_row(shown, rows);
    }
}

Key TerminalFrontEnd::wait_key(const Screen& screen) {
    show(screen);
    auto interrupted = [&] {
        if (signal_path.take_redraw()) {
            renderer_.invalidate();
            show(screen);
        }
    };
    if (auto key = input_->next_key(interrupted)) return *key;
    raise_input_ended();
}

void TerminalFrontEnd::present(const Screen& screen) {
    show(screen, true);
}

}  // namespace fernapp
