// Installing the program: the install rules and the uninstall script of this
// build, staged under DESTDIR as `make install` and `make uninstall` run them,
// and the Debian package that `make package` builds, unpacked and run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

const std::string source_dir = FERNAPP_SOURCE_DIR;

using Command = testing::ShellResult;
using testing::run_shell;

// The installed files: `files`, and the README's pictures under `docdir`.
std::set<std::string> with_screens(const std::string& docdir, std::set<std::string> files) {
    for (const auto& e : fs::directory_iterator(source_dir + "/docs/screens"))
        if (e.path().extension() == ".svg")
            files.insert(docdir + "docs/screens/" + e.path().filename().string());
    return files;
}

bool have(const std::string& program) {
    return testing::have_program(program);
}

std::string quoted(const fs::path& path) {
    return std::string("'").append(path.string()).append("'");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The regular files under `root`, relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The installed program in stream mode, started in an empty directory: the
// board name prune leads to the pruner, whose file-name question then meets
// the end of the input.
void expect_pruner_at_end_of_input(const fs::path& program) {
    ScratchDir work;
    const Command c = run_shell("cd " + quoted(work.path()) +
                                " && printf 'prune\\n' | LC_ALL=C.UTF-8 " + quoted(program));
    EXPECT_EQ(c.status, 255) << c.out << c.err;
    EXPECT_NE(c.out.find("                   Fernwire application pruner\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("Input past end of file"), std::string::npos) << c.out;
}

TEST(Install, PutsTheFilesUnderPrefixAndDestdirAndUninstallTakesThemAway) {
    ScratchDir dir;
    const fs::path stage = dir / "stage";
    const fs::path prefix = stage / "opt/fern";
    const std::string env = "DESTDIR=" + quoted(stage) + " ";

    const Command install = run_shell(env + quoted(FERNAPP_CMAKE_COMMAND) + " --install " +
                                      quoted(FERNAPP_BUILD_DIR) + " --prefix /opt/fern");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(files_under(stage),
              with_screens("opt/fern/share/doc/fernapp/",
                           {"opt/fern/bin/fernapp", "opt/fern/share/doc/fernapp/README.md",
                            "opt/fern/share/man/man1/fernapp.1"}));
    EXPECT_EQ(mode_of(prefix / "bin/fernapp"), 0755u);
    EXPECT_EQ(mode_of(prefix / "share/man/man1/fernapp.1"), 0644u);
    EXPECT_EQ(read_file(prefix / "share/man/man1/fernapp.1"),
              read_file(source_dir + "/docs/fernapp.1"));
    EXPECT_EQ(read_file(prefix / "share/doc/fernapp/README.md"),
              read_file(source_dir + "/README.md"));
    expect_pruner_at_end_of_input(prefix / "bin/fernapp");

    // Another program's manual page in the same directory stays.
    dir.write("stage/opt/fern/share/man/man1/other.1", ".TH OTHER 1\n");
    const std::string uninstall = env + quoted(FERNAPP_CMAKE_COMMAND) +
                                  " -DCMAKE_INSTALL_PREFIX=/opt/fern -P " +
                                  quoted(fs::path(FERNAPP_BUILD_DIR) / "cmake_uninstall.cmake");
    const Command first = run_shell(uninstall);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(files_under(stage), (std::set<std::string>{"opt/fern/share/man/man1/other.1"}));
    EXPECT_FALSE(fs::exists(prefix / "share/doc/fernapp"));

    // Nothing left to remove is no failure.
    const Command again = run_shell(uninstall);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(files_under(stage), (std::set<std::string>{"opt/fern/share/man/man1/other.1"}));
}

TEST(Package, DebInstallsUnderUsrDependsOnLibtinfoAndRuns) {
    if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    ScratchDir dir;
    const Command cpack = run_shell(quoted(FERNAPP_CPACK_COMMAND) + " --config " +
                                    quoted(FERNAPP_CPACK_CONFIG) + " -B " + quoted(dir / "out"));
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1u);
    const fs::path deb = debs[0];
    EXPECT_EQ(deb.filename().string().rfind("fernapp_", 0), 0u) << deb;

    auto field = [&](const std::string& name) {
        const Command c = run_shell("dpkg-deb -f " + quoted(deb) + " " + name);
        EXPECT_EQ(c.status, 0) << c.err;
        return c.out;
    };
    EXPECT_EQ(field("Package"), "fernapp\n");
    EXPECT_EQ(field("Maintainer"), "Fernwire coordinators <coordinator@fernwire.net>\n");
    EXPECT_EQ(field("Section"), "misc\n");
    const std::string depends = field("Depends");
    for (const std::string library : {"libtinfo6", "libc6"})
        EXPECT_TRUE(std::regex_search(depends, std::regex("(^|, )" + library + "( \\(|,|\n)")))
            << library << " missing in: " << depends;

    // Only the three files, under /usr, owned by root.
    const Command list = run_shell("dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(list.status, 0) << list.err;
    std::set<std::string> files;
    std::istringstream rows(list.out);
    for (std::string mode, owner, size, date, time, path;
         rows >> mode >> owner >> size >> date >> time >> path;) {
        EXPECT_EQ(owner, "root/root") << path;
        if (mode[0] != 'd') files.insert(path);
        if (path == "./usr/bin/fernapp") {
            EXPECT_EQ(mode, "-rwxr-xr-x");
        }
    }
    EXPECT_EQ(files, with_screens("./usr/share/doc/fernapp/",
                                  {"./usr/bin/fernapp", "./usr/share/doc/fernapp/README.md",
                                   "./usr/share/man/man1/fernapp.1"}));

    const fs::path root = dir / "root";
    const Command extract = run_shell("dpkg-deb -x " + quoted(deb) + " " + quoted(root));
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file(root / "usr/share/man/man1/fernapp.1"),
              read_file(source_dir + "/docs/fernapp.1"));
    expect_pruner_at_end_of_input(root / "usr/bin/fernapp");
}

}  // namespace
}  // namespace fernapp
