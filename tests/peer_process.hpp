// Real peers for the delivery tests: daemons that a test starts and stops by
// their pid, programs run to their end under a deadline, free loopback ports,
// and polling with generous deadlines instead of fixed sleeps.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fernapp::test {

using namespace std::chrono_literals;

// Polls `done` until it holds or `timeout` has passed.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A loopback port that nothing listens on right now: the kernel picks it.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Whether something accepts connections on the loopback port.
inline bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Starts `argv` with its output and errors in `log`; `in_child` runs first.
// It leads a process group of its own, so that what it forks (binkd's
// sessions) ends with it.
inline pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::function<void()>& in_child = {}) {
    const pid_t pid = ::fork();
    if (pid > 0) ::setpgid(pid, pid);
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (in_child) in_child();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Waits for `pid` until `timeout`; its exit status, or nothing if it still runs.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return done != 0;
        },
        timeout);
    return result;
}

// Runs a program to its end; one that overruns the deadline is stopped by
// its pid. The exit status, or nothing after an overrun.
inline std::optional<int> run_to_end(const std::vector<std::string>& argv,
                                     const std::filesystem::path& log,
                                     std::chrono::milliseconds deadline) {
    const pid_t pid = spawn(argv, log);
    if (const auto status = wait_for_exit(pid, deadline)) return status;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// A daemon in the foreground, stopped by its pid when the test ends.
class Daemon {
  public:
    Daemon(const std::vector<std::string>& argv, const std::filesystem::path& log,
           const std::function<void()>& in_child = {})
        : pid_(spawn(argv, log, in_child)), group_(pid_) {}
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it still runs (it has not ended on its own).
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    void stop() {
        if (running()) {
            ::kill(pid_, SIGTERM);
            if (!wait_for_exit(pid_, 10s)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        // What it forked (its sessions) and left behind, once.
        if (group_ > 0) ::kill(-group_, SIGKILL);
        group_ = -1;
    }

  private:
    pid_t pid_;
    pid_t group_;  // its process group, led by it
};

}  // namespace fernapp::test
