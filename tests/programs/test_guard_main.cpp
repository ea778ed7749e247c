// fernapp_test_guard SECONDS PROGRAM [ARGUMENT...]
//
// Runs one test so that it leaves no process behind, whether it passes,
// fails or hangs. CTest starts every test through it. The guard becomes the
// subreaper of what the test starts: a daemon that leaves its parent (a tmux
// server, binkd, nginx, chromium) is handed to the guard, not to init. The
// test runs in a process group of its own. After SECONDS (a little under
// the test's CTest timeout, since CTest ends only the process it started)
// the guard ends the test; and once the test has ended, however it ended,
// the guard ends everything still running that the test started: first with
// SIGTERM, after a grace with SIGKILL, naming each on standard error. The
// exit status is the test's, or 124 when the guard ended it.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

volatile sig_atomic_t stop_signal = 0;

void on_stop(int signal) {
    stop_signal = signal;
}

// The processes whose parent is this guard.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + name + "/stat");
        const std::string text{std::istreambuf_iterator<char>(stat), {}};
        // pid (comm) state ppid ...: comm may hold blanks and parentheses.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 > text.size()) continue;
        const std::size_t ppid_at = text.find(' ', close + 2);
        if (ppid_at == std::string::npos) continue;
        const std::size_t ppid_end = text.find(' ', ppid_at + 1);
        if (text.substr(ppid_at + 1, ppid_end - ppid_at - 1) == self)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    return found;
}

std::string command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    for (char& c : text)
        if (c == '\0') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Reaps whatever has ended; false once no child is left at all.
bool reap() {
    for (;;) {
        const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
        if (done > 0) continue;
        return !(done < 0 && errno == ECHILD);
    }
}

// Ends everything the test left: what has not gone by itself within a
// moment gets SIGTERM, then SIGKILL after a grace. Each orphan of the tree
// comes to the guard, so the children are read again until none is left.
void end_what_is_left(const char* test) {
    const auto quiet_until = Clock::now() + 1s;
    while (reap() && Clock::now() < quiet_until) std::this_thread::sleep_for(20ms);
    const auto kill_after = Clock::now() + 5s;
    const auto give_up = kill_after + 10s;
    std::vector<pid_t> told;
    while (reap() && Clock::now() < give_up) {
        const bool hard = Clock::now() >= kill_after;
        for (const pid_t pid : children()) {
            bool known = false;
            for (const pid_t t : told) known = known || t == pid;
            if (!known) {
                std::fprintf(stderr, "fernapp_test_guard: %s left %d running, ended: %s\n", test,
                             static_cast<int>(pid), command_line(pid).c_str());
                told.push_back(pid);
                ::kill(pid, SIGTERM);
                ::kill(pid, SIGCONT);
            } else if (hard) {
                ::kill(pid, SIGKILL);
            }
        }
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fernapp_test_guard SECONDS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const long seconds = std::strtol(argv[1], nullptr, 10);
    if (seconds <= 0) {
        std::fprintf(stderr, "fernapp_test_guard: SECONDS must be a positive number\n");
        return 2;
    }
    const char* test = argv[2];
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &stop, nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fernapp_test_guard: fork");
        return 2;
    }
    if (child == 0) {
        ::setpgid(0, 0);
        struct sigaction usual {};
        usual.sa_handler = SIG_DFL;
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &usual, nullptr);
        ::execvp(argv[2], argv + 2);
        std::perror("fernapp_test_guard: exec");
        ::_exit(127);
    }
    ::setpgid(child, child);

    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    int result = -1;
    while (result < 0) {
        // The test's end, or an orphan handed to the guard that has ended.
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (done > 0) {
            continue;
        } else if (stop_signal != 0 || Clock::now() >= deadline) {
            if (stop_signal == 0)
                std::fprintf(stderr, "fernapp_test_guard: %s ran past %ld s: ended\n", test,
                             seconds);
            ::kill(-child, SIGTERM);
            const auto grace = Clock::now() + 5s;
            while (::waitpid(child, &status, WNOHANG) == 0 && Clock::now() < grace)
                std::this_thread::sleep_for(20ms);
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            result = stop_signal != 0 ? 128 + stop_signal : 124;
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
    // The rest of the test's own group first, then every orphan.
    ::kill(-child, SIGTERM);
    end_what_is_left(test);
    return result;
}
