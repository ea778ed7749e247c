// The example units that run the take-in from a timer: systemd-analyze
// verifies them as they stand, with the built program in place of the
// installed one and the manual page they name where man finds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using fernapp::test::read_file;
using fernapp::test::run_shell;
using fernapp::test::ScratchDir;
using fernapp::test::ShellResult;

const fs::path examples = fs::path(FERNAPP_SOURCE_DIR) / "packaging/examples";

TEST(TakeInUnits, VerifyAndRunTheTakeInEveryFewMinutes) {
    if (!fernapp::test::have_program("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed: run scripts/setup.sh --test";
    const std::string service = read_file(examples / "fernapp-take-in.service");
    const std::string timer = read_file(examples / "fernapp-take-in.timer");
    ASSERT_FALSE(service.empty());
    ASSERT_FALSE(timer.empty());
    EXPECT_NE(service.find("\nExecStart=/usr/bin/fernapp --take-in "), std::string::npos);
    EXPECT_NE(service.find("\nType=oneshot\n"), std::string::npos);
    EXPECT_NE(timer.find("\nOnUnitActiveSec=5min\n"), std::string::npos);

    ScratchDir dir;
    fs::create_directories(dir / "man/man1");
    fs::copy_file(fs::path(FERNAPP_SOURCE_DIR) / "docs/fernapp.1", dir / "man/man1/fernapp.1");
    dir.write("fernapp-take-in.service",
              std::regex_replace(service, std::regex("\nExecStart=/usr/bin/fernapp "),
                                 std::string("\nExecStart=") + FERNAPP_BINARY + " "));
    dir.write("fernapp-take-in.timer", timer);
    const ShellResult v =
        run_shell("MANPATH='" + (dir / "man").string() + "' systemd-analyze verify '" +
                  (dir / "fernapp-take-in.service").string() + "' '" +
                  (dir / "fernapp-take-in.timer").string() + "'");
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.err, "") << "systemd-analyze has something to say about the units";
}

}  // namespace
}  // namespace fernapp
