// Deliveries that fail: each gives its line below the completion screen, the
// run ends with exit status 3, and the application file stays as written.
// With none of the delivery settings the run is the same as ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "tests/delivery_run.hpp"
#include "tests/other_user.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;

using fernapp::test::read_file;

// The screen's rows, each filled to 80 columns, one after the other: a line
// that ran on past column 80 reads on unbroken.
std::string flattened(const std::string& screen) {
    std::string text;
    for (const std::string& row : screen_rows(screen))
        text += row + std::string(80 - std::min<std::size_t>(80, row.size()), ' ');
    return text;
}

// The application file of the sample answers, written by a run that sends
// nothing.
const std::string& sample_application() {
    static const std::string bytes = [] {
        ScratchDir dir;
        run_form_delivering(dir.path(), {});
        return read_file(dir / "Morris.app");
    }();
    return bytes;
}

struct FailureCase {
    const char* name;
    // Prepares `root` (the form runs in root/bbs) and gives the settings.
    std::function<std::map<std::string, std::string>(const fs::path& root)> prepare;
    // The line the run shows for it.
    std::function<std::string(const fs::path& root)> line;
    bool as_nobody = false;  // as root every directory is writable: run as nobody
    std::function<void(const fs::path& root)> check_after = {};
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

fs::path outbound_of(const fs::path& root) {
    return root / "outbound";
}

std::map<std::string, std::string> with_outbound(const fs::path& root) {
    fs::create_directory(outbound_of(root));
    return {{"FERNAPP_OUTBOUND", outbound_of(root).string()}};
}

// Only what was planted stays: no lock of ours, no copy.
void no_lock_nor_copy_left(const fs::path& root) {
    EXPECT_FALSE(fs::exists(outbound_of(root) / "00640000.bsy"));
    EXPECT_TRUE(fs::is_empty(outbound_of(root) / "fernapp"));
}

const FailureCase failure_cases[] = {
    {"UnwritableOutbound",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         ::chmod(outbound_of(root).c_str(), 0555);
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + outbound_of(root).string() + ": Permission denied";
     },
     true, [](const fs::path& root) { EXPECT_TRUE(fs::is_empty(outbound_of(root))); }},
    {"MissingOutbound",
     [](const fs::path& root) {
         return std::map<std::string, std::string>{
             {"FERNAPP_OUTBOUND", outbound_of(root).string()}};
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + outbound_of(root).string() +
                ": No such file or directory";
     },
     false, [](const fs::path& root) { EXPECT_FALSE(fs::exists(outbound_of(root))); }},
    {"LockHeldPastTheWait",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         // A mailer session that runs: this test's own process.
         std::ofstream(outbound_of(root) / "00640000.bsy") << ::getpid() << "\n";
         env["FERNAPP_LOCK_WAIT"] = "1";
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + (outbound_of(root) / "00640000.bsy").string() +
                ": still locked by a mailer session after 1 second";
     },
     false,
     [](const fs::path& root) {
         // The mailer's lock is left alone, and nothing was queued.
         EXPECT_EQ(read_file(outbound_of(root) / "00640000.bsy"),
                   std::to_string(::getpid()) + "\n");
         EXPECT_FALSE(fs::exists(outbound_of(root) / "00640000.flo"));
         EXPECT_TRUE(fs::is_empty(outbound_of(root) / "fernapp"));
     }},
    {"ZoneDisagreesWithBinkds",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         std::ofstream(root / "binkd.cfg")
             << "domain fidonet " << outbound_of(root).string() << " 2\n"
             << "domain fernwire alias-for fidonet\n";
         env["FERNAPP_BINKD_CONFIG"] = (root / "binkd.cfg").string();
         env["FERNAPP_OUTBOUND_ZONE"] = "77";
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: FERNAPP_OUTBOUND_ZONE 77 disagrees with zone 2 of binkd's "
                "domain fidonet in " +
                (root / "binkd.cfg").string();
     },
     false, [](const fs::path& root) { EXPECT_TRUE(fs::is_empty(outbound_of(root))); }},
    {"AFifoAtTheFlowFile",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         ::mkfifo((outbound_of(root) / "00640000.flo").c_str(), 0666);
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + (outbound_of(root) / "00640000.flo").string() +
                ": not a regular file";
     },
     false, no_lock_nor_copy_left},
    {"ASparseFileOfThreeGigabytesAtTheFlowFile",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         std::ofstream(outbound_of(root) / "00640000.flo");
         fs::resize_file(outbound_of(root) / "00640000.flo", 3ULL << 30);
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + (outbound_of(root) / "00640000.flo").string() +
                ": larger than 1 MiB";
     },
     false, no_lock_nor_copy_left},
    {"AZoneWithoutAnOutboundName",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         env["FERNAPP_RC_NODE"] = "4096:100/0";
         return env;
     },
     [](const fs::path&) {
         return std::string("Morris.app not queued: zone 4096 has no outbound directory name");
     },
     false, [](const fs::path& root) { EXPECT_TRUE(fs::is_empty(outbound_of(root))); }},
    {"SendmailExitsWithStatus75",
     [](const fs::path& root) {
         std::ofstream(root / "sendmail") << "#!/bin/sh\ncat >/dev/null\nexit 75\n";
         ::chmod((root / "sendmail").c_str(), 0755);
         return std::map<std::string, std::string>{
             {"FERNAPP_SENDMAIL", (root / "sendmail").string()}};
     },
     [](const fs::path&) {
         return std::string("Morris.app not mailed: sendmail exited with status 75");
     }},
    {"MalformedRcNode",
     [](const fs::path& root) {
         auto env = with_outbound(root);
         env["FERNAPP_RC_NODE"] = "77:100";
         return env;
     },
     [](const fs::path&) {
         return std::string(
             "Morris.app not queued: FERNAPP_RC_NODE: not a zone:net/node[.point] address");
     },
     false, [](const fs::path& root) { EXPECT_TRUE(fs::is_empty(outbound_of(root))); }},
};

class DeliveryFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DeliveryFailure, ShowsItsLineEndsWithStatusThreeAndKeepsTheFile) {
    const FailureCase& c = GetParam();
    if (c.as_nobody) FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("nobody", 65534, 65534);
    ScratchDir root;
    const fs::path form = root / "bbs";
    fs::create_directory(form);
    const auto env = c.prepare(root.path());
    if (c.as_nobody) {
        ::chmod(root.path().c_str(), 0777);
        ::chmod(form.c_str(), 0777);
    }
    const StreamRun run = run_form_delivering(form, env, [&] {
        ::alarm(30);  // a run that hangs ends by SIGALRM, and fails
        if (c.as_nobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    EXPECT_EQ(run.exit_code, 3) << run.output;
    // The completion screen as ever, then the line from row 22.
    const std::string screen = flattened(run.last_screen());
    EXPECT_EQ(screen.find("Welcome to Fernwire!  You'll hear from us shortly."), 19u * 80);
    EXPECT_EQ(screen.find(c.line(root.path())), 21u * 80) << run.last_screen();
    EXPECT_EQ(read_file(form / "Morris.app"), sample_application());
    if (c.check_after) c.check_after(root.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoDeliverySettings, TheRunIsAsEver) {
    ScratchDir with_none;
    const StreamRun plain = run_form_delivering(with_none.path(), {});
    EXPECT_EQ(plain.exit_code, 0);
    // The last screen ends with the completion screen's last rows; nothing follows.
    const std::string screen = plain.last_screen();
    const std::string tail = "Welcome to Fernwire!  You'll hear from us shortly.\n";
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail) << screen;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(with_none.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Morris.app"});
    EXPECT_EQ(read_file(with_none / "Morris.app"), sample_application());
}

// The pid of a process that has ended.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(StaleLock, OfAProcessGoneLongAgoIsTakenOver) {
    ScratchDir root;
    fs::create_directory(root / "bbs");
    const auto env = with_outbound(root.path());
    const fs::path lock = outbound_of(root.path()) / "00640000.bsy";
    std::ofstream(lock) << ended_pid() << "\n";
    const auto eleven_minutes_ago = fs::file_time_type::clock::now() - std::chrono::minutes(11);
    fs::last_write_time(lock, eleven_minutes_ago);
    const StreamRun run = run_form_delivering(root / "bbs", env, [] { ::alarm(30); });
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.last_screen().find("\nMorris.app queued for 77:100/0 in " +
                                     outbound_of(root.path()).string() + ".\n"),
              std::string::npos)
        << run.last_screen();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(read_file(outbound_of(root.path()) / "00640000.flo"),
              "^" + (outbound_of(root.path()) / "fernapp" / "Morris.app").string() + "\n");
}

TEST(EndingSignal, EndsARunThatWaitsForAMailersLockWithinASecond) {
    ScratchDir root;
    fs::create_directory(root / "bbs");
    auto env = with_outbound(root.path());
    env["FERNAPP_LOCK_WAIT"] = "600";
    const fs::path lock = outbound_of(root.path()) / "00640000.bsy";
    std::ofstream(lock) << ::getpid() << "\n";  // a session that runs
    const fs::path pid_file = root / "pid";
    std::chrono::steady_clock::time_point sent{};
    std::thread terminate([&] {
        // Once the run waits for the lock (its copy folder is there), SIGTERM.
        wait_until(
            [&] {
                return fs::exists(pid_file) && fs::exists(outbound_of(root.path()) / "fernapp");
            },
            30s);
        std::this_thread::sleep_for(300ms);
        sent = std::chrono::steady_clock::now();
        ::kill(std::stoi(read_file(pid_file)), SIGTERM);
    });
    const StreamRun run = run_form_delivering(root / "bbs", env, [&] {
        ::alarm(60);
        std::ofstream(pid_file) << ::getpid();
    });
    const auto ended = std::chrono::steady_clock::now();
    terminate.join();
    EXPECT_EQ(run.signal, SIGTERM) << run.output;
    EXPECT_LT(ended - sent, 1s);
    // The mailer's lock stays; nothing of the run is left in the outbound.
    EXPECT_EQ(read_file(lock), std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(fs::exists(outbound_of(root.path()) / "00640000.flo"));
    EXPECT_TRUE(fs::is_empty(outbound_of(root.path()) / "fernapp"));
}

}  // namespace
}  // namespace fernapp
