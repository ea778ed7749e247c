// A user's build and root's install, as on a machine where the user builds
// and installs with sudo: `make` as an unprivileged user, then `make install`
// and `make uninstall` as root, then the user's `make`, `make test` and
// `make install PREFIX=$HOME/.local`, all in a copy of the tree that the user
// owns. Root must leave nothing behind in it that the user cannot write.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using testing::run_shell;
using testing::ScratchDir;
using testing::ShellResult;

// A word for the shell, quoted whatever it holds.
std::string shell_word(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out.append(c == '\'' ? "'\\''" : std::string(1, c));
    return out.append("'");
}

std::string shell_word(const fs::path& path) {
    return shell_word(path.string());
}

TEST(InstallSequence, RootsInstallAndUninstallLeaveTheUsersBuildWorking) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act both as root and as a user";
    if (!testing::have_program("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "there is no user nobody";
    const std::string uid = std::to_string(user->pw_uid);
    const std::string gid = std::to_string(user->pw_gid);

    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const fs::path tree = dir / "tree";
    const fs::path home = dir / "home";
    const fs::path prefix = dir / "usr-local";
    fs::create_directories(tree);
    fs::create_directories(home);
    // The sources without any build directory or repository.
    const ShellResult copy = run_shell("tar -C " + shell_word(std::string(FERNAPP_SOURCE_DIR)) +
                                       " --exclude='./build*' --exclude=./.git -cf - . | tar -C " +
                                       shell_word(tree) + " -xf - && " + "chown -R " + uid + ":" +
                                       gid + " " + shell_word(tree) + " " + shell_word(home));
    ASSERT_EQ(copy.status, 0) << copy.err;

    auto as_user = [&](const std::string& command) {
        return run_shell("setpriv --reuid=" + uid + " --regid=" + gid +
                         " --clear-groups env HOME=" + shell_word(home) + " sh -c " +
                         shell_word("cd " + tree.string() + " && " + command));
    };
    auto as_root = [&](const std::string& command) {
        return run_shell("cd " + shell_word(tree) + " && " + command);
    };
    // Whatever in the tree the user does not own.
    auto not_the_users = [&] {
        return run_shell("find " + shell_word(tree) + " ! -user " + uid).out;
    };

    const ShellResult build = as_user("make");
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    ASSERT_TRUE(fs::exists(tree / "build/fernapp"));
    EXPECT_FALSE(fs::exists(tree / "build/fernapp_tests")) << "make builds the program alone";

    const ShellResult install = as_root("make install PREFIX=" + shell_word(prefix));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(fs::exists(prefix / "bin/fernapp"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/fernapp.1.gz"));
    EXPECT_EQ(not_the_users(), "");

    const ShellResult uninstall = as_root("make uninstall PREFIX=" + shell_word(prefix));
    ASSERT_EQ(uninstall.status, 0) << uninstall.out << uninstall.err;
    EXPECT_FALSE(fs::exists(prefix / "bin/fernapp"));
    EXPECT_FALSE(fs::exists(prefix / "share/doc/fernapp"));
    EXPECT_EQ(not_the_users(), "");

    const ShellResult again = as_user("touch app/options.cpp && make");
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // A few of the tests, so that the suite does not run itself.
    const ShellResult test = as_user("make test CTEST_ARGS='-R CommandLine'");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    const ShellResult own = as_user("make install PREFIX=\"$HOME/.local\"");
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    const ShellResult version = as_user(shell_word(home / ".local/bin/fernapp") + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("fernapp 1.1.0\n", 0), 0u) << version.out;
}

}  // namespace
}  // namespace fernapp
