#include "delivery/outbound_queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using test::ScratchDir;

// A clock that moves only when the code under test waits; `on_sleep` runs at
// every wait, with the time waited so far.
class FakeTime : public TimeSource {
  public:
    Clock::time_point now() override { return now_; }
    void sleep_until(Clock::time_point when) override {
        if (when > now_) now_ = when;
        ++sleeps;
        if (on_sleep) on_sleep(now_ - start_);
    }
    int sleeps = 0;
    std::function<void(Clock::duration)> on_sleep;

  private:
    Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
    Clock::time_point now_ = start_;
};

class OutboundQueue : public ::testing::Test {
  protected:
    std::string base() const { return (dir / "outbound").string(); }
    FlowFileLocation node(FtnAddress address, int base_zone = 77) const {
        return flow_file_location(base(), base_zone, address);
    }
    // The reason of the DeliveryError that queuing throws, or "" on success.
    std::string queue(const FlowFileLocation& where, const std::string& path = "/bbs/Morris.app") {
        try {
            queue_file_attach(base(), where, path, time);
            return "";
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    }

    ScratchDir dir;
    FakeTime time;
};

TEST_F(OutboundQueue, WritesTheFlowFileAndLeavesNoLock) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.dlo", "^/x.pkt\n");
    dir.write("outbound/00640000.csy", "");
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
    // The mailer's other files stay as they were.
    EXPECT_EQ(dir.read("outbound/00640000.dlo"), "^/x.pkt\n");
    EXPECT_TRUE(dir.exists("outbound/00640000.csy"));
    EXPECT_EQ(time.sleeps, 0);
}

TEST_F(OutboundQueue, AppendsToAnExistingFlowFileOnceOnly) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.flo", "^/out/1.pkt\n~/sent.zip\n/other.txt");
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(dir.read("outbound/00640000.flo"),
              "^/out/1.pkt\n~/sent.zip\n/other.txt\n/bbs/Morris.app\n");
}

TEST_F(OutboundQueue, MakesTheZoneAndPointDirectories) {
    ::mkdir(base().c_str(), 0755);
    EXPECT_EQ(queue(node({1, 100, 77, 3})), "");
    EXPECT_EQ(dir.read("outbound.001/0064004d.pnt/00000003.flo"), "/bbs/Morris.app\n");
    // Made once; the second time they are there already.
    EXPECT_EQ(queue(node({1, 100, 77, 3}), "/bbs/Li.app"), "");
    EXPECT_EQ(dir.read("outbound.001/0064004d.pnt/00000003.flo"), "/bbs/Morris.app\n/bbs/Li.app\n");
}

TEST_F(OutboundQueue, AMissingBaseIsAnErrorAndIsNotMade) {
    EXPECT_EQ(queue(node({1, 100, 77, 0})), base() + ": No such file or directory");
    EXPECT_FALSE(dir.exists("outbound"));
    EXPECT_FALSE(dir.exists("outbound.001"));
}

TEST_F(OutboundQueue, ABaseThatIsAFileIsAnError) {
    dir.write("outbound", "");
    EXPECT_EQ(queue(node({77, 100, 0, 0})), base() + ": Not a directory");
}

TEST_F(OutboundQueue, AZoneDirectoryThatIsAFileIsAnError) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound.001", "");
    EXPECT_EQ(queue(node({1, 100, 77, 0})), base() + ".001: Not a directory");
}

TEST_F(OutboundQueue, WaitsWhileAMailerHoldsTheLock) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.bsy", "4711\n");
    // The mailer's session ends after three seconds.
    time.on_sleep = [&](Clock::duration waited) {
        if (waited >= std::chrono::seconds(3)) ::unlink((dir / "outbound/00640000.bsy").c_str());
    };
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
    EXPECT_GE(time.sleeps, 3);
}

TEST_F(OutboundQueue, GivesUpAfterTenSecondsAndLeavesTheMailersLockAlone) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.bsy", "4711\n");
    Clock::duration waited{};
    time.on_sleep = [&](Clock::duration w) { waited = w; };
    EXPECT_EQ(queue(node({77, 100, 0, 0})), base() +
                                                "/00640000.bsy: still locked by a mailer "
                                                "session after 10 seconds");
    EXPECT_EQ(waited, std::chrono::seconds(10));
    EXPECT_EQ(dir.read("outbound/00640000.bsy"), "4711\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.flo"));
}

TEST_F(OutboundQueue, AFlowFileThatCannotBeOpenedIsNamed) {
    ::mkdir(base().c_str(), 0755);
    ::mkdir((dir / "outbound/00640000.flo").c_str(), 0755);
    EXPECT_EQ(queue(node({77, 100, 0, 0})), base() + "/00640000.flo: Is a directory");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
}

}  // namespace
}  // namespace fernapp
