// Deliveries that fail: each gives its line below the completion screen, the
// run ends with exit status 3, and the application file stays as written.
// With none of the delivery settings the run is the same as ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "tests/delivery_run.hpp"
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
         std::ofstream(outbound_of(root) / "00640000.bsy") << "4711\n";
         return env;
     },
     [](const fs::path& root) {
         return "Morris.app not queued: " + (outbound_of(root) / "00640000.bsy").string() +
                ": still locked by a mailer session after 10 seconds";
     },
     false,
     [](const fs::path& root) {
         // The mailer's lock is left alone, and nothing was queued.
         EXPECT_EQ(read_file(outbound_of(root) / "00640000.bsy"), "4711\n");
         EXPECT_FALSE(fs::exists(outbound_of(root) / "00640000.flo"));
     }},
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
    ScratchDir root;
    const fs::path form = root / "bbs";
    fs::create_directory(form);
    const auto env = c.prepare(root.path());
    if (c.as_nobody) {
        ::chmod(root.path().c_str(), 0777);
        ::chmod(form.c_str(), 0777);
    }
    const StreamRun run = run_form_delivering(form, env, [&] {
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

}  // namespace
}  // namespace fernapp
