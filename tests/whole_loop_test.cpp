// The whole loop with real programs on loopback, each started and stopped by
// its pid: a sysop at the form and a visitor of fernapp-web queue their
// applications in the outbound of binkd as Debian runs it (user ftn), which
// sends both to the coordinator's binkd (the second Morris.app arrives as
// Morris.app.1); the take-in moves them into the working directory; the
// pruner assigns two numbers into the segment and the node lines; ifcico's
// ifindex and nlookup find both; each new node polls with its own password,
// holds a secure session on both sides and collects its notice, which
// crashmail tosses; a caller at the temporary address collects nothing.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <regex>
#include <string>

#include "tests/coordinator_run.hpp"
#include "tests/delivery_peers.hpp"
#include "tests/other_user.hpp"
#include "tests/peer_process.hpp"
#include "tests/sample_answers.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

constexpr uid_t applicant_uid = 64323;
constexpr gid_t nogroup = 65534;

// Only `env` of the settings, in a child before exec.
void only_settings(const std::map<std::string, std::string>& env) {
    for (const char* name : delivery_setting_names) ::unsetenv(name);
    for (const char* name : {"FERNAPP_SEGMENT", "FERNAPP_HUB", "FERNAPP_BINKD_NODES"})
        ::unsetenv(name);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
}

// The answers as a JSON array of strings.
std::string json_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        if (out.size() > 1) out += ",";
        out += "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += "\"";
    }
    return out + "]";
}

// crashmail's figure after `label` in its report, or -1.
int figure(const std::string& report, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(report, match, std::regex(label + ": +([0-9]+)"))) return -1;
    return std::stoi(match[1].str());
}

// crashmail tossing the packets in `packets` as the node `aka`: its report.
std::string toss(const fs::path& root, const fs::path& packets, const std::string& aka,
                 std::vector<std::string>& messages) {
    for (const char* d : {"netmail", "bad", "out", "tmp"}) fs::create_directories(root / d);
    const fs::path prefs = root / "crashmail.prefs";
    write_text_file(
        prefs, "SYSOP \"Sysop\"\nLOGFILE \"" + (root / "log").string() + "\"\nLOGLEVEL 3\n" +
                   "DUPEFILE \"" + (root / "dupes").string() + "\" 200\nDUPEMODE BAD\n" +
                   "DEFAULTZONE 77\nINBOUND \"" + packets.string() + "\"\nOUTBOUND \"" +
                   (root / "out").string() + "\"\nTEMPDIR \"" + (root / "tmp").string() +
                   "\"\nCREATEPKTDIR \"" + (root / "tmp").string() + "\"\nPACKETDIR \"" +
                   (root / "out").string() + "\"\nSTATSFILE \"" + (root / "stats").string() +
                   "\"\nNOROUTE\nAKA " + aka + "\nDOMAIN \"fernwire\"\nNETMAIL \"NETMAIL\" " + aka +
                   " MSG \"" + (root / "netmail").string() + "\"\nAREA \"BAD\" " + aka + " MSG \"" +
                   (root / "bad").string() + "\"\n");
    run_to_end({"crashmail", "SETTINGS", prefs.string(), "TOSS"}, root / "crashmail.out", 60s);
    for (const auto& entry : fs::directory_iterator(root / "netmail"))
        if (entry.path().extension() == ".msg") messages.push_back(read_file(entry.path()));
    return read_file(root / "crashmail.out");
}

TEST(WholeLoop, TwoApplicationsByTwoRoutesBecomeTwoSecureNodesThatCollectTheirNotices) {
    const auto started = std::chrono::steady_clock::now();
    if (::geteuid() != 0) GTEST_SKIP() << "binkd as ftn and an applicant's account need root";
    for (const char* program : {"/usr/sbin/binkd", "/usr/bin/crashmail", "/usr/bin/node",
                                "/usr/lib/ifmail/ifindex", "/usr/lib/ifmail/nlookup"})
        ASSERT_TRUE(fs::exists(program)) << program << ": run scripts/setup.sh --test";
    const fs::path web_server = fs::path(FERNAPP_BINARY).parent_path() / "fernapp-web";
    if (!fs::exists(web_server)) GTEST_SKIP() << "fernapp-web is not built (no Boost)";
    if (!fs::exists(fs::path(FERNAPP_SOURCE_DIR) / "web/node_modules/ws"))
        GTEST_SKIP() << "the page's modules are missing: make setup-web";
    const passwd* ftn = ::getpwnam("ftn");
    ASSERT_NE(ftn, nullptr) << "Debian's binkd package makes the user ftn";
    const uid_t ftn_uid = ftn->pw_uid;
    const gid_t ftn_gid = ftn->pw_gid;
    FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("ftn", ftn_uid, ftn_gid);
    FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("the applicant's account", applicant_uid, nogroup);

    ScratchDir root;
    own(root.path(), 0, 0, 0755);
    // The applicants' side: a BBS, the web host's spool, and binkd's spool
    // as Debian lays it out, open to the ftn group.
    const fs::path spool = root / "ftn";
    const fs::path outb = spool / "outb";
    const fs::path bbs = root / "bbs";
    const fs::path intake = root / "intake";
    for (const fs::path& dir : {outb, spool / "inb", bbs, intake}) fs::create_directories(dir);
    own(spool, ftn_uid, ftn_gid, 02775);
    own(outb, ftn_uid, ftn_gid, 02775);
    // Shared by the sysop and the web server, its copy folder is the
    // mailer's, made once as the README says.
    fs::create_directories(outb / "fernapp");
    own(outb / "fernapp", ftn_uid, ftn_gid, 02770);
    own(spool / "inb", ftn_uid, ftn_gid, 0755);
    own(bbs, applicant_uid, nogroup, 0755);
    own(intake, ftn_uid, ftn_gid, 0755);

    // The coordinator's side: binkd, which includes the node lines; the
    // working directory; the net's segment.
    const fs::path coordinator = root / "coordinator";
    const fs::path inbound = coordinator / "inb";
    const fs::path outbound = coordinator / "outbound";
    const fs::path work = coordinator / "work";
    for (const fs::path& dir : {inbound, outbound, work}) fs::create_directories(dir);
    const fs::path node_lines = coordinator / "binkd-nodes.inc";
    write_text_file(node_lines, "# Fernwire's new nodes, added by the pruner\n");
    own(node_lines, 0, 0, 0640);
    const fs::path segment = coordinator / "net100.seg";
    write_text_file(segment, net_100_segment);
    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const fs::path coordinator_cfg = coordinator / "binkd.cfg";
    const fs::path coordinator_log = coordinator / "binkd.log";
    // As Debian runs it (-C: its configuration read again when a file of it
    // changed), calling and answering, and looking at it every second.
    write_text_file(coordinator_cfg,
                    binkd_config("77:100/0", outbound, 77, inbound, port, coordinator_log,
                                 "rescan-delay 1\ninclude " + node_lines.string() + "\n"));
    fs::last_write_time(node_lines, fs::last_write_time(node_lines) - std::chrono::hours(1));
    Daemon coordinator_binkd({binkd_program, "-C", coordinator_cfg.string()},
                             coordinator / "binkd.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator_binkd.running(); }, 30s));

    const fs::path applicant_cfg = spool / "binkd.cfg";
    const fs::path applicant_log = spool / "binkd.log";
    write_text_file(
        applicant_cfg,
        binkd_config("77:100/999", outb, 77, spool / "inb", free_loopback_port(), applicant_log,
                     "node 77:100/0@fernwire 127.0.0.1:" + std::to_string(port) + " -\n"));
    const std::map<std::string, std::string> applicant_settings{
        {"FERNAPP_OUTBOUND", outb.string()}, {"FERNAPP_BINKD_CONFIG", applicant_cfg.string()}};
    // binkd as ftn calls the coordinator once and ends.
    const auto binkd_sends = [&](const std::string& name) {
        const pid_t pid = spawn({binkd_program, "-p", "-P", "77:100/0", applicant_cfg.string()},
                                root / (name + ".out"), [&] { become(ftn_uid, ftn_gid, ftn_gid); });
        if (!wait_for_exit(pid, 60s)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    };
    const fs::path flow_file = outb / "00640000.flo";
    const std::string queued = "^" + (outb / "fernapp" / "Morris.app").string() + "\n";

    // 1. The sysop at the form, in the ftn group: Morris.app is queued and sent.
    SampleAnswers pat = with_loose_replies({});
    pat.password = "Pat-pass1";
    pat.email = "pat@example.org";
    const StreamRun form = run_stream(bbs, lines(sample_answers(pat)), [&] {
        only_settings(applicant_settings);
        become(applicant_uid, nogroup, ftn_gid);
    });
    ASSERT_EQ(form.exit_code, 0) << form.output;
    EXPECT_EQ(read_file(flow_file), queued);
    binkd_sends("first-poll");
    const std::string pats = read_file(bbs / "Morris.app");
    EXPECT_TRUE(wait_until([&] { return read_file(inbound / "Morris.app") == pats; }, 30s))
        << read_file(applicant_log) << read_file(coordinator_log);

    // 2. A visitor of the page, Ann Morrisey: her Morris.app lands in the
    // spool and is queued under the same name; it arrives as Morris.app.1.
    const int web_port = free_loopback_port();
    auto web = std::make_unique<Daemon>(
        std::vector<std::string>{web_server.string(), "--spool", intake.string(), "--port",
                                 std::to_string(web_port), "--user", "ftn"},
        root / "web.out", [&] { only_settings(applicant_settings); });
    ASSERT_TRUE(wait_until([&] { return listening(web_port) || !web->running(); }, 30s))
        << read_file(root / "web.out");
    SampleAnswers ann = with_loose_replies({});
    // (Of another size than Pat's: binkd takes a file of the same name and
    // size for one it already has, and drops it.)
    ann.first_name = "Annie";
    ann.last_name = "Morrisey";
    ann.password = "Annie-pass2";
    ann.email = "ann@example.org";
    const auto visited = run_to_end(
        {"/usr/bin/node", std::string(FERNAPP_SOURCE_DIR) + "/tests/peers/web_visitor.js",
         std::to_string(web_port), json_array(sample_answers(ann))},
        root / "visitor.out", 90s);
    EXPECT_EQ(visited, 0) << read_file(root / "visitor.out") << read_file(root / "web.out");
    web->stop();
    const std::string anns = read_file(intake / "Morris.app");
    ASSERT_NE(anns.find("Annie_Morrisey"), std::string::npos) << read_file(root / "web.out");
    EXPECT_EQ(read_file(flow_file), queued)
        << read_file(root / "web.out") << read_file(root / "visitor.out");
    binkd_sends("second-poll");
    EXPECT_TRUE(wait_until([&] { return read_file(inbound / "Morris.app.1") == anns; }, 30s))
        << read_file(applicant_log) << read_file(coordinator_log);

    // 3. The take-in: both into the working directory; the spool's copy of
    // Ann's is there already and is not made again.
    const pid_t take_in = spawn({FERNAPP_BINARY, "--take-in", inbound.string(), intake.string()},
                                root / "take-in.out", [&] {
                                    if (::chdir(work.c_str()) != 0) ::_exit(125);
                                });
    EXPECT_EQ(wait_for_exit(take_in, 30s), 0) << read_file(root / "take-in.out");
    const std::string took = read_file(root / "take-in.out");
    EXPECT_EQ(took, "Took Morris.app from " + (inbound / "Morris.app").string() +
                        "\nTook Morris~1.app from " + (inbound / "Morris.app.1").string() +
                        "\nTook Morris~1.app from " + (intake / "Morris.app").string() +
                        " (its copy was there already)\n");
    EXPECT_EQ(read_file(work / "Morris.app"), pats);
    EXPECT_EQ(read_file(work / "Morris~1.app"), anns);

    // 4. The pruner in the working directory: 123 for Pat, 124 for Ann.
    const StreamRun pruner = run_pruner_with(
        work, lines({"prune", "Morris.app", "123", "y", "Morris~1.app", "124", "n"}),
        {{"FERNAPP_SEGMENT", segment.string()},
         {"FERNAPP_BINKD_NODES", node_lines.string()},
         {"FERNAPP_OUTBOUND", outbound.string()},
         {"FERNAPP_BINKD_CONFIG", coordinator_cfg.string()}});
    ASSERT_EQ(pruner.exit_code, 0) << pruner.output;
    const std::string nodes = read_file(node_lines);
    EXPECT_NE(nodes.find("node 77:100/123 - Pat-pass1\n"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("node 77:100/124 - Annie-pass2\n"), std::string::npos) << nodes;

    // 5. ifcico's index of the segment finds both.
    const fs::path ifmail = root / "ifmail.config";
    write_text_file(ifmail, "logfile " + (root / "iflog").string() + "\ndebugfile " +
                                (root / "ifdebug").string() + "\naddress 77:100/0\nnodelist " +
                                segment.string() + " 77:100/0@fernwire\ninbound " +
                                inbound.string() + "\noutbound " + (root / "ifout").string() +
                                "\n");
    ASSERT_EQ(
        run_to_end({"/usr/lib/ifmail/ifindex", "-I" + ifmail.string()}, root / "ifindex.out", 60s),
        0)
        << read_file(root / "ifindex.out");
    for (const auto& [node, sysop] : {std::pair{"77:100/123", "SysOp: Pat Morrison\n"},
                                      std::pair{"77:100/124", "SysOp: Annie Morrisey\n"}}) {
        const fs::path found = root / ("nlookup-" + std::string(node).substr(7) + ".out");
        EXPECT_EQ(
            run_to_end({"/usr/lib/ifmail/nlookup", "-I" + ifmail.string(), "-v", node}, found, 60s),
            0);
        EXPECT_NE(read_file(found).find(sysop), std::string::npos) << read_file(found);
    }

    // The running binkd reads its configuration again with the new node
    // lines: its client manager and its server manager each.
    ASSERT_TRUE(wait_until([&] { return binkd_reread(coordinator_log, node_lines); }, 30s))
        << read_file(coordinator_log);
    // A caller presenting the temporary address, without a password.
    const auto call_as = [&](const std::string& name, const std::string& address,
                             const std::string& password) {
        const fs::path in = root / (name + "-in");
        fs::create_directories(in);
        fs::create_directories(root / (name + "-out"));
        write_text_file(root / (name + ".cfg"),
                        binkd_config(address, root / (name + "-out"), 77, in, free_loopback_port(),
                                     root / (name + ".log"),
                                     "maxclients 1\nnode 77:100/0 127.0.0.1:" +
                                         std::to_string(port) + " " + password + "\n"));
        run_to_end({binkd_program, "-p", "-P", "77:100/0", (root / (name + ".cfg")).string()},
                   root / (name + ".out"), 60s);
        std::vector<fs::path> received;
        for (const auto& entry : fs::directory_iterator(in)) received.push_back(entry.path());
        return received;
    };
    EXPECT_TRUE(call_as("stranger", "77:100/999", "-").empty()) << read_file(root / "stranger.log");
    std::cout << "77:100/999 without a password, the coordinator's binkd: "
              << log_lines_with(read_file(coordinator_log), "non-secure")
              << log_lines_with(read_file(root / "stranger.log"), "done (");
    // The notices wait for their own nodes, and none holds a password.
    for (const char* held : {"0064007b.hut", "0064007c.hut"}) {
        const std::string packet = read_file(outbound / held);
        EXPECT_NE(packet, "") << held;
        EXPECT_EQ(packet.find("Pat-pass1"), std::string::npos) << held;
        EXPECT_EQ(packet.find("Annie-pass2"), std::string::npos) << held;
    }

    // 6. Each new node polls with its own password and tosses its notice.
    int files_collected = 0;
    long secure_sessions = 0;
    for (const auto& [name, address, password] : {std::tuple{"pat", "77:100/123", "Pat-pass1"},
                                                  std::tuple{"ann", "77:100/124", "Annie-pass2"}}) {
        SCOPED_TRACE(name);
        const std::vector<fs::path> received = call_as(name, address, password);
        files_collected += static_cast<int>(received.size());
        const std::string node_log = read_file(root / (std::string(name) + ".log"));
        const std::string node_side = log_lines_with(node_log, "pwd protected session");
        const std::string coordinator_side =
            log_lines_with(read_file(coordinator_log), "pwd protected session");
        EXPECT_NE(node_side, "") << node_log;
        // One password-protected session more on the coordinator's side.
        ++secure_sessions;
        EXPECT_EQ(std::count(coordinator_side.begin(), coordinator_side.end(), '\n'),
                  secure_sessions)
            << read_file(coordinator_log);
        std::cout << address << ", its binkd: " << node_side << address
                  << ", the coordinator's binkd: " << coordinator_side;
        ASSERT_EQ(received.size(), 1u) << node_log;
        std::vector<std::string> messages;
        const std::string report = toss(root / (std::string(name) + "-crashmail"),
                                        root / (std::string(name) + "-in"), address, messages);
        EXPECT_EQ(figure(report, "Imported messages"), 1) << report;
        EXPECT_EQ(figure(report, "Bad messages"), 0) << report;
        ASSERT_EQ(messages.size(), 1u) << report;
        EXPECT_NE(messages[0].find("is now node " + std::string(address) + " of Fernwire."),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(messages[0].find(password), std::string::npos) << messages[0];
    }
    coordinator_binkd.stop();
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count() /
                         1000.0;
    std::cout << "the whole loop: " << seconds << " s; files taken in: 2 (and 1 already there); "
              << "notices collected: " << files_collected << "\n"
              << took;
}

}  // namespace
}  // namespace fernapp
