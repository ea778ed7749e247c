// The coordinator's side as Debian runs binkd: binkd as its own user `ftn`
// with Debian's domains (zone 2's fidonet, fernwire another name of it),
// reading the node lines that the pruner, run by the coordinator's account
// in the ftn group, adds; and the new node's binkd, with the lines the
// README gives for Debian's stock configuration, polling it with its
// password.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/coordinator_run.hpp"
#include "tests/delivery_peers.hpp"
#include "tests/other_user.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

// The coordinator's account: a uid with no entry of its own, in nogroup and ftn.
constexpr uid_t coordinator_uid = 64322;
constexpr gid_t nogroup = 65534;

std::size_t lines_with(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST(DebianCoordinatorBinkd, ReadsTheNodeLinesThePrunerAddsAndTheNewNodesSessionIsSecure) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running binkd as ftn and the pruner as a coordinator needs root";
    FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("the coordinator's account", coordinator_uid, nogroup);
    ASSERT_TRUE(fs::exists(binkd_program)) << "binkd is not installed: run scripts/setup.sh --test";
    const passwd* ftn = ::getpwnam("ftn");
    ASSERT_NE(ftn, nullptr) << "Debian's binkd package makes the user ftn";
    const uid_t ftn_uid = ftn->pw_uid;
    const gid_t ftn_gid = ftn->pw_gid;
    ASSERT_EQ(::getpwuid(coordinator_uid), nullptr);

    ScratchDir root;
    own(root.path(), 0, 0, 0755);
    const fs::path spool = root / "ftn";
    const fs::path outb = spool / "outb";
    const fs::path etc = root / "binkd";
    const fs::path nodes_dir = etc / "fernwire";
    for (const fs::path& dir : {spool, outb, spool / "inb", nodes_dir}) fs::create_directories(dir);
    own(spool, ftn_uid, ftn_gid, 02775);
    own(outb, ftn_uid, ftn_gid, 02775);
    own(spool / "inb", ftn_uid, ftn_gid, 0755);
    // The node lines: the coordinator's, in a directory of its own, read by ftn's group.
    own(nodes_dir, coordinator_uid, ftn_gid, 0750);
    const fs::path node_lines = nodes_dir / "nodes.inc";
    write_text_file(node_lines, "# Fernwire's new nodes\n");
    own(node_lines, coordinator_uid, ftn_gid, 0640);
    fs::last_write_time(node_lines, fs::last_write_time(node_lines) - std::chrono::hours(1));

    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const fs::path config = etc / "binkd.cfg";
    const fs::path log = spool / "binkd.log";
    write_text_file(
        config, binkd_config_text(debian_domains(outb), "77:100/0@fernwire", spool / "inb", port,
                                  log, "rescan-delay 1\ninclude " + node_lines.string() + "\n"));
    Daemon coordinator_binkd({binkd_program, "-C", config.string()}, root / "coordinator.out",
                             [&] { become(ftn_uid, ftn_gid, ftn_gid); });
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator_binkd.running(); }, 30s));
    ASSERT_TRUE(coordinator_binkd.running())
        << read_file(log) << read_file(root / "coordinator.out");

    // The pruner, run by the coordinator where the applications are.
    const fs::path work = root / "work";
    fs::create_directories(work);
    write_text_file(work / "Morris.app",
                    application_file(pruner_sample_line, "pat@example.org", "Mor-ris.7"));
    own(work / "Morris.app", coordinator_uid, nogroup, 0600);
    own(work, coordinator_uid, nogroup, 0755);
    const StreamRun run = run_pruner_with(work, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_OUTBOUND", outb.string()},
                                           {"FERNAPP_BINKD_CONFIG", config.string()},
                                           {"FERNAPP_BINKD_NODES", node_lines.string()}},
                                          [&] { become(coordinator_uid, nogroup, ftn_gid); });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(), "Added node 77:100/123 to " + node_lines.string() +
                                             ".\nNotice for 77:100/123 held in " + outb.string() +
                                             ".04d.\nMore?"))
        << run.last_screen();
    EXPECT_EQ(read_file(node_lines), "# Fernwire's new nodes\nnode 77:100/123 - Mor-ris.7\n");
    struct stat st {};
    ASSERT_EQ(::stat(node_lines.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, coordinator_uid);
    EXPECT_EQ(st.st_gid, ftn_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const fs::path held = outb.string() + ".04d/0064007b.hut";
    ASSERT_TRUE(fs::exists(held));
    ASSERT_TRUE(wait_until(
        [&] { return lines_with(read_file(log), node_lines.string() + " changed!") >= 2; }, 30s))
        << read_file(log);

    // The new node: Debian's domains, and the README's lines for its new address.
    const fs::path node = root / "node";
    for (const fs::path& dir : {node / "outb", node / "inb"}) fs::create_directories(dir);
    write_text_file(node / "binkd.cfg",
                    binkd_config_text(debian_domains(node / "outb"), "77:100/123@fernwire",
                                      node / "inb", free_loopback_port(), node / "binkd.log",
                                      "maxclients 1\nnode 77:100/0@fernwire 127.0.0.1:" +
                                          std::to_string(port) + " Mor-ris.7\n"));
    run_to_end({binkd_program, "-p", "-P", "77:100/0@fernwire", (node / "binkd.cfg").string()},
               root / "node.out", 60s);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(held); }, 30s)) << read_file(log);
    coordinator_binkd.stop();
    EXPECT_EQ(lines_with(read_file(node / "binkd.log"), "pwd protected session"), 1u)
        << read_file(node / "binkd.log");
    EXPECT_EQ(lines_with(read_file(log), "pwd protected session"), 1u) << read_file(log);
    std::size_t packets = 0;
    for (const auto& entry : fs::directory_iterator(node / "inb"))
        if (entry.path().extension() == ".pkt") ++packets;
    EXPECT_EQ(packets, 1u) << read_file(node / "binkd.log");
}

}  // namespace
}  // namespace fernapp
