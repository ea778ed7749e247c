// The program's command line as a user meets it: --help and --version on
// standard output with exit status 0, anything else a complaint on standard
// error with exit status 2, and the form never started for any of them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using testing::run_shell;
using testing::ScratchDir;

testing::ShellResult run_with(const std::string& arguments) {
    return run_shell(std::string("'") + FERNAPP_BINARY + "' " + arguments);
}

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutput) {
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const auto r = run_with(option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: fernapp [OPTION]\n", 0), 0u) << r.out;
        for (const std::string word :
             {"prune", "stream mode", "--version", "FERNAPP_TEMP_NODE", "man fernapp"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

TEST(CommandLine, VersionPrintsTheVersionAndTheLicence) {
    const auto r = run_with("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("fernapp 1.1.0\nCopyright (c) 2026 The fernapp authors\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("MIT License"), std::string::npos);
}

TEST(CommandLine, VersionIsTheProjectsVersion) {
    std::ifstream in(std::string(FERNAPP_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream s;
    s << in.rdbuf();
    std::smatch m;
    const std::string text = s.str();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("project\\(fernapp VERSION ([0-9.]+)")));
    EXPECT_EQ(run_with("--version").out.rfind("fernapp " + m[1].str() + "\n", 0), 0u);
}

TEST(CommandLine, AnythingElseIsAComplaintAndExitStatusTwo) {
    const std::pair<std::string, std::string> cases[] = {
        {"--bogus", "fernapp: unrecognized option '--bogus'\n"},
        {"-x", "fernapp: invalid option -- 'x'\n"},
        {"prune", "fernapp: unexpected argument 'prune'\n"},
        {"--help=1", "fernapp: option '--help' doesn't allow an argument\n"},
    };
    for (const auto& [arguments, complaint] : cases) {
        SCOPED_TRACE(arguments);
        // Run where the form would write, with keys that would answer it.
        ScratchDir dir;
        const auto r = run_shell("cd '" + dir.path().string() + "' && printf 'prune\\n' | '" +
                                 FERNAPP_BINARY + "' " + arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, complaint + "Try 'fernapp --help' for more information.\n");
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(CommandLine, HelpThatCannotBeWrittenIsNoSuccess) {
    const auto r = run_with("--help >/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fernapp: cannot write to standard output\n");
}

}  // namespace
}  // namespace fernapp
