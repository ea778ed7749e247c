// The guard every test runs under (tests/programs/test_guard_main.cpp): what
// a test starts, even a daemon that left its parent for a session of its
// own, ends with it; a test that runs past its time is ended, and so is all
// it started.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

using fernapp::test::read_file;
using fernapp::test::run_shell;
using fernapp::test::ScratchDir;
using fernapp::test::ShellResult;

bool running(pid_t pid) {
    // A zombie has ended too: only a live process has a state other than Z.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

// Runs, under the guard with `seconds`, a test (a script in `dir`) that
// starts a daemon in a session of its own, as tmux's server and binkd do,
// its pid in daemon.pid, then does `then`.
ShellResult guard_a_test(const ScratchDir& dir, int seconds, const std::string& then) {
    dir.write("test.sh",
              "setsid sh -c 'echo $$ >daemon.pid; exec sleep 600' </dev/null >/dev/null 2>&1 &\n"
              "while [ ! -s daemon.pid ]; do sleep 0.05; done\n" +
                  then + "\n");
    return run_shell("cd '" + dir.path().string() + "' && " + FERNAPP_TEST_GUARD_BINARY + " " +
                     std::to_string(seconds) + " sh test.sh");
}

pid_t pid_in(const ScratchDir& dir, const std::string& name) {
    return static_cast<pid_t>(std::stol(dir.read(name)));
}

TEST(TestGuard, EndsTheDaemonATestLeftAndKeepsTheTestsStatus) {
    ScratchDir dir;
    const ShellResult r = guard_a_test(dir, 60, "exit 3");
    EXPECT_EQ(r.status, 3) << r.err;
    ASSERT_FALSE(dir.read("daemon.pid").empty()) << r.err;
    EXPECT_FALSE(running(pid_in(dir, "daemon.pid")));
    EXPECT_NE(r.err.find(" running, ended: sleep 600"), std::string::npos) << r.err;
}

TEST(TestGuard, EndsATestThatRunsPastItsTimeAndAllItStarted) {
    ScratchDir dir;
    const ShellResult r = guard_a_test(dir, 1, "sleep 600 & echo $! >child.pid; sleep 600");
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("ran past 1 s: ended"), std::string::npos) << r.err;
    ASSERT_FALSE(dir.read("daemon.pid").empty()) << r.err;
    EXPECT_FALSE(running(pid_in(dir, "daemon.pid")));
    // The test's own children are gone too.
    ASSERT_FALSE(dir.read("child.pid").empty()) << r.err;
    EXPECT_FALSE(running(pid_in(dir, "child.pid")));
}

}  // namespace
}  // namespace fernapp
