#include "console/terminal_front_end.hpp"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/stream_front_end.hpp"
#include "failure/failure.hpp"
#include "platform/fd_io.hpp"
#ifdef FERNAPP_HAVE_ALSA
#include "console/alsa_sound.hpp"
#endif

namespace fernapp {

namespace {

// What the signal handlers need, kept where they can reach it safely.
int signal_fd = -1;
termios signal_termios;      // the modes to restore
termios signal_raw_termios;  // the modes to take again after a stop
char restore_bytes[256];
std::size_t restore_length = 0;
char resume_bytes[256];
std::size_t resume_length = 0;
// The move to column 1 of the row below the last row written, for an ending
// by a signal. Two copies: the handler reads the one not being rewritten.
char ending_bytes[2][64];
std::size_t ending_length[2] = {0, 0};
volatile sig_atomic_t ending_copy = 0;
volatile sig_atomic_t resized = 0;  // redraw: the size changed or the program went on

void write_restore() {
    if (signal_fd < 0) return;
    ::tcsetattr(signal_fd, TCSAFLUSH, &signal_termios);
    write_fully(signal_fd, {restore_bytes, restore_length});
}

// A stop from outside (kill -TSTP): the terminal is restored, the program
// stops, and when it goes on it takes raw mode again and redraws.
void on_stop(int) {
    const int saved_errno = errno;
    write_restore();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);
    // Going on after SIGCONT.
    struct sigaction again {};
    again.sa_handler = on_stop;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    if (signal_fd >= 0) {
        ::tcsetattr(signal_fd, TCSAFLUSH, &signal_raw_termios);
        write_fully(signal_fd, {resume_bytes, resume_length});
    }
    resized = 1;
    errno = saved_errno;
}

// An ending by a signal: the terminal restored, and the shell's prompt on a
// clean line below what the program wrote.
void on_fatal_signal(int sig) {
    write_restore();
    if (signal_fd >= 0) {
        const int copy = ending_copy;
        write_fully(signal_fd, {ending_bytes[copy], ending_length[copy]});
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_resize(int) {
    resized = 1;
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

    const std::string restore = caps_.attrs_off + caps_.cursor_reset + caps_.cursor_shown +
                                caps_.margins_on + caps_.keypad_off;
    restore_length = std::min(restore.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, restore.data(), restore_length);
    // Keypad mode and no auto-margins, at the start and on going on after a
    // stop; the cursor is the renderer's business.
    const std::string resume = caps_.keypad_on + caps_.margins_off;
    resume_length = std::min(resume.size(), sizeof resume_bytes);
    std::memcpy(resume_bytes, resume.data(), resume_length);

    ::tcgetattr(in_fd_, &saved_);
    signal_termios = saved_;
    signal_fd = out_fd_;
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(sig, &fatal, nullptr);
    struct sigaction resize {};
    resize.sa_handler = on_resize;  // no SA_RESTART: the key wait wakes up
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, nullptr);
    ::sigaction(SIGCONT, &resize, nullptr);
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);

    enter_raw_mode();
    write_out(resume);
}

TerminalFrontEnd::~TerminalFrontEnd() {
    signal_fd = -1;
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) ::signal(sig, SIG_DFL);
    write_out(std::string(restore_bytes, restore_length));
    ::tcsetattr(in_fd_, TCSAFLUSH, &saved_);
}

void TerminalFrontEnd::enter_raw_mode() {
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
    signal_raw_termios = raw;
    ::tcsetattr(in_fd_, TCSAFLUSH, &raw);
}

void TerminalFrontEnd::write_out(const std::string& bytes) {
    // A terminal that is gone (EIO after a hang-up that sent no SIGHUP)
    // takes nothing more; the run goes on without its screens.
    if (output_gone_) return;
    if (!write_fully(out_fd_, bytes) && errno != EAGAIN) output_gone_ = true;
}

void TerminalFrontEnd::note_last_row(int shown_rows, int terminal_rows) {
    const int last = renderer_.last_row_with_text(shown_rows);
    // The move is made again only when the row or the terminal changes.
    if (last == noted_last_row_ && terminal_rows == noted_terminal_rows_) return;
    noted_last_row_ = last, noted_terminal_rows_ = terminal_rows;
    // Below the bottom row the terminal scrolls by one to make the clean line.
    std::string bytes =
        last < terminal_rows ? caps_.move(last, 0) : caps_.move(last - 1, 0) + "\r\n";
    const int copy = 1 - ending_copy;
    ending_length[copy] = std::min(bytes.size(), sizeof ending_bytes[copy]);
    std::memcpy(ending_bytes[copy], bytes.data(), ending_length[copy]);
    ending_copy = copy;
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
        if (resized) {
            resized = 0;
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
