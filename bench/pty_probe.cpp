// Runs a full-screen program in a pseudo-terminal of 80x25 (TERM=xterm-256color,
// LANG=C.UTF-8) and prints figures about what it writes, one "name value"
// pair a line, for bench/run.sh to put in a table.
//
//   fernapp_pty_probe run [options] -- PROGRAM ARGS...
//       The first screen (its bytes, the bytes a terminal needs at least for
//       what it shows, where the bytes go), the bytes per typed character,
//       the peak memory just before the program ends, and its exit status.
//       --type N        characters to type, one at a time (default 0)
//       --end KEYS      keys sent at the end, each after the output of the one
//                       before; may be repeated; C escapes: \r \x03 \033
//       --end-pause MS  a further wait before each end key after the first,
//                       for a program that pauses before it reads the next
//                       key (default 0)
//       --quiet MS      silence that ends a burst of output (default 30)
//       --timeout MS    longest wait for a burst to start (default 5000)
//       --dump FILE     everything the program wrote, for a closer look
//   fernapp_pty_probe startup [--reps N] [--quiet MS] -- A ARGS... --vs B ARGS...
//       Time from exec to the first complete screen (the end of the first
//       burst of output), for A and B run by turns; medians and ranges.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/screen_sequences.hpp"

namespace {

namespace screen_text = fernapp::screen_text;

using Clock = std::chrono::steady_clock;

constexpr int rows = 25;
constexpr int columns = 80;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A small terminal model: enough of ECMA-48/xterm to know what a screen
// shows, and a tally of the bytes by what they do.
class Terminal {
  public:
    struct Cell {
        std::string glyph = " ";
        int fg = -1;
        int bg = -1;
        bool bold = false;
        bool blink = false;
    };

    void feed(std::string_view bytes) {
        for (const screen_text::Token& token : screen_text::read_tokens(bytes)) take(token);
    }

    const Cell& cell(int r, int c) const { return cells_[r][c]; }
    const std::map<std::string, long>& tally() const { return tally_; }

    std::string row_text(int r) const {
        std::string text;
        for (const Cell& c : cells_[r]) text += c.glyph;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    bool shows(const std::string& text) const {
        for (int r = 0; r < rows; ++r)
            if (row_text(r).find(text) != std::string::npos) return true;
        return false;
    }

    // The fewest bytes that could put this screen on a cleared terminal: the
    // visible characters, one cursor move per row that has any, and one
    // colour change per run of visible characters in the same colours. A gap
    // of blanks inside a row costs its blanks, or a cursor move where that is
    // shorter: the blanks between the words of a text have to be written.
    long minimum_bytes() const {
        long total = 0;
        int fg = -1, bg = -1;
        bool bold = false, blink = false;
        for (int r = 0; r < rows; ++r) {
            int last = -1;  // the column of the last visible character
            for (int c = 0; c < columns; ++c) {
                const Cell& cell = cells_[r][c];
                if (cell.glyph == " ") continue;
                const long move = static_cast<long>(
                    ("\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H").size());
                if (last < 0)
                    total += move;
                else if (c - last > 1)
                    total += std::min<long>(c - last - 1, move);
                last = c;
                if (cell.fg != fg || cell.bg != bg || cell.bold != bold || cell.blink != blink) {
                    std::string sgr;
                    if (cell.bold != bold || cell.blink != blink) sgr += "\x1b[0m";
                    if (cell.bold) sgr += "\x1b[1m";
                    if (cell.blink) sgr += "\x1b[5m";
                    if (cell.fg != fg)
                        sgr += "\x1b[" + std::to_string(colour_code(cell.fg, 30)) + "m";
                    if (cell.bg != bg)
                        sgr += "\x1b[" + std::to_string(colour_code(cell.bg, 40)) + "m";
                    total += static_cast<long>(sgr.size());
                    fg = cell.fg, bg = cell.bg, bold = cell.bold, blink = cell.blink;
                }
                total += static_cast<long>(cell.glyph.size());
            }
        }
        return total;
    }

  private:
    static int colour_code(int colour, int base) {
        if (colour < 0) return base + 9;
        return colour < 8 ? base + colour : base + 60 + colour - 8;
    }

    void count(const char* what, std::size_t n) { tally_[what] += static_cast<long>(n); }

    void take(const screen_text::Token& token) {
        switch (token.kind) {
            case screen_text::Piece::character:
                print(token);
                break;
            case screen_text::Piece::control:
                control(static_cast<unsigned char>(token.code));
                count("controls", token.bytes.size());
                break;
            case screen_text::Piece::csi:
                csi(token);
                break;
            case screen_text::Piece::escape:
            case screen_text::Piece::string:
                count("modes and other sequences", token.bytes.size());
                break;
            case screen_text::Piece::broken:
                count("broken sequences", token.bytes.size());
                break;
        }
    }

    void control(unsigned char b) {
        if (b == '\r') col_ = 0, pending_wrap_ = false;
        if (b == '\n' && row_ < rows - 1) ++row_;
        if (b == '\b' && col_ > 0) --col_, pending_wrap_ = false;
    }

    void print(const screen_text::Token& token) {
        const std::string glyph(token.bytes);
        if (pending_wrap_) {
            col_ = 0;
            if (row_ < rows - 1) ++row_;
            pending_wrap_ = false;
        }
        Cell& c = cells_[row_][col_];
        c = pen_;
        c.glyph = glyph;
        if (col_ < columns - 1)
            ++col_;
        else if (autowrap_)
            pending_wrap_ = true;
        count(glyph == " " ? "blanks" : "visible characters", token.bytes.size());
    }

    void csi(const screen_text::Token& t) {
        const char final = t.final;
        const bool private_mode = t.private_marker != 0;
        auto arg = [&](std::size_t i, int fallback) { return t.number(i, fallback); };
        const char* what = "modes and other sequences";
        pending_wrap_ = pending_wrap_ && final == 'm';
        switch (final) {
            case 'H':
            case 'f':
                row_ = std::clamp(arg(0, 1), 1, rows) - 1;
                col_ = std::clamp(arg(1, 1), 1, columns) - 1;
                what = "cursor moves";
                break;
            case 'A':
                row_ = std::max(0, row_ - arg(0, 1)), what = "cursor moves";
                break;
            case 'B':
                row_ = std::min(rows - 1, row_ + arg(0, 1)), what = "cursor moves";
                break;
            case 'C':
                col_ = std::min(columns - 1, col_ + arg(0, 1)), what = "cursor moves";
                break;
            case 'D':
                col_ = std::max(0, col_ - arg(0, 1)), what = "cursor moves";
                break;
            case 'G':
                col_ = std::clamp(arg(0, 1), 1, columns) - 1, what = "cursor moves";
                break;
            case 'd':
                row_ = std::clamp(arg(0, 1), 1, rows) - 1, what = "cursor moves";
                break;
            case 'J':
                erase_display(arg(0, 0)), what = "erasing";
                break;
            case 'K':
                erase_line(arg(0, 0)), what = "erasing";
                break;
            case 'X':
                for (int c = col_; c < std::min(columns, col_ + arg(0, 1)); ++c) blank(row_, c);
                what = "erasing";
                break;
            case 'm':
                if (!private_mode) sgr(t.numbers);
                what = "colours and attributes";
                break;
            case 'h':
            case 'l':
                if (private_mode && arg(0, 0) == 7) autowrap_ = final == 'h';
                break;
            default:
                break;
        }
        count(what, t.bytes.size());
    }

    void sgr(const std::vector<int>& numbers) {
        screen_text::apply_sgr(numbers, pen_sgr_);
        pen_.fg = pen_sgr_.fg;
        pen_.bg = pen_sgr_.bg;
        pen_.bold = pen_sgr_.bold;
        pen_.blink = pen_sgr_.blink;
    }

    // Erased cells take the current background (xterm's bce).
    void blank(int r, int c) {
        cells_[r][c] = Cell{};
        cells_[r][c].bg = pen_.bg;
    }
    void erase_line(int how) {
        const int from = how == 0 ? col_ : 0;
        const int to = how == 1 ? col_ + 1 : columns;
        for (int c = from; c < to; ++c) blank(row_, c);
    }
    void erase_display(int how) {
        if (how == 2 || how == 3) {
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) blank(r, c);
            return;
        }
        if (how == 0) {
            erase_line(0);
            for (int r = row_ + 1; r < rows; ++r)
                for (int c = 0; c < columns; ++c) blank(r, c);
        } else {
            erase_line(1);
            for (int r = 0; r < row_; ++r)
                for (int c = 0; c < columns; ++c) blank(r, c);
        }
    }

    screen_text::Pen pen_sgr_;
    std::array<std::array<Cell, columns>, rows> cells_{};
    Cell pen_;
    int row_ = 0, col_ = 0;
    bool autowrap_ = true;
    bool pending_wrap_ = false;
    std::map<std::string, long> tally_;
};

// A program on the other side of a pseudo-terminal.
class Pty {
  public:
    explicit Pty(const std::vector<std::string>& argv) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        started_ = Clock::now();
        pid_ = forkpty(&fd_, nullptr, nullptr, &size);
        if (pid_ < 0) {
            std::perror("forkpty");
            std::exit(2);
        }
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            for (const char* name :
                 {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "COLUMNS", "LINES", "TMUX"})
                unsetenv(name);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            std::perror(args[0]);
            _exit(127);
        }
    }
    ~Pty() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    Clock::time_point last_byte() const { return last_byte_; }
    const std::string& output() const { return output_; }

    void send(const std::string& bytes) {
        if (::write(fd_, bytes.data(), bytes.size()) < 0) std::perror("write");
    }

    // Waits up to `timeout_ms` for output to begin, then until `quiet_ms`
    // pass without any; returns the number of bytes read.
    std::size_t settle(int timeout_ms, int quiet_ms) {
        const std::size_t before = output_.size();
        if (!read_some(timeout_ms)) return 0;
        while (read_some(quiet_ms)) {
        }
        return output_.size() - before;
    }

    // Reads whatever comes for `ms`, however it comes.
    void pause(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            const int left =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
            if (ended_)
                ::poll(nullptr, 0, left);
            else
                read_some(left);
        }
    }

    // Reads until the program has ended (or `timeout_ms` passed); its exit
    // status, or -1.
    int wait_exit(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                while (read_some(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= deadline) return -1;
            read_some(10);
        }
    }

    // One line of /proc/<pid>/status, in kB.
    long status_kib(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
        return -1;
    }

  private:
    bool read_some(int timeout_ms) {
        if (ended_) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        if (ready <= 0) return false;
        char buffer[8192];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return true;
            ended_ = true;  // EIO: the program has closed the terminal
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        last_byte_ = Clock::now();
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    bool ended_ = false;
    std::string output_;
    Clock::time_point started_;
    Clock::time_point last_byte_;
};

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'e') {
            out += '\x1b';
        } else if (c == 'x') {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7') {
            std::size_t n = 0;
            out += static_cast<char>(std::stoi(text.substr(i, 3), &n, 8));
            i += n - 1;
        } else {
            out += c;
        }
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: fernapp_pty_probe run [--type N] [--end KEYS]... [--end-pause MS] [--quiet MS] "
        "[--timeout MS] [--dump FILE] -- PROGRAM ARGS...\n"
        "       fernapp_pty_probe startup [--reps N] [--quiet MS] -- A ARGS... --vs B "
        "ARGS...\n");
    return 2;
}

int run(int argc, char** argv) {
    int typed = 0, quiet = 30, timeout = 5000, end_pause = 0;
    std::vector<std::string> end_keys;
    std::string dump;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--type")
            typed = std::atoi(argv[++i]);
        else if (option == "--end")
            end_keys.push_back(unescape(argv[++i]));
        else if (option == "--end-pause")
            end_pause = std::atoi(argv[++i]);
        else if (option == "--quiet")
            quiet = std::atoi(argv[++i]);
        else if (option == "--timeout")
            timeout = std::atoi(argv[++i]);
        else if (option == "--dump")
            dump = argv[++i];
        else
            return usage();
    }
    if (i + 1 >= argc) return usage();
    const std::vector<std::string> command(argv + i + 1, argv + argc);

    Pty pty(command);
    const std::size_t first = pty.settle(timeout, quiet);
    Terminal terminal;
    terminal.feed(pty.output());
    std::printf("first_screen_ms %.2f\n", ms_between(pty.started(), pty.last_byte()));
    std::printf("first_screen_bytes %zu\n", first);
    std::printf("first_screen_minimum_bytes %ld\n", terminal.minimum_bytes());
    for (const auto& [what, n] : terminal.tally())
        std::printf("first_screen_part %ld %s\n", n, what.c_str());
    for (int r = 0; r < rows; ++r)
        std::printf("first_screen_row %2d|%s\n", r + 1, terminal.row_text(r).c_str());

    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::size_t typed_bytes = 0;
    int silent = 0;
    for (int k = 0; k < typed; ++k) {
        pty.send(std::string(1, letters[k % 26]));
        const std::size_t n = pty.settle(timeout, quiet);
        if (n == 0) ++silent;
        typed_bytes += n;
    }
    std::printf("typed_characters %d\n", typed);
    std::printf("typed_bytes %zu\n", typed_bytes);
    if (typed > 0)
        std::printf("bytes_per_character %.3f\n", static_cast<double>(typed_bytes) / typed);
    if (silent > 0) std::printf("characters_without_echo %d\n", silent);
    if (typed > 0) {
        const std::string& all = pty.output();
        std::string tail = all.substr(all.size() - std::min<std::size_t>(typed_bytes, 200));
        std::string shown;
        for (char c : tail) {
            if (c == '\x1b')
                shown += "\\e";
            else if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
                shown += hex;
            } else
                shown += c;
        }
        std::printf("typed_output_tail %s\n", shown.c_str());
    }

    for (std::size_t k = 0; k + 1 < end_keys.size(); ++k) {
        if (k > 0) pty.pause(end_pause);
        pty.send(end_keys[k]);
        pty.settle(timeout, quiet);
    }
    std::printf("peak_kib %ld\n", pty.status_kib("VmHWM"));
    std::printf("rss_kib %ld\n", pty.status_kib("VmRSS"));
    if (!end_keys.empty()) {
        if (end_keys.size() > 1) pty.pause(end_pause);
        pty.send(end_keys.back());
        std::printf("exit_status %d\n", pty.wait_exit(timeout * 4));
    }
    if (!dump.empty()) std::ofstream(dump, std::ios::binary) << pty.output();
    return 0;
}

int startup(int argc, char** argv) {
    int reps = 30, quiet = 30;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--reps")
            reps = std::atoi(argv[++i]);
        else if (option == "--quiet")
            quiet = std::atoi(argv[++i]);
        else
            return usage();
    }
    std::vector<std::string> a, b;
    bool second = false;
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--vs") == 0)
            second = true;
        else
            (second ? b : a).push_back(argv[i]);
    }
    if (a.empty() || b.empty()) return usage();
    std::vector<double> times_a, times_b;
    std::vector<double> bytes_a, bytes_b;
    auto once = [&](const std::vector<std::string>& command, std::vector<double>& times,
                    std::vector<double>& bytes) {
        Pty pty(command);
        if (pty.settle(5000, quiet) == 0) return;
        times.push_back(ms_between(pty.started(), pty.last_byte()));
        bytes.push_back(static_cast<double>(pty.output().size()));
    };
    for (int k = 0; k < reps; ++k) {
        // By turns, and each first every other time, so that both meet the
        // same state of the machine.
        if (k % 2 == 0) {
            once(a, times_a, bytes_a);
            once(b, times_b, bytes_b);
        } else {
            once(b, times_b, bytes_b);
            once(a, times_a, bytes_a);
        }
    }
    std::printf("a_runs %zu\n", times_a.size());
    std::printf("b_runs %zu\n", times_b.size());
    std::printf("a_median_ms %.3f\n", median(times_a));
    std::printf("b_median_ms %.3f\n", median(times_b));
    for (const auto& [name, times] : {std::pair{"a", &times_a}, std::pair{"b", &times_b}}) {
        if (times->empty()) continue;
        const auto [least, most] = std::minmax_element(times->begin(), times->end());
        std::printf("%s_min_ms %.3f\n", name, *least);
        std::printf("%s_max_ms %.3f\n", name, *most);
    }
    std::printf("a_median_bytes %.0f\n", median(bytes_a));
    std::printf("b_median_bytes %.0f\n", median(bytes_b));
    if (!times_b.empty() && median(times_b) > 0)
        std::printf("ratio %.3f\n", median(times_a) / median(times_b));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "run") return run(argc, argv);
    if (mode == "startup") return startup(argc, argv);
    return usage();
}
