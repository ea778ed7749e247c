// The application file sent the FidoNet way, end to end: the form queues it
// in the applicant's binkd outbound, a real binkd calls the coordinator's
// real binkd on loopback, the file arrives byte for byte, and the pruner
// assigns its node number in the coordinator's inbound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/delivery_peers.hpp"
#include "tests/delivery_run.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;

struct BinkdCase {
    const char* name;
    const char* send_to;      // FERNAPP_SEND_TO, or "" for the default
    const char* destination;  // the coordinator's binkd's address
    int destination_zone;
    const char* zone_directory;  // where the flow file lies, below the applicant
    const char* flow_file;
};

void PrintTo(const BinkdCase& c, std::ostream* os) {
    *os << c.name;
}

using fernapp::test::read_file;

class BinkdDelivery : public ::testing::TestWithParam<BinkdCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(binkd)) << "binkd is not installed: run scripts/setup.sh --test";
    }
    const std::string binkd = binkd_program;
    ScratchDir root;
};

TEST_P(BinkdDelivery, TheFileArrivesAndThePrunerAssignsItsNode) {
    const BinkdCase& c = GetParam();
    // The applicant's side: the form's directory, binkd's outbound and inbound.
    const fs::path form = root / "bbs";
    const fs::path outbound = root / "applicant" / "outbound";
    const fs::path applicant_inbound = root / "applicant" / "inbound";
    // The coordinator's side.
    const fs::path inbound = root / "coordinator" / "inbound";
    for (const fs::path& dir :
         {form, outbound, applicant_inbound, inbound, root / "coordinator" / "outbound"})
        fs::create_directories(dir);

    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const fs::path coordinator_conf = root / "coordinator" / "binkd.conf";
    const fs::path coordinator_log = root / "coordinator" / "binkd.log";
    write_text_file(coordinator_conf,
                    binkd_config(c.destination, root / "coordinator" / "outbound",
                                 c.destination_zone, inbound, port, coordinator_log, ""));
    Daemon coordinator({binkd, "-s", coordinator_conf.string()}, root / "coordinator.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator.running(); }, 30s));
    ASSERT_TRUE(coordinator.running())
        << read_file(root / "coordinator.out") << read_file(coordinator_log);

    std::map<std::string, std::string> env{{"FERNAPP_OUTBOUND", outbound.string()}};
    if (*c.send_to) env["FERNAPP_SEND_TO"] = c.send_to;
    const StreamRun run = run_form_delivering(form, env);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const fs::path written = form / "Morris.app";
    const std::string application = read_file(written);
    ASSERT_EQ(application.substr(0, delivery_sample_line.size() + 2),
              delivery_sample_line + "\r\n");
    const fs::path zone_directory = root / "applicant" / c.zone_directory;
    EXPECT_NE(run.last_screen().find("\nMorris.app queued for " + std::string(c.destination) +
                                     " in " + zone_directory.string() + ".\n"),
              std::string::npos)
        << run.last_screen();
    // A copy is queued, which binkd deletes once sent; the file stays as written.
    const fs::path flow_file = zone_directory / c.flow_file;
    const fs::path copy = outbound / "fernapp" / "Morris.app";
    EXPECT_EQ(read_file(flow_file), "^" + copy.string() + "\n");
    EXPECT_EQ(read_file(copy), application);

    // The applicant's binkd calls once and ends; its exit status says nothing.
    const fs::path applicant_conf = root / "applicant" / "binkd.conf";
    const fs::path applicant_log = root / "applicant" / "binkd.log";
    write_text_file(applicant_conf,
                    binkd_config("77:100/999", outbound, 77, applicant_inbound,
                                 free_loopback_port(), applicant_log,
                                 "maxclients 1\nnode " + std::string(c.destination) +
                                     " 127.0.0.1:" + std::to_string(port) + " -\n"));
    run_to_end({binkd, "-p", "-P", c.destination, applicant_conf.string()}, root / "applicant.out",
               60s);

    const fs::path arrived = inbound / "Morris.app";
    EXPECT_TRUE(wait_until([&] { return read_file(arrived) == application; }, 30s))
        << read_file(applicant_log) << read_file(coordinator_log);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(flow_file); }, 30s))
        << read_file(applicant_log);
    EXPECT_FALSE(fs::exists(copy));
    // The applicant's own file is left as the form wrote it.
    EXPECT_EQ(read_file(written), application);
    EXPECT_EQ(fs::status(written).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    coordinator.stop();
    const StreamRun pruner = run_stream(inbound, lines({"prune", "Morris.app", "123", "n"}));
    EXPECT_EQ(pruner.exit_code, 0) << pruner.output;
    EXPECT_EQ(read_file(inbound / "app123.txt"), ",123" + delivery_sample_line.substr(4) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, BinkdDelivery,
                         ::testing::Values(BinkdCase{"ToTheRegionalCoordinator", "", "77:100/0", 77,
                                                     "outbound", "00640000.flo"},
                                           BinkdCase{"ToTheForwardingNodeInZoneOne", "forward",
                                                     "1:100/77", 1, "outbound.001",
                                                     "0064004d.flo"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
