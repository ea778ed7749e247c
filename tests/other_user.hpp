// The tests that run a program of the build as another user (nobody, an
// applicant, ftn): as root they first ask whether that user can reach the
// program at all. A build beneath a directory closed to others (root's home,
// a `mktemp -d`, both 0700) cannot be, and such a test then skips with one
// line that says why and what to do, rather than fail with a bare
// "Permission denied".
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fernapp::test {

// Whether `uid` in `gid` may run `program`: a child takes their identity
// and asks. Anyone but root runs the tests as themselves, and may.
inline bool user_can_run(uid_t uid, gid_t gid, const std::string& program) {
    if (::geteuid() != 0) return true;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(::access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The line a test skips with when `user` cannot reach `program`.
inline std::string unreachable_by(const std::string& user, const std::string& program) {
    return "user " + user + " cannot reach " + program +
           " (a directory above it is closed to others, as root's home or a mktemp -d is): "
           "build in a directory others can enter (e.g. a clone under /srv or /tmp), or "
           "chmod o+x each directory above the tree";
}

// `path` given to `uid` and `gid` with `mode`.
inline void own(const std::filesystem::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// In a child before exec: become `uid` in `gid`, with `also` beside it.
inline void become(uid_t uid, gid_t gid, gid_t also) {
    if (::setgroups(1, &also) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(99);
}

}  // namespace fernapp::test

// Skips the test when `user` (`uid`, `gid`) cannot run the build's fernapp.
#define FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD(user, uid, gid)                       \
    do {                                                                             \
        if (!::fernapp::test::user_can_run((uid), (gid), FERNAPP_BINARY))            \
            GTEST_SKIP() << ::fernapp::test::unreachable_by((user), FERNAPP_BINARY); \
    } while (false)
