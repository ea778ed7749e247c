// Whole runs of `fernapp --hosted SPOOL` over pipes, as websocketd runs it:
// the spool must be an existing directory, the application lands in it and
// comes back to the page in its private sequence, "prune" is a board name,
// and the end of input or a visitor gone idle ends the run without a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "console/hosted_front_end.hpp"
#include "tests/sample_answers.hpp"
#include "tests/stream_run.hpp"

namespace {

using fernapp::test::ScratchDir;

struct HostedRun {
    int exit_code = -1;
    std::string output;
    std::string errors;
    double seconds = 0;
};

// Runs the program with `args`, `keys` on its standard input; with
// `hold_input` the input stays open after the keys, as a page that is still
// there but types nothing.
HostedRun run_hosted(const std::vector<std::string>& args, const std::string& keys,
                     const std::vector<std::string>& env = {}, bool hold_input = false) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::unsetenv("FERNAPP_IDLE_MINUTES");
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>("fernapp")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FERNAPP_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The keys are small: they fit in the pipe.
    if (!keys.empty() && ::write(in[1], keys.data(), keys.size()) < 0) ADD_FAILURE() << "write";
    if (!hold_input) ::close(in[1]);
    HostedRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30'000) > 0) {
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(p.fd);
                p.fd = -1;
                --open;
            } else {
                (p.fd == out[0] ? run.output : run.errors).append(buffer, n);
            }
        }
    }
    if (hold_input) ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The sample answers, each ended by Enter as a page sends it.
const std::string sample_keys = [] {
    std::string keys;
    for (const std::string& answer :
         fernapp::test::sample_answers(fernapp::test::with_loose_replies({})))
        keys += answer + "\r";
    return keys;
}();

TEST(HostedRun, TheApplicationLandsInTheSpoolAndGoesToThePage) {
    ScratchDir dir;
    const HostedRun run = run_hosted({"--hosted", dir.path().string()}, sample_keys);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    ASSERT_EQ(dir.names(), std::vector<std::string>{"Morris.app"});
    const std::string bytes = dir.read("Morris.app");
    EXPECT_EQ(bytes.rfind(",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,", 0), 0u) << bytes;
    // The file's name and bytes, after the last screen.
    const std::string notice =
        fernapp::page_notice({"file", fernapp::hex_bytes("Morris.app"), fernapp::hex_bytes(bytes)});
    const std::size_t at = run.output.find(notice);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(run.output.find("Welcome to Fernwire!"), at);
    // No terminal was asked for anything, and the page is left as a terminal.
    EXPECT_EQ(run.output.rfind("\x1b[?1h\x1b=\x1b[?7l", 0), 0u);
    EXPECT_EQ(run.errors, "");
}

TEST(HostedRun, TheDeliveryLinesNameNoPathOfTheServer) {
    ScratchDir server;
    std::filesystem::create_directory(server / "spool");
    std::filesystem::create_directory(server / "outbound");
    const std::string outbound = (server / "outbound").string();
    const std::string missing = (server / "missing").string();
    struct Case {
        std::string outbound;
        int exit_code;
        std::string line;
    };
    for (const Case& c : {Case{outbound, 0, "Morris.app queued for 77:100/0."},
                          Case{missing, 3, "Morris~1.app not queued: No such file or directory"}}) {
        const std::string setting = "FERNAPP_OUTBOUND=" + c.outbound;
        const HostedRun run =
            run_hosted({"--hosted", (server / "spool").string()}, sample_keys, {setting});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(server.path().string()), std::string::npos) << run.output;
    }
}

TEST(HostedRun, PruneIsABoardNameAndTheEndOfInputLeavesNoFile) {
    for (const char* name : {"prune", "PRUNE"}) {
        ScratchDir dir;
        const HostedRun run =
            run_hosted({"--hosted", dir.path().string()}, std::string(name) + "\rTwin Oaks\r");
        EXPECT_EQ(run.output.find("application pruner"), std::string::npos) << name;
        EXPECT_NE(run.output.find("Twin Oaks"), std::string::npos) << name;
        EXPECT_NE(run.output.find("Input past end of file"), std::string::npos) << name;
        EXPECT_TRUE(dir.names().empty()) << name;
    }
}

TEST(HostedRun, AVisitorWhoTypesNothingForTheIdleLimitIsLetGo) {
    ScratchDir dir;
    // 0.02 minutes: 1.2 seconds without a key, after the first answers.
    const HostedRun run = run_hosted({"--hosted", dir.path().string()}, "Board\rCity\r",
                                     {"FERNAPP_IDLE_MINUTES=0.02"}, true);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.output.find(fernapp::page_notice({"end", "idle", "1200"})), std::string::npos);
    EXPECT_EQ(run.output.find("Input past end of file"), std::string::npos);
    EXPECT_GT(run.seconds, 1.1);
    EXPECT_LT(run.seconds, 20);
    EXPECT_TRUE(dir.names().empty());
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* os) {
    *os << refusal.name;
}

class HostedRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(HostedRefusals, EndBeforeAnyScreenWithExitStatus2) {
    ScratchDir dir;
    dir.write("a-file", "x");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(a.rfind("DIR", 0) == 0 ? dir.path().string() + a.substr(3) : a);
    const HostedRun run = run_hosted(args, "", GetParam().env);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a-file"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostedRefusals,
    testing::Values(
        Refusal{"MissingSpool", {"--hosted", "DIR/none"}, {}, "No such file or directory"},
        Refusal{"SpoolIsAFile", {"--hosted", "DIR/a-file"}, {}, "not a directory"},
        Refusal{"NoSpoolGiven", {"--hosted"}, {}, "option '--hosted' requires an argument"},
        Refusal{"ExtraArgument", {"--hosted", "DIR", "more"}, {}, "unexpected argument 'more'"},
        Refusal{"IdleLimitNotANumber",
                {"--hosted", "DIR"},
                {"FERNAPP_IDLE_MINUTES=soon"},
                "FERNAPP_IDLE_MINUTES"},
        Refusal{"IdleLimitZero",
                {"--hosted", "DIR"},
                {"FERNAPP_IDLE_MINUTES=0"},
                "FERNAPP_IDLE_MINUTES"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(WebManualPage, GroffFindsNothingToWarnAbout) {
    if (!fernapp::test::have_program("groff")) GTEST_SKIP() << "groff is not installed";
    const auto run = fernapp::test::run_shell(
        "groff -man -ww -z '" + std::string(FERNAPP_SOURCE_DIR) + "/docs/fernapp-web.1'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
