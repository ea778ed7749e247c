// The new node told its number: the pruner's netmail held in binkd's
// outbound, tossed by crashmail and collected by the applicant's binkd
// polling as the temporary node, and the same notice by e-mail through
// msmtp to an SMTP server on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "tests/coordinator_run.hpp"
#include "tests/delivery_peers.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

const std::string held_packet = "006403e7.hut";  // 77:100/999's, in the base directory

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What crashmail made of a directory of packets, tossed as the applicant's
// tosser at 77:100/999: its report and the stored messages' bytes.
struct Tossed {
    std::string report;
    std::vector<std::string> messages;
};

Tossed toss_with_crashmail(const fs::path& root, const fs::path& packets) {
    const fs::path netmail = root / "netmail";
    for (const fs::path& d : {netmail, root / "bad", root / "out", root / "tmp"})
        fs::create_directories(d);
    const fs::path prefs = root / "crashmail.prefs";
    write_file(prefs, "SYSOP \"Pat Morrison\"\nLOGFILE \"" + (root / "crashmail.log").string() +
                          "\"\nLOGLEVEL 3\nDUPEFILE \"" + (root / "dupes").string() +
                          "\" 200\nDUPEMODE BAD\nDEFAULTZONE 77\nINBOUND \"" + packets.string() +
                          "\"\nOUTBOUND \"" + (root / "out").string() + "\"\nTEMPDIR \"" +
                          (root / "tmp").string() + "\"\nCREATEPKTDIR \"" +
                          (root / "tmp").string() + "\"\nPACKETDIR \"" + (root / "out").string() +
                          "\"\nSTATSFILE \"" + (root / "stats").string() +
                          "\"\nNOROUTE\nAKA 77:100/999\nDOMAIN \"fernwire\"\n"
                          "NETMAIL \"NETMAIL\" 77:100/999 MSG \"" +
                          netmail.string() + "\"\nAREA \"BAD\" 77:100/999 MSG \"" +
                          (root / "bad").string() + "\"\n");
    Tossed tossed;
    const auto status =
        run_to_end({"crashmail", "SETTINGS", prefs.string(), "TOSS"}, root / "crashmail.out", 60s);
    tossed.report = read_file(root / "crashmail.out");
    if (status != 0) tossed.report += "\n(exit status " + std::to_string(status.value_or(-1)) + ")";
    for (const auto& entry : fs::directory_iterator(netmail))
        if (entry.path().extension() == ".msg") tossed.messages.push_back(read_file(entry.path()));
    return tossed;
}

// The figure after `label` in crashmail's report, or -1.
int report_figure(const std::string& report, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(report, match, std::regex(label + ": +([0-9]+)"))) return -1;
    return std::stoi(match[1].str());
}

class Netmail : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(have_program("crashmail")) << "run scripts/setup.sh --test";
        for (const fs::path& d : {inbound, outbound}) fs::create_directories(d);
        dir.write("inbound/Morris.app", application_file());
        dir.write("inbound/Second.app",
                  application_file(",999,Second_Board,Twin_Oaks_OH,Kim_Second,1-555-555-0150,"
                                   "9600,CM,XA",
                                   "kim@example.org"));
    }

    ScratchDir dir;
    fs::path inbound = dir / "inbound";
    fs::path outbound = dir / "outbound";
};

TEST_F(Netmail, CrashmailTossesTheHeldPacketWithEveryNotice) {
    const StreamRun run = run_pruner_with(
        inbound, lines({"prune", "Morris.app", "123", "y", "Second.app", "124", "n"}),
        {{"FERNAPP_OUTBOUND", outbound.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.output,
                      "File saved as app123.txt\nNotice for 77:100/123 held for "
                      "77:100/999 in " +
                          outbound.string() + ".\nnode 77:100/123 - "))
        << run.output;
    const std::string first = shown_password(run.output, "77:100/123");
    const std::string second = shown_password(run.output, "77:100/124");
    ASSERT_FALSE(first.empty()) << run.output;
    ASSERT_FALSE(second.empty()) << run.output;
    EXPECT_NE(first, second);
    // One held packet for the temporary node, and no lock left behind.
    EXPECT_EQ(fernapp::test::tree(outbound), std::set<std::string>{held_packet});

    const fs::path packets = dir / "toss-in";
    fs::create_directories(packets);
    fs::copy_file(outbound / held_packet, packets / "0000abcd.pkt");
    const Tossed tossed = toss_with_crashmail(dir / "crashmail", packets);
    EXPECT_EQ(report_figure(tossed.report, "Imported messages"), 2) << tossed.report;
    EXPECT_EQ(report_figure(tossed.report, "Bad messages"), 0) << tossed.report;
    ASSERT_EQ(tossed.messages.size(), 2u) << tossed.report;
    std::string both = tossed.messages[0] + tossed.messages[1];
    for (const std::string& text : std::vector<std::string>{
             "Pat Morrison", "Kim Second", "Your Fernwire node number",
             "is now node 77:100/123 of Fernwire.", "Your session password is " + first + ".",
             "is now node 77:100/124 of Fernwire.", "Your session password is " + second + ".",
             "\x01INTL 77:100/999 77:100/0", "\x01MSGID: 77:100/0 "})
        EXPECT_NE(both.find(text), std::string::npos) << text;
}

TEST_F(Netmail, ANumberTheSegmentRefusesIsNotAnnounced) {
    const fs::path segment = dir / "net100.seg";
    const std::string taken = net_100_segment.substr(0, net_100_segment.size() - 1) +
                              ",123,Taken_Board,P,S,1-555-555-0999,300" + crlf;
    write_file(segment, taken);
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", outbound.string()},
                                           {"FERNAPP_SEGMENT", segment.string()},
                                           {"FERNAPP_SENDMAIL", "/bin/false"}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run.last_screen(), "Node 123 is already Taken_Board: not added to " +
                                             segment.string() + "\nMore? (y/n)? n\n"))
        << run.last_screen();
    EXPECT_TRUE(fs::is_empty(outbound));
    EXPECT_EQ(read_file(segment), taken);
}

TEST_F(Netmail, AnOutboundThatIsNotThereFailsTheRun) {
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", (dir / "nowhere").string()}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(
        shows(run.last_screen(), "Notice for 77:100/123 not queued: " + (dir / "nowhere").string() +
                                     ": No such file or directory\nMore?"))
        << run.last_screen();
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(Netmail, AHeldFileThatIsNoPacketIsLeftAsItWas) {
    write_file(outbound / held_packet, "not a packet");
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", outbound.string()}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run.last_screen(),
                      "Notice for 77:100/123 not queued: " + (outbound / held_packet).string() +
                          ": not a packet to add to\nMore?"))
        << run.last_screen();
    EXPECT_EQ(read_file(outbound / held_packet), "not a packet");
    EXPECT_EQ(fernapp::test::tree(outbound), std::set<std::string>{held_packet});
}

// A binkd configuration: one address, one domain, its own log; `extra` adds lines.
std::string binkd_config(const std::string& address, const fs::path& base, const fs::path& in,
                         int port, const fs::path& log, const std::string& extra) {
    return "domain fernwire " + base.string() + " 77\naddress " + address +
           "@fernwire\nsysname \"Fernwire test\"\nsysop \"Tester\"\nlocation \"Loopback\"\n"
           "nodeinfo 115200,TCP,BINKP\nlisten 127.0.0.1:" +
           std::to_string(port) + "\ninbound " + in.string() + "\ninbound-nonsecure " +
           in.string() + "\nlog " + log.string() + "\nloglevel 6\nconlog 0\n" + extra;
}

TEST_F(Netmail, TheApplicantsBinkdPollingAsTheTemporaryNodeCollectsIt) {
    const fs::path binkd = "/usr/sbin/binkd";
    ASSERT_TRUE(fs::exists(binkd)) << "binkd is not installed: run scripts/setup.sh --test";
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", outbound.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string password = shown_password(run.output, "77:100/123");
    ASSERT_FALSE(password.empty()) << run.output;

    // The coordinator's binkd serves the outbound the pruner wrote to.
    const int port = free_loopback_port();
    const fs::path coordinator_log = dir / "coordinator.log";
    fs::create_directories(dir / "coordinator-in");
    write_file(dir / "coordinator.cfg", binkd_config("77:100/0", outbound, dir / "coordinator-in",
                                                     port, coordinator_log, ""));
    Daemon coordinator({binkd.string(), "-s", (dir / "coordinator.cfg").string()},
                       dir / "coordinator.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator.running(); }, 30s));
    ASSERT_TRUE(coordinator.running()) << read_file(dir / "coordinator.out");

    // The applicant, still 77:100/999, calls once.
    const fs::path applicant_in = dir / "applicant-in";
    fs::create_directories(applicant_in);
    fs::create_directories(dir / "applicant-out");
    const fs::path applicant_log = dir / "applicant.log";
    write_file(
        dir / "applicant.cfg",
        binkd_config("77:100/999", dir / "applicant-out", applicant_in, free_loopback_port(),
                     applicant_log,
                     "maxclients 1\nnode 77:100/0 127.0.0.1:" + std::to_string(port) + " -\n"));
    run_to_end({binkd.string(), "-p", "-P", "77:100/0", (dir / "applicant.cfg").string()},
               dir / "applicant.out", 60s);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(outbound / held_packet); }, 30s))
        << read_file(coordinator_log);
    coordinator.stop();

    std::vector<fs::path> received;
    for (const auto& entry : fs::directory_iterator(applicant_in))
        if (entry.path().extension() == ".pkt") received.push_back(entry.path());
    ASSERT_EQ(received.size(), 1u) << read_file(applicant_log) << read_file(coordinator_log);
    const Tossed tossed = toss_with_crashmail(dir / "crashmail", applicant_in);
    EXPECT_EQ(report_figure(tossed.report, "Imported messages"), 1) << tossed.report;
    EXPECT_EQ(report_figure(tossed.report, "Bad messages"), 0) << tossed.report;
    ASSERT_EQ(tossed.messages.size(), 1u);
    EXPECT_NE(tossed.messages[0].find("is now node 77:100/123 of Fernwire."), std::string::npos);
    EXPECT_NE(tossed.messages[0].find("Your session password is " + password + "."),
              std::string::npos);
}

// The same notice by e-mail: msmtp as the sendmail, an SMTP server on
// loopback, and Python's email package reading what arrived.
class MailedNotice : public Netmail {
  protected:
    void SetUp() override {
        Netmail::SetUp();
        ASSERT_TRUE(fs::exists("/usr/bin/msmtp")) << "run scripts/setup.sh --test";
        sink = std::make_unique<MailSink>(mail, dir / "sink.out");
        ASSERT_GT(sink->port(), 0) << read_file(dir / "sink.out");
        MailSink::configure_msmtp(home, sink->port());
    }
    StreamRun prune(const std::string& application) {
        return run_pruner_with(inbound, lines({"prune", application, "123", "n"}),
                               {{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"}}, [this] {
                                   ::setenv("HOME", home.c_str(), 1);
                                   ::unsetenv("XDG_CONFIG_HOME");
                               });
    }

    fs::path mail = dir / "mail";
    fs::path home = dir / "home";
    std::unique_ptr<MailSink> sink;
};

TEST_F(MailedNotice, ReachesTheApplicantsAddressWithTheEntryAttached) {
    const StreamRun run = prune("Morris.app");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(),
                      "File saved as app123.txt\nNotice mailed to pat@example.org.\n"
                      "node 77:100/123 - "))
        << run.last_screen();
    const std::string password = shown_password(run.output, "77:100/123");
    ASSERT_FALSE(password.empty()) << run.output;

    ASSERT_TRUE(sink->arrived(1));
    EXPECT_EQ(read_file(mail / "1.rcpt"), "pat@example.org\n");
    const fs::path attachment = dir / "attachment";
    const ShellResult read = sink->read(1, attachment);
    ASSERT_EQ(read.status, 0) << read.err;
    const auto fields = screen_rows(read.out);
    // To, From, Reply-To, Subject, Message-ID, then the attachment's name.
    ASSERT_GE(fields.size(), 6u) << read.out;
    EXPECT_EQ(fields[0], "pat@example.org");
    EXPECT_EQ(fields[3], "Your Fernwire node number");
    EXPECT_EQ(fields[5], "app123.txt");
    EXPECT_NE(read.out.find("\nHello Pat Morrison,\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("is now node 77:100/123 of Fernwire.\nYour session password is " +
                            password + ".\n"),
              std::string::npos)
        << read.out;
    EXPECT_EQ(read_file(attachment), read_file(inbound / "app123.txt"));
}

TEST_F(MailedNotice, AnApplicationWithoutAPlainAddressGetsNone) {
    dir.write("inbound/Morris.app", application_file(pruner_sample_line, "pat@example.org, x@y"));
    const StreamRun run = prune("Morris.app");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(),
                      "Notice not mailed: the application gives no plain e-mail address\nMore?"))
        << run.last_screen();
    EXPECT_FALSE(fs::exists(mail / "1.eml"));
}

}  // namespace
}  // namespace fernapp
