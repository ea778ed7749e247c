// The new node told its number: the pruner's netmail held in binkd's
// outbound for the new node's own address, tossed by crashmail; the node's
// line added to what the coordinator's binkd includes, so that the new
// node's binkd polling with its password holds a secure session and
// collects its notice, and a wrong password collects nothing; and the same
// notice by e-mail through msmtp to an SMTP server on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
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

const std::string held_packet = "0064007b.hut";         // 77:100/123's, in the base directory
const std::string second_held_packet = "0064007c.hut";  // 77:100/124's
const std::string temporary_packet = "006403e7.hut";    // 77:100/999's: never made

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What crashmail made of a directory of packets, tossed as the applicant's
// tosser at 77:100/999: its report and the stored messages' bytes.
struct Tossed {
    std::string report;
    std::vector<std::string> messages;
};

Tossed toss_with_crashmail(const fs::path& root, const fs::path& packets,
                           const std::string& aka = "77:100/123") {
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
                          "\"\nSTATSFILE \"" + (root / "stats").string() + "\"\nNOROUTE\nAKA " +
                          aka +
                          "\nDOMAIN \"fernwire\"\n"
                          "NETMAIL \"NETMAIL\" " +
                          aka + " MSG \"" + netmail.string() + "\"\nAREA \"BAD\" " + aka +
                          " MSG \"" + (root / "bad").string() + "\"\n");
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
        dir.write("inbound/Morris.app",
                  application_file(pruner_sample_line, "pat@example.org", packet_password));
        dir.write("inbound/Second.app",
                  application_file(",999,Second_Board,Twin_Oaks_OH,Kim_Second,1-555-555-0150,"
                                   "9600,CM,XA",
                                   "kim@example.org"));
    }

    ScratchDir dir;
    fs::path inbound = dir / "inbound";
    fs::path outbound = dir / "outbound";
    const std::string packet_password = "Mor-ris.7";  // Morris.app's areamgr/packet password
};

TEST_F(Netmail, EachNoticeIsHeldForItsNewNodeWithoutAPasswordAndCrashmailTossesIt) {
    const StreamRun run = run_pruner_with(
        inbound, lines({"prune", "Morris.app", "123", "y", "Second.app", "124", "n"}),
        {{"FERNAPP_OUTBOUND", outbound.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.output, "File saved as app123.txt\nNotice for 77:100/123 held in " +
                                      outbound.string() + ".\nnode 77:100/123 - " +
                                      packet_password + "\n"))
        << run.output;
    // Second.app gives no packet password: a random one, which no e-mail took.
    EXPECT_TRUE(shows(
        run.output, "Notice for 77:100/124 held in " + outbound.string() + ".\nnode 77:100/124 - "))
        << run.output;
    const std::string second = shown_password(run.output, "77:100/124");
    ASSERT_FALSE(second.empty()) << run.output;
    // A packet for each new node, none for the temporary node, no lock left behind.
    EXPECT_EQ(fernapp::test::tree(outbound),
              (std::set<std::string>{held_packet, second_held_packet}));
    for (const std::string& packet : {held_packet, second_held_packet}) {
        const std::string bytes = read_file(outbound / packet);
        EXPECT_EQ(bytes.find(packet_password), std::string::npos) << packet;
        EXPECT_EQ(bytes.find(second), std::string::npos) << packet;
    }

    const struct {
        std::string packet, aka, node, password_line;
    } notices[] = {
        {held_packet, "77:100/123", "is now node 77:100/123 of Fernwire.",
         "Your session password is the areamgr/packet password of your application."},
        {second_held_packet, "77:100/124", "is now node 77:100/124 of Fernwire.",
         "Your session password comes from the coordinator, who passes it on to you."},
    };
    for (const auto& notice : notices) {
        const fs::path packets = dir / ("toss-" + notice.packet);
        fs::create_directories(packets);
        fs::copy_file(outbound / notice.packet, packets / "0000abcd.pkt");
        const Tossed tossed =
            toss_with_crashmail(dir / ("crashmail-" + notice.packet), packets, notice.aka);
        EXPECT_EQ(report_figure(tossed.report, "Imported messages"), 1) << tossed.report;
        EXPECT_EQ(report_figure(tossed.report, "Bad messages"), 0) << tossed.report;
        ASSERT_EQ(tossed.messages.size(), 1u) << tossed.report;
        const std::string& message = tossed.messages[0];
        for (const std::string& text :
             {std::string("Your Fernwire node number"), notice.node, notice.password_line,
              "\x01INTL " + notice.aka + " 77:100/0", std::string("\x01MSGID: 77:100/0 "),
              std::string("\x01PID: fernapp "), std::string("\x01TZUTC: ")})
            EXPECT_NE(message.find(text), std::string::npos) << text << "\n" << message;
    }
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

TEST_F(Netmail, DatesAreTheCoordinatorsLocalTimeAndTzutcSaysWhichOne) {
    const StreamRun run =
        run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                        {{"FERNAPP_OUTBOUND", outbound.string()}, {"TZ", "EST5"}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string packet = read_file(outbound / held_packet);
    EXPECT_NE(packet.find("\x01TZUTC: -0500\r"), std::string::npos);
    EXPECT_NE(packet.find("\x01PID: fernapp "), std::string::npos);
    // The message's date, five hours behind UTC: the hour in the header too.
    const std::time_t now = std::time(nullptr) - 5 * 3600;
    std::tm local{};
    ::gmtime_r(&now, &local);
    const unsigned hour =
        static_cast<unsigned char>(packet[10]) | static_cast<unsigned char>(packet[11]) << 8;
    EXPECT_TRUE(hour == static_cast<unsigned>(local.tm_hour) ||
                hour == static_cast<unsigned>((local.tm_hour + 23) % 24))
        << hour;
}

TEST_F(Netmail, TheLockWaitIsTheOneTheSettingGives) {
    // A mailer session holds the new node's lock; the pruner waits no longer than told.
    write_file(outbound / "0064007b.bsy", std::to_string(::getpid()));
    const StreamRun run =
        run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                        {{"FERNAPP_OUTBOUND", outbound.string()}, {"FERNAPP_LOCK_WAIT", "0"}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run.last_screen(), "Notice for 77:100/123 not queued:")) << run.last_screen();
    EXPECT_NE(run.last_screen().find("0 seconds"), std::string::npos) << run.last_screen();
    EXPECT_EQ(fernapp::test::tree(outbound), std::set<std::string>{"0064007b.bsy"});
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

// The coordinator's binkd including the node lines the pruner adds to, and
// the new node's binkd polling it with its new address.
class CoordinatorsBinkd : public Netmail {
  protected:
    void SetUp() override {
        Netmail::SetUp();
        ASSERT_TRUE(fs::exists(binkd)) << "binkd is not installed: run scripts/setup.sh --test";
        write_file(node_lines, "# Fernwire's new nodes, added by the pruner\n");
        fs::permissions(node_lines, fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::others_read);
        // Made long before the pruner runs, as it is: binkd sees the change by its time.
        fs::last_write_time(node_lines, fs::last_write_time(node_lines) - std::chrono::hours(1));
    }
    // Starts the coordinator's binkd on a free port as Debian runs it (-C:
    // the configuration read again when one of its files changed), calling
    // and answering: its client manager looks at the outbound, and at its
    // configuration, every second.
    void start_coordinator() {
        port = free_loopback_port();
        fs::create_directories(dir / "coordinator-in");
        write_file(dir / "coordinator.cfg",
                   binkd_config("77:100/0", outbound, dir / "coordinator-in", port, coordinator_log,
                                "rescan-delay 1\ninclude " + node_lines.string() + "\n"));
        coordinator = std::make_unique<Daemon>(
            std::vector<std::string>{binkd.string(), "-C", (dir / "coordinator.cfg").string()},
            dir / "coordinator.out");
        ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator->running(); }, 30s));
        ASSERT_TRUE(coordinator->running()) << read_file(dir / "coordinator.out");
    }
    // The new node, 77:100/123, calls once with `password`; what it received.
    std::vector<fs::path> poll(const std::string& name, const std::string& password) {
        const fs::path in = dir / (name + "-in");
        fs::create_directories(in);
        fs::create_directories(dir / (name + "-out"));
        write_file(dir / (name + ".cfg"),
                   binkd_config("77:100/123", dir / (name + "-out"), in, free_loopback_port(),
                                dir / (name + ".log"),
                                "maxclients 1\nnode 77:100/0 127.0.0.1:" + std::to_string(port) +
                                    " " + password + "\n"));
        run_to_end({binkd.string(), "-p", "-P", "77:100/0", (dir / (name + ".cfg")).string()},
                   dir / (name + ".out"), 60s);
        std::vector<fs::path> received;
        for (const auto& entry : fs::directory_iterator(in)) received.push_back(entry.path());
        return received;
    }

    const fs::path binkd = binkd_program;
    fs::path node_lines = dir / "binkd-nodes.inc";
    fs::path coordinator_log = dir / "coordinator.log";
    int port = 0;
    std::unique_ptr<Daemon> coordinator;
};

TEST_F(CoordinatorsBinkd,
       TheNewNodesPollIsPasswordProtectedOnBothSidesAndAWrongPasswordTakesNothing) {
    // The coordinator's binkd runs already, and reads the node lines again once they change.
    start_coordinator();
    const StreamRun run = run_pruner_with(
        inbound, lines({"prune", "Morris.app", "123", "n"}),
        {{"FERNAPP_OUTBOUND", outbound.string()}, {"FERNAPP_BINKD_NODES", node_lines.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(), "File saved as app123.txt\nAdded node 77:100/123 to " +
                                             node_lines.string() +
                                             ".\nNotice for 77:100/123 held in " +
                                             outbound.string() + ".\nMore? (y/n)? n\n"))
        << run.last_screen();
    // The password stays off the screen: the applicant has it already.
    EXPECT_EQ(run.output.find(packet_password), std::string::npos) << run.output;
    EXPECT_EQ(
        read_file(node_lines),
        "# Fernwire's new nodes, added by the pruner\nnode 77:100/123 - " + packet_password + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(node_lines.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, ::getegid());
    // The running binkd reads its configuration again once the file changed:
    // its client manager and its server manager each.
    ASSERT_TRUE(wait_until([&] { return binkd_reread(coordinator_log, node_lines); }, 30s))
        << read_file(coordinator_log);

    // A wrong password is refused, and the notice stays where it is.
    const std::vector<fs::path> taken = poll("impostor", "Guessed1");
    EXPECT_TRUE(taken.empty()) << read_file(dir / "impostor.log");
    EXPECT_TRUE(fs::exists(outbound / held_packet)) << read_file(coordinator_log);
    EXPECT_NE(log_lines_with(read_file(coordinator_log), "incorrect password"), "")
        << read_file(coordinator_log);
    EXPECT_EQ(log_lines_with(read_file(coordinator_log), "pwd protected session"), "");

    const std::vector<fs::path> received = poll("node", packet_password);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(outbound / held_packet); }, 30s))
        << read_file(coordinator_log);
    coordinator->stop();
    const std::string node_secure =
        log_lines_with(read_file(dir / "node.log"), "pwd protected session");
    const std::string coordinator_secure =
        log_lines_with(read_file(coordinator_log), "pwd protected session");
    EXPECT_NE(node_secure, "") << read_file(dir / "node.log");
    EXPECT_NE(coordinator_secure, "") << read_file(coordinator_log);
    std::cout << "node's binkd: " << node_secure << "coordinator's binkd: " << coordinator_secure
              << "impostor, coordinator's side: "
              << log_lines_with(read_file(coordinator_log), "assword");

    ASSERT_EQ(received.size(), 1u) << read_file(dir / "node.log") << read_file(coordinator_log);
    const Tossed tossed = toss_with_crashmail(dir / "crashmail", dir / "node-in");
    EXPECT_EQ(report_figure(tossed.report, "Imported messages"), 1) << tossed.report;
    EXPECT_EQ(report_figure(tossed.report, "Bad messages"), 0) << tossed.report;
    ASSERT_EQ(tossed.messages.size(), 1u);
    EXPECT_NE(tossed.messages[0].find("is now node 77:100/123 of Fernwire."), std::string::npos);
    EXPECT_EQ(tossed.messages[0].find(packet_password), std::string::npos);
}

TEST_F(CoordinatorsBinkd, ARandomPasswordThatNoEmailTookIsShownForTheCoordinatorToPassOn) {
    // The application names the host its mailer answers on.
    dir.write(
        "inbound/Second.app",
        application_file(",999,Second_Board,Twin_Oaks_OH,Kim_Second,1-555-555-0150,9600,CM,XA",
                         "kim@example.org", "", "binkp://bbs.example.org:24555/"));
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Second.app", "124", "n"}),
                                          {{"FERNAPP_BINKD_NODES", node_lines.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string password = shown_password(run.output, "77:100/124");
    ASSERT_FALSE(password.empty()) << run.output;
    EXPECT_TRUE(shows(run.last_screen(), "Added node 77:100/124 to " + node_lines.string() +
                                             ".\nNo e-mail took the session password of "
                                             "77:100/124: pass it on yourself.\nnode 77:100/124 "
                                             "bbs.example.org:24555 " +
                                             password + "\nMore?"))
        << run.last_screen();
    EXPECT_EQ(
        read_file(node_lines),
        "# Fernwire's new nodes, added by the pruner\nnode 77:100/124 bbs.example.org:24555 " +
            password + "\n");
}

TEST_F(CoordinatorsBinkd, ANodeListedAlreadyIsRefusedAndNothingChanges) {
    const std::string listed = "# Fernwire's new nodes\nnode 77:100/123@fernwire - Old\n";
    write_file(node_lines, listed);
    const fs::path segment = dir / "net100.seg";
    write_file(segment, net_100_segment);
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", outbound.string()},
                                           {"FERNAPP_SEGMENT", segment.string()},
                                           {"FERNAPP_BINKD_NODES", node_lines.string()}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run.last_screen(),
                      "File saved as app123.txt\nNode 77:100/123 is already "
                      "listed in " +
                          node_lines.string() +
                          " (node 77:100/123@fernwire): nothing changed\nMore?"))
        << run.last_screen();
    EXPECT_EQ(read_file(node_lines), listed);
    EXPECT_EQ(read_file(segment), net_100_segment);
    EXPECT_TRUE(fs::is_empty(outbound));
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
    // No packet password given: the e-mail carries the random one.
    dir.write("inbound/Morris.app", application_file());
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

TEST_F(MailedNotice, OnlyTheMailCarriesARandomPasswordAndTheNetmailSaysSo) {
    dir.write("inbound/Morris.app", application_file());
    const StreamRun run = run_pruner_with(
        inbound, lines({"prune", "Morris.app", "123", "n"}),
        {{"FERNAPP_SENDMAIL", "/usr/bin/msmtp"}, {"FERNAPP_OUTBOUND", outbound.string()}}, [this] {
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
        });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string password = shown_password(run.output, "77:100/123");
    ASSERT_FALSE(password.empty()) << run.output;
    ASSERT_TRUE(sink->arrived(1));
    EXPECT_NE(read_file(mail / "1.eml").find("Your session password is " + password + "."),
              std::string::npos);
    const std::string held = read_file(outbound / held_packet);
    EXPECT_EQ(held.find(password), std::string::npos);
    EXPECT_NE(held.find("Your session password was sent by e-mail to the address in your "
                        "application."),
              std::string::npos);
}

TEST_F(MailedNotice, TheApplicantsOwnPacketPasswordIsNeverSent) {
    const StreamRun run = prune("Morris.app");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(sink->arrived(1));
    const std::string message = read_file(mail / "1.eml");
    EXPECT_NE(message.find("areamgr/packet password of your application"), std::string::npos)
        << message;
    EXPECT_EQ(message.find(packet_password), std::string::npos) << message;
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
