// Runs fernapp in a real terminal: a detached tmux server of its own, one
// 80x25 pane, the program started in a fresh directory. Keys go in through
// send-keys; what the terminal shows comes back through capture-pane and
// display-message. Everything is polled with a bounded timeout.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/screen_sequences.hpp"

extern char** environ;

namespace fernapp::test {

// A program in a process group of its own: the pane starts the test binary
// itself with this variable naming the program. Before main runs, the binary
// takes a new process group, makes it the terminal's foreground group, as an
// interactive shell with job control does, and becomes the program; no test
// runs in it.
inline constexpr const char* own_group_variable = "FERNAPP_TEST_OWN_GROUP";

inline const bool own_group_launcher = [] {
    const char* program = std::getenv(own_group_variable);
    if (program == nullptr) return false;
    const std::string path = program;
    ::unsetenv(own_group_variable);
    // Taking the terminal from a background group would stop us.
    ::signal(SIGTTOU, SIG_IGN);
    if (::setpgid(0, 0) != 0 || ::tcsetpgrp(STDIN_FILENO, ::getpgrp()) != 0) ::_exit(126);
    ::signal(SIGTTOU, SIG_DFL);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}();

// The ANSI colours the program's DOS colours come out as on xterm-256color.
namespace xterm_colours {
constexpr int ansi_black = 0;
constexpr int ansi_blue = 4;         // DOS 1
constexpr int ansi_light_blue = 12;  // DOS 9
constexpr int ansi_light_cyan = 14;  // DOS 11
constexpr int ansi_yellow = 11;      // DOS 14
}  // namespace xterm_colours

struct CommandResult {
    int status = -1;  // the exit status, -1 when it did not run or was killed
    std::string out;  // standard output
};

// Runs argv without a shell; standard input and error go to /dev/null.
inline CommandResult run_command(const std::vector<std::string>& argv) {
    CommandResult result;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (spawned != 0) return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// One cell as capture-pane -e shows it. Colours: -1 the terminal's default,
// 0-15 the ANSI colours (8-15 the bright ones, from SGR 90-97 / 100-107),
// 16-255 the 256-colour palette.
struct StyledCell {
    std::string glyph = " ";
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool written = false;  // false for cells the capture left out (trailing blanks)
};

using StyledRows = std::vector<std::vector<StyledCell>>;

// Turns capture-pane -p -e output into rows of cells. The SGR state carries
// over from one row to the next, as tmux writes it.
inline StyledRows parse_styled_capture(const std::string& text) {
    StyledRows rows;
    for (const auto& captured : screen_text::read_capture(text)) {
        auto& row = rows.emplace_back();
        for (const screen_text::CaptureCell& c : captured)
            row.push_back({c.glyph, c.pen.fg, c.pen.bg, c.pen.bold, c.pen.blink, true});
    }
    return rows;
}

struct TmuxOptions {
    // The program in a process group of its own, in the foreground of the
    // terminal. In the shell's group, which has no parent in the session,
    // the kernel drops a stop signal instead of stopping the program.
    bool own_process_group = false;
    // The program's terminal type, and further VAR=value settings for it
    // (LANG, LC_ALL, ...), which override the defaults.
    std::string term = "xterm-256color";
    std::vector<std::string> environment;
};

class TmuxSession {
  public:
    static constexpr int width = 80;
    static constexpr int height = 25;
    static constexpr std::chrono::milliseconds default_timeout{10000};
    // Written by the pane's shell after the program, at the cursor it left.
    static constexpr const char* end_marker = "#ENDED#";

    static bool available() {
        static const bool found = run_command({"tmux", "-V"}).status == 0;
        return found;
    }

    explicit TmuxSession(std::string program = FERNAPP_BINARY, TmuxOptions options = {}) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "fernapp-tmux-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directory(work_);
        static int sessions = 0;
        socket_ = "fernapp-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions) +
                  "-" + root_.filename().string().substr(13);
        // The program runs in `work`; the shell around it keeps the exit
        // status and the terminal settings it left behind in the directory
        // above, then marks the end on the screen and stays, so that the
        // last screen can still be looked at. The completion screen's
        // settings are the built-in ones, whatever the tests' environment.
        const std::string script =
            "cd \"$2\" || exit 1; r=$1; shift 2; \"$@\"; s=$?; stty -a > \"$r/stty\" 2>&1; "
            "printf '%s' '" +
            std::string(end_marker) +
            "'; echo \"$s\" > \"$r/exit.tmp\" && mv \"$r/exit.tmp\" \"$r/exit\"; "
            "exec sleep 3600";
        program_ = program;
        std::vector<std::string> command{program};
        if (options.own_process_group) {
            (void)own_group_launcher;
            command = {"env", std::string(own_group_variable) + "=" + program, self_path()};
        }
        std::vector<std::string> args{
            "new-session", "-d", "-s", "fernapp", "-x", std::to_string(width), "-y",
            std::to_string(height), "--", "env", "-u", "TMUX", "-u", "LC_ALL", "-u", "LC_CTYPE",
            "-u", "LC_MESSAGES", "-u", "COLUMNS", "-u", "LINES", "-u", "FERNAPP_TEMP_NODE", "-u",
            "FERNAPP_RC_NODE", "-u", "FERNAPP_FORWARD_NODE", "-u", "FERNAPP_COORDINATOR_EMAIL",
            "-u", "FERNAPP_OUTBOUND", "-u", "FERNAPP_OUTBOUND_ZONE", "-u", "FERNAPP_SEND_TO", "-u",
            "FERNAPP_SENDMAIL", "TERM=" + options.term, "LANG=C.UTF-8",
            // No sound card: a refused phone number
            // must not play through the speakers.
            "ALSA_CONFIG_PATH=/dev/null"};
        args.insert(args.end(), options.environment.begin(), options.environment.end());
        args.insert(args.end(), {"sh", "-c", script, "sh", root_.string(), work_.string()});
        args.insert(args.end(), command.begin(), command.end());
        started_ = tmux(args).status == 0;
        if (started_) socket_path_ = format("#{socket_path}");
    }

    ~TmuxSession() {
        if (!socket_.empty()) tmux({"kill-server"});
        std::error_code ignored;
        if (!socket_path_.empty()) std::filesystem::remove(socket_path_, ignored);
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    // The program's working directory.
    const std::filesystem::path& directory() const { return work_; }

    // Keys by tmux's names: "Enter", "Home", "BSpace", "DC", "C-c", ...
    void send_keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "fernapp"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }
    // Text typed as it is, character by character.
    void type(const std::string& text) { tmux({"send-keys", "-t", "fernapp", "-l", "--", text}); }

    // The 25 rows as shown, trailing blanks removed.
    std::vector<std::string> rows() {
        std::vector<std::string> result;
        std::istringstream lines(tmux({"capture-pane", "-p", "-t", "fernapp"}).out);
        std::string line;
        while (std::getline(lines, line)) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            result.push_back(line);
        }
        result.resize(height);
        return result;
    }
    // One row, counted from 1.
    std::string row(int number) { return rows()[static_cast<std::size_t>(number - 1)]; }
    // The text of a row from a column on (both from 1).
    std::string row_from(int number, int column) {
        const std::string text = row(number);
        return text.size() < static_cast<std::size_t>(column) ? std::string()
                                                              : text.substr(column - 1);
    }

    // capture-pane -p -e: the rows with their SGR sequences.
    std::string capture_escaped() {
        return tmux({"capture-pane", "-p", "-e", "-t", "fernapp"}).out;
    }
    StyledRows styled_rows() { return parse_styled_capture(capture_escaped()); }
    // One cell, row and column counted from 1; a blank default cell where the
    // capture holds none.
    static StyledCell cell(const StyledRows& rows, int row, int column) {
        if (row < 1 || static_cast<std::size_t>(row) > rows.size()) return {};
        const auto& cells = rows[static_cast<std::size_t>(row - 1)];
        if (column < 1 || static_cast<std::size_t>(column) > cells.size()) return {};
        return cells[static_cast<std::size_t>(column - 1)];
    }

    // A tmux format for the pane, such as "#{cursor_flag}".
    std::string format(const std::string& f) {
        std::string out = tmux({"display-message", "-p", "-t", "fernapp", f}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // tmux's cursor position, counted from 0: {x, y}.
    std::pair<int, int> cursor() {
        std::istringstream in(format("#{cursor_x} #{cursor_y}"));
        int x = -1, y = -1;
        in >> x >> y;
        return {x, y};
    }

    bool wait_for(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = default_timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Until some row holds `text`.
    bool wait_for_text(const std::string& text,
                       std::chrono::milliseconds timeout = default_timeout) {
        return wait_for(
            [&] {
                for (const std::string& r : rows())
                    if (r.find(text) != std::string::npos) return true;
                return false;
            },
            timeout);
    }
    // Until row `number` reads `text` exactly (trailing blanks aside).
    bool wait_for_row(int number, const std::string& text,
                      std::chrono::milliseconds timeout = default_timeout) {
        return wait_for([&] { return row(number) == text; }, timeout);
    }
    // Until tmux's cursor (counted from 0) stands at x, y.
    bool wait_for_cursor(int x, int y, std::chrono::milliseconds timeout = default_timeout) {
        return wait_for([&] { return cursor() == std::pair{x, y}; }, timeout);
    }

    bool exited() { return std::filesystem::exists(root_ / "exit"); }
    // The program's exit status once it has ended and the shell's end marker
    // is on the screen; nothing if it is still running after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = default_timeout) {
        if (!wait_for([&] { return exited(); }, timeout)) return std::nullopt;
        std::ifstream in(root_ / "exit");
        int status = -1;
        in >> status;
        wait_for_text(end_marker, timeout);
        return status;
    }
    // `stty -a` as run on the pane's terminal right after the program ended.
    std::string stty_after_exit() {
        std::ifstream in(root_ / "stty");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The settings words of `stty -a` output ("icanon", "-echo", ...).
    static bool stty_has(const std::string& stty, const std::string& word) {
        std::istringstream in(stty);
        for (std::string w; in >> w;) {
            while (!w.empty() && w.back() == ';') w.pop_back();
            if (w == word) return true;
        }
        return false;
    }

    // The shell that runs in the pane; the program is its child.
    pid_t pane_pid() { return static_cast<pid_t>(std::atol(format("#{pane_pid}").c_str())); }
    // The program's process id, once it runs (the launcher of a program in a
    // group of its own has become the program by then); 0 if it never does.
    pid_t program_pid(std::chrono::milliseconds timeout = default_timeout) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path program = fs::canonical(program_, ec);
        pid_t found = 0;
        const pid_t shell = pane_pid();
        wait_for(
            [&] {
                std::ifstream children("/proc/" + std::to_string(shell) + "/task/" +
                                       std::to_string(shell) + "/children");
                for (long child; children >> child;) {
                    std::error_code unreadable;
                    const fs::path exe =
                        fs::read_symlink("/proc/" + std::to_string(child) + "/exe", unreadable);
                    // The program makes itself undumpable, which hides its exe
                    // from other users; its name then has to do.
                    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
                    std::string name;
                    std::getline(comm, name);
                    if (unreadable ? name == program.filename().string().substr(0, 15)
                                   : exe == program) {
                        found = static_cast<pid_t>(child);
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }
    // The state letter of /proc/<pid>/stat: R, S, T (stopped), Z, ...; '?'
    // when the process is gone.
    static char process_state(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t paren = text.rfind(')');
        return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
    }

    // The pane's terminal device, and its modes as a process outside the
    // program sees them.
    std::string pane_tty() { return format("#{pane_tty}"); }
    std::optional<termios> terminal_modes() {
        const int fd = ::open(pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        termios modes{};
        const bool got = ::tcgetattr(fd, &modes) == 0;
        ::close(fd);
        return got ? std::optional<termios>(modes) : std::nullopt;
    }
    // Bytes written to the pane's terminal as output, as any other program
    // sharing it could write them.
    bool write_to_terminal(const std::string& bytes) {
        const int fd = ::open(pane_tty().c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0) return false;
        const bool done =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return done;
    }
    // A new size for the window, and so for the pane and its terminal.
    bool resize(int columns, int rows) {
        return tmux({"resize-window", "-t", "fernapp", "-x", std::to_string(columns), "-y",
                     std::to_string(rows)})
                   .status == 0;
    }

    // The screen with row numbers, for failure messages.
    std::string dump() {
        std::string out;
        const auto r = rows();
        for (std::size_t i = 0; i < r.size(); ++i)
            out.append(i < 9 ? " " : "")
                .append(std::to_string(i + 1))
                .append("|")
                .append(r[i])
                .append("\n");
        const auto [x, y] = cursor();
        out += "cursor x=" + std::to_string(x) + " y=" + std::to_string(y) + "\n";
        return out;
    }

  private:
    static std::string self_path() {
        std::error_code ignored;
        return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    }

    CommandResult tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return run_command(args);
    }

    std::filesystem::path root_;
    std::filesystem::path work_;
    std::string program_;
    std::string socket_;
    std::string socket_path_;
    bool started_ = false;
};

}  // namespace fernapp::test
