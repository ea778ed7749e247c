#include "webserver/hosted_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

extern char** environ;

namespace fernapp::web {

namespace {

// A pipe whose ends lie above the standard descriptors and descriptor 3, so
// that putting them in place in the child never meets one of them already
// there (dup2 onto itself would keep close-on-exec).
void make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    for (int& end : ends) {
        if (end > landed_report_fd) continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, landed_report_fd + 1);
        const int error = errno;
        ::close(end);
        end = moved;
        if (moved < 0) {
            ::close(ends[0] >= 0 ? ends[0] : ends[1]);
            throw std::system_error(error, std::generic_category(), "fcntl");
        }
    }
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
}

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

void close_from_on_spawn(posix_spawn_file_actions_t* actions, int lowest) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // glibc's own: close_range in the child, a loop where the kernel lacks it.
    ::posix_spawn_file_actions_addclosefrom_np(actions, lowest);
#else
    // Those without close-on-exec close on exec already; the rest are named.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || fd < lowest || fd == own)
                continue;
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
                ::posix_spawn_file_actions_addclose(actions, fd);
        }
        ::closedir(dir);
    }
#endif
}

HostedCommand::HostedCommand(std::string program, std::string spool, std::optional<gid_t> group)
    : program_(std::move(program)), spool_(std::move(spool)) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        if (name == landed_fd_variable || name == file_group_variable) continue;
        if (name == "PATH" || name.substr(0, 8) == "FERNAPP_") environment_.emplace_back(text);
    }
    environment_.push_back(std::string(landed_fd_variable) + "=" +
                           std::to_string(landed_report_fd));
    if (group)
        environment_.push_back(std::string(file_group_variable) + "=" + std::to_string(*group));
}

HostedPipes HostedCommand::make_pipes() {
    HostedPipes pipes;
    make_pipe(pipes.child_keys, pipes.keys);
    make_pipe(pipes.screens, pipes.child_screens);
    make_pipe(pipes.reports, pipes.child_reports);
    return pipes;
}

HostedProcess HostedCommand::start(HostedPipes pipes) const {
    HostedProcess process;
    process.keys = std::move(pipes.keys);
    process.screens = std::move(pipes.screens);
    process.reports = std::move(pipes.reports);

    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions_, pipes.child_keys.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions_, pipes.child_screens.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions_, pipes.child_reports.get(),
                                       landed_report_fd);
    // Its own three and the report's pipe; nothing else of the server's.
    close_from_on_spawn(&setup.actions_, landed_report_fd + 1);
    sigset_t every;
    sigfillset(&every);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&setup.attributes_, &every);
    ::posix_spawnattr_setsigmask(&setup.attributes_, &none);
    ::posix_spawnattr_setpgroup(&setup.attributes_, 0);
    ::posix_spawnattr_setflags(
        &setup.attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv{const_cast<char*>(program_.c_str()), const_cast<char*>("--hosted"),
                            const_cast<char*>(spool_.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : environment_) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const int error = ::posix_spawn(&process.pid, program_.c_str(), &setup.actions_,
                                    &setup.attributes_, argv.data(), envp.data());
    if (error != 0) throw std::system_error(error, std::generic_category(), program_);
    return process;
}

}  // namespace fernapp::web
