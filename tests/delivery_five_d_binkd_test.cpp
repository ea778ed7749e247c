// The file attach with a 5D binkd: two domains, each with a base of its own
// (fidonet's serves zone 2, fernwire's zone 77). fernapp queues zone 77 in
// fernwire's base, where binkd looks for it, and binkd sends the file.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(FiveDBinkd, SendsTheFileQueuedInTheBaseOfTheZonesDomain) {
    ASSERT_TRUE(fs::exists(binkd_program)) << "binkd is not installed: run scripts/setup.sh --test";
    ScratchDir root;
    const fs::path spool = root / "ftn";
    const fs::path outb = spool / "outb";
    const fs::path fernwire = spool / "fernwire";
    const fs::path form = root / "bbs";
    const fs::path inbound = root / "coordinator" / "inbound";
    for (const fs::path& dir :
         {outb, fernwire, spool / "inb", form, inbound, root / "coordinator" / "outbound"})
        fs::create_directories(dir);

    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const fs::path coordinator_log = root / "coordinator" / "binkd.log";
    write_text_file(root / "coordinator" / "binkd.cfg",
                    binkd_config("77:100/0", root / "coordinator" / "outbound", 77, inbound, port,
                                 coordinator_log, ""));
    Daemon coordinator({binkd_program, "-s", (root / "coordinator" / "binkd.cfg").string()},
                       root / "coordinator.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator.running(); }, 30s));
    ASSERT_TRUE(coordinator.running()) << read_file(coordinator_log);

    const fs::path config = root / "binkd.cfg";
    const fs::path log = spool / "binkd.log";
    write_text_file(
        config, binkd_config_text(
                    "domain fidonet " + outb.string() + " 2\ndomain fernwire " + fernwire.string() +
                        " 77\n",
                    "2:5047/999@fidonet 77:100/999@fernwire", spool / "inb", free_loopback_port(),
                    log, "node 77:100/0@fernwire 127.0.0.1:" + std::to_string(port) + " -\n"));
    const StreamRun run = run_form_delivering(
        form, {{"FERNAPP_OUTBOUND", outb.string()}, {"FERNAPP_BINKD_CONFIG", config.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(
        run.last_screen().find("\nMorris.app queued for 77:100/0 in " + fernwire.string() + ".\n"),
        std::string::npos)
        << run.last_screen();
    EXPECT_FALSE(fs::exists(outb.string() + ".04d"));
    const fs::path flow_file = fernwire / "00640000.flo";
    EXPECT_EQ(read_file(flow_file), "^" + (fernwire / "fernapp" / "Morris.app").string() + "\n");

    run_to_end({binkd_program, "-p", "-P", "77:100/0", config.string()}, root / "applicant.out",
               60s);
    const std::string application = read_file(form / "Morris.app");
    EXPECT_TRUE(wait_until([&] { return read_file(inbound / "Morris.app") == application; }, 30s))
        << read_file(log) << read_file(coordinator_log);
    // binkd says it sends the file, before its queue is empty.
    const std::string sent = read_file(log);
    const std::size_t sending =
        sent.find("sent: " + (fernwire / "fernapp" / "Morris.app").string());
    EXPECT_NE(sending, std::string::npos) << sent;
    EXPECT_LT(sending, sent.find("the queue is empty")) << sent;
    EXPECT_FALSE(fs::exists(flow_file)) << sent;
}

}  // namespace
}  // namespace fernapp
