#include "delivery/sendmail.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "delivery/delivery_error.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

// The child's side after fork: only async-signal-safe calls until execv.
[[noreturn]] void exec_sendmail(const std::string& program, int input, int report) {
    // Descriptors of the child's own, given to dup2 and execv: no holder.
    const int nowhere = ::open("/dev/null", O_RDWR);
    if (input < 0 || nowhere < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(nowhere, STDOUT_FILENO) < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    }
    // No other descriptor of this program reaches sendmail (best effort: an
    // older kernel lacks the call, and the descriptors are close-on-exec anyway).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Signals that this program ignores or holds back are the child's own again.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-t"),
                          const_cast<char*>("-oi"), nullptr};
    ::execv(program.c_str(), argv);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Writes the message to the child; a child that stops reading ends the
// writing, never this program (no SIGPIPE on a socket with MSG_NOSIGNAL).
bool write_message(int fd, std::string_view message) {
    while (!message.empty()) {
        const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        message.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The errno that the child reported before exiting, or 0 once execv worked
// (the close-on-exec report pipe then reads as ended).
int exec_error(int report) {
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(report, &error, sizeof error);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof error) ? error : 0;
    }
}

SendmailOutcome wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return SendmailOutcome{false, 0};
    if (WIFEXITED(status)) return SendmailOutcome{true, WEXITSTATUS(status)};
    return SendmailOutcome{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

std::string sendmail_failure(const SendmailOutcome& outcome, bool took_whole_message) {
    if (!outcome.exited) return "sendmail was ended by signal " + std::to_string(outcome.status);
    if (outcome.status != 0) return "sendmail exited with status " + std::to_string(outcome.status);
    if (!took_whole_message) return "sendmail did not read the whole message";
    return "";
}

void send_with_sendmail(const std::string& program, std::string_view message) {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        throw system_error(program, errno);
    UniqueFd ours(channel[0]);
    UniqueFd theirs(channel[1]);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw system_error(program, errno);
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);
    const pid_t pid = ::fork();
    if (pid == 0) exec_sendmail(program, theirs.get(), report_write.get());
    const int fork_error = errno;
    theirs.reset();
    report_write.reset();
    if (pid < 0) throw system_error(program, fork_error);
    const int error = exec_error(report_read.get());
    report_read.reset();
    const bool whole = error == 0 && write_message(ours.get(), message);
    ::shutdown(ours.get(), SHUT_WR);
    ours.reset();
    const SendmailOutcome outcome = wait_for(pid);
    if (error != 0) throw system_error(program, error);
    const std::string failure = sendmail_failure(outcome, whole);
    if (!failure.empty()) throw DeliveryError{failure};
}

}  // namespace fernapp
