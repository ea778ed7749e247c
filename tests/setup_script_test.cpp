// scripts/setup.sh on a machine that has nothing installed: which Debian
// packages each front end's set-up asks apt-get for, and whether it fetches
// the page's npm modules. dpkg-query, apt-get, id and npm are stand-ins that
// record what they are asked; the script runs from a copy of scripts/ beside
// a web/ holding only the lockfile, as in a fresh clone.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using fernapp::test::read_file;
using fernapp::test::run_shell;
using fernapp::test::ScratchDir;
using fernapp::test::ShellResult;

struct SetupCase {
    const char* name;
    const char* options;
    std::vector<std::string> asked;    // packages among those apt-get installs
    std::vector<std::string> unasked;  // packages it must not install
    const char* npm;                   // the npm command it runs in web/, if any
};

void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// What the web needs, which the terminal program does not.
const std::vector<std::string> web_packages = {"nodejs", "npm", "fonts-dejavu-core",
                                               "libboost-dev"};

const char* const npm_runtime = "npm ci --omit=dev --no-audit --no-fund --loglevel=error in web";

class SetupScript : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupScript, AsksForWhatItsFrontEndNeeds) {
    const SetupCase& c = GetParam();
    ScratchDir dir;
    for (const char* sub : {"bin", "tree/scripts", "tree/web"}) fs::create_directories(dir / sub);
    fs::copy_file(fs::path(FERNAPP_SOURCE_DIR) / "scripts/setup.sh", dir / "tree/scripts/setup.sh");
    fs::copy_file(fs::path(FERNAPP_SOURCE_DIR) / "web/package-lock.json",
                  dir / "tree/web/package-lock.json");
    const std::string log = (dir / "log").string();
    const std::vector<std::pair<std::string, std::string>> stand_ins = {
        {"dpkg-query", "exit 1"},
        {"id", "echo 0"},
        {"apt-get", "echo \"apt-get $*\" >>'" + log + "'"},
        {"npm", "echo \"npm $* in $(basename \"$PWD\")\" >>'" + log + "'"},
        {"locale", "echo de_DE.iso88591"},
    };
    for (const auto& [name, body] : stand_ins) {
        dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }
    const ShellResult r = run_shell("PATH=" + (dir / "bin").string() + ":/usr/bin:/bin sh " +
                                    (dir / "tree/scripts/setup.sh").string() + " " + c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::set<std::string> installed;
    std::string npm;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("npm ", 0) == 0) npm.append(line);
        if (line.rfind("apt-get install ", 0) != 0) continue;
        std::istringstream words(line.substr(16));
        for (std::string word; words >> word;)
            if (word[0] != '-') installed.insert(word);
    }
    for (const std::string& p : c.asked) EXPECT_EQ(installed.count(p), 1u) << p;
    for (const std::string& p : c.unasked) EXPECT_EQ(installed.count(p), 0u) << p;
    EXPECT_EQ(installed.count("websocketd"), 0u) << "the server is our own";
    EXPECT_EQ(npm, c.npm) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, SetupScript,
    ::testing::Values(
        // `make run` and `make install`'s build: nothing from the web.
        SetupCase{
            "TerminalProgram", "", {"make", "cmake", "g++", "libncurses-dev"}, web_packages, ""},
        // `make serve`: its server and page too, the page's runtime modules
        // alone. (npm is not asked for: the stand-in npm is there.)
        SetupCase{"Web",
                  "--web",
                  {"make", "nodejs", "fonts-dejavu-core", "libboost-dev"},
                  {},
                  npm_runtime},
        // The tests: the page's modules and the tests' own.
        SetupCase{"Tests",
                  "--test",
                  {"nodejs", "libboost-dev", "libgtest-dev", "systemd", "debhelper"},
                  {},
                  "npm ci --no-audit --no-fund --loglevel=error in web"},
        // The package: debhelper to build it, the page's runtime modules alone.
        SetupCase{"Package",
                  "--package",
                  {"nodejs", "fonts-dejavu-core", "dpkg-dev", "debhelper"},
                  {"libgtest-dev", "chromium"},
                  npm_runtime}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
