// Runs the real program in stream mode for whole-run tests: a scratch
// directory, keys from a string, the screens it writes and its exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fernapp::test {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fernapp-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    // The names in the directory, hidden ones included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        return out;
    }

  private:
    std::filesystem::path path_;
};

struct ShellResult {
    int status = -1;  // 128 + N after signal N
    std::string out;
    std::string err;
};

// Runs a line of the shell, its output and its errors caught apart.
inline ShellResult run_shell(const std::string& line) {
    ScratchDir dir;
    const std::string command = "(" + line + ") >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "' </dev/null";
    const int status = std::system(command.c_str());
    ShellResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = dir.read("out");
    result.err = dir.read("err");
    return result;
}

// Whether a program is on the PATH.
inline bool have_program(const std::string& program) {
    return run_shell("command -v " + program).status == 0;
}

struct StreamRun {
    int exit_code = -1;  // 128 + N after signal N
    int signal = 0;      // the signal that ended the program, if one did
    std::string output;
    // The screens as written, each without its form-feed line.
    std::vector<std::string> screens() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const std::size_t ff = output.find("\n\f\n", start);
            if (ff == std::string::npos) break;
            out.push_back(output.substr(start, ff + 1 - start));
            start = ff + 3;
        }
        return out;
    }
    const std::string last_screen() const {
        auto all = screens();
        return all.empty() ? std::string() : all.back();
    }
};

// Runs the program in `dir` with `keys` as its standard input. `in_child`
// runs in the child before the program starts (limits, environment).
inline StreamRun run_stream(const std::filesystem::path& dir, const std::string& keys,
                            const std::function<void()>& in_child = {}) {
    // Keys come from a file; the screens go through a pipe, so that a file-size
    // limit set for the program does not cut them short.
    const std::filesystem::path input = dir / ".keys";
    std::ofstream(input, std::ios::binary) << keys;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int in = ::open(input.c_str(), O_RDONLY);
        ::unlink(input.c_str());
        ::dup2(in, 0);
        ::dup2(pipe_fds[1], 1);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        if (in_child) in_child();
        ::execl(FERNAPP_BINARY, "fernapp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    StreamRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Keys for one answer per line, each ended by Enter.
inline std::string lines(const std::vector<std::string>& answers) {
    std::string keys;
    for (const auto& a : answers) keys += a + "\n";
    return keys;
}

}  // namespace fernapp::test
