// The application file sent by e-mail, end to end: the form hands the
// message to Debian's msmtp as its sendmail, msmtp delivers it to an SMTP
// server on loopback, and Python's email package reads what arrived.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/delivery_peers.hpp"
#include "tests/delivery_run.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;

using fernapp::test::read_file;

class MailDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/msmtp"))
            << "msmtp is not installed: run scripts/setup.sh --test";
        fs::create_directories(form);
        sink = std::make_unique<MailSink>(mail, root / "sink.out");
        ASSERT_GT(sink->port(), 0) << read_file(root / "sink.out");
        port = sink->port();
    }

    void configure_msmtp(int smtp_port) { MailSink::configure_msmtp(home, smtp_port); }

    StreamRun run_form(const std::map<std::string, std::string>& env,
                       const std::string& keys = delivery_sample_keys()) {
        return run_stream(form, keys, [&] {
            for (const char* name : delivery_setting_names) ::unsetenv(name);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
        });
    }

    ScratchDir root;
    fs::path mail = root / "mail";
    fs::path home = root / "home";
    fs::path form = root / "bbs";
    std::unique_ptr<MailSink> sink;
    int port = 0;
};

TEST_F(MailDelivery, TheMessageArrivesWithTheFileAttached) {
    configure_msmtp(port);
    const StreamRun run = run_form({{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"}});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.last_screen().find("\nMorris.app mailed to coordinator@fernwire.net.\n"),
              std::string::npos)
        << run.last_screen();

    ASSERT_TRUE(sink->arrived(1));
    EXPECT_EQ(read_file(mail / "1.rcpt"), "coordinator@fernwire.net\n");
    const fs::path attachment = root / "attachment";
    const ShellResult read = sink->read(1, attachment);
    ASSERT_EQ(read.status, 0) << read.err;
    const auto fields = screen_rows(read.out);
    ASSERT_GE(fields.size(), 10u) << read.out;
    EXPECT_EQ(fields[0], "coordinator@fernwire.net");
    // From is msmtp's, the local account; answers go to the applicant.
    EXPECT_EQ(fields[1], "fernapp@localhost");
    EXPECT_EQ(fields[2], "pat@example.org");
    EXPECT_EQ(fields[3], "Fernwire application: The_Sample_Board");
    EXPECT_TRUE(fields[4].starts_with("<") && fields[4].ends_with(">")) << fields[4];
    EXPECT_EQ(fields[5], "Morris.app");
    EXPECT_EQ(fields[6], "text/plain");
    EXPECT_EQ(fields[7], "ibm437");
    EXPECT_EQ(fields[8], "base64");
    EXPECT_NE(read.out.find("\n" + delivery_sample_line + "\n"), std::string::npos) << read.out;
    // The attachment is the file, CR LF and CR CR LF line ends and all.
    const std::string written = read_file(form / "Morris.app");
    EXPECT_EQ(read_file(attachment), written);
    EXPECT_NE(written.find("\r\r\n"), std::string::npos);
}

TEST_F(MailDelivery, BothDeliveriesGiveTheirLinesInTurn) {
    configure_msmtp(port);
    fs::create_directories(root / "outbound");
    const StreamRun run = run_form({{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"},
                                    {"FERNAPP_OUTBOUND", (root / "outbound").string()},
                                    {"FERNAPP_COORDINATOR_EMAIL", "rc77@fernwire.net"}});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const auto rows = screen_rows(run.last_screen());
    ASSERT_EQ(rows.size(), 23u) << run.last_screen();  // the empty rows after are left out
    EXPECT_EQ(rows[19], "Welcome to Fernwire!  You'll hear from us shortly.");
    EXPECT_EQ(rows[20], "");  // its blank, trailing blanks dropped
    EXPECT_EQ(rows[21], "Morris.app queued for 77:100/0 in " + (root / "outbound").string() + ".");
    EXPECT_EQ(rows[22], "Morris.app mailed to rc77@fernwire.net.");
    EXPECT_EQ(rows[16], "rc77@fernwire.net");
    ASSERT_TRUE(wait_until([&] { return fs::exists(mail / "1.rcpt"); }, 30s));
    EXPECT_EQ(read_file(mail / "1.rcpt"), "rc77@fernwire.net\n");
}

TEST_F(MailDelivery, AnSmtpServerThatIsNotThereFailsTheRun) {
    // msmtp finds nobody at the port and says so with its exit status.
    configure_msmtp(free_loopback_port());
    const StreamRun run = run_form({{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.last_screen().find("\nMorris.app not mailed: sendmail exited with status "),
              std::string::npos)
        << run.last_screen();
    EXPECT_EQ(read_file(form / "Morris.app").substr(0, delivery_sample_line.size()),
              delivery_sample_line);
}

TEST_F(MailDelivery, ATypedEncodedWordInTheBoardNameDecodesToItself) {
    configure_msmtp(port);
    // "=?utf-8?b?...?=" of ESC [31m CR LF and a Bcc line, typed as the board name.
    const std::string typed = "=?utf-8?b?G1szMW0NCkJjYzogeEB5?=";
    std::vector<std::string> answers =
        sample_answers(with_loose_replies({.email = "pat@example.org"}));
    answers[0] = typed;
    const StreamRun run = run_form({{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"}}, lines(answers));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(sink->arrived(1));
    EXPECT_EQ(read_file(mail / "1.rcpt"), "coordinator@fernwire.net\n");
    const ShellResult read = sink->read(1, root / "attachment");
    // Python's strict policy found no defect, or it would have failed.
    ASSERT_EQ(read.status, 0) << read.err << read_file(mail / "1.eml");
    const auto fields = screen_rows(read.out);
    ASSERT_GE(fields.size(), 4u) << read.out;
    EXPECT_EQ(fields[1], "fernapp@localhost");
    EXPECT_EQ(fields[2], "pat@example.org");
    EXPECT_EQ(fields[3], "Fernwire application: " + typed);
    EXPECT_EQ(fields[3].find("<U+"), std::string::npos);
}

}  // namespace
}  // namespace fernapp
