#include "delivery/outbound_queue.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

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
            queue_file_attach(base(), where, path, time, waits);
            return "";
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    }

    // The copy's reason as above; `copy` gets the copy's path.
    std::string queue_copy(const FlowFileLocation& where, const std::string& name,
                           const std::string& bytes, std::string* copy = nullptr) {
        try {
            const std::string path =
                queue_file_copy(base(), where, base() + "/fernapp", name, bytes, time, waits);
            if (copy) *copy = path;
            return "";
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    }

    ScratchDir dir;
    FakeTime time;
    OutboundWaits waits;
};

TEST_F(OutboundQueue, WritesTheFlowFileAndLeavesNoLock) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.dlo", "^/x.pkt\n");
    dir.write("outbound/00640000.try", "");
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
    // The mailer's other files stay as they were.
    EXPECT_EQ(dir.read("outbound/00640000.dlo"), "^/x.pkt\n");
    EXPECT_TRUE(dir.exists("outbound/00640000.try"));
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

TEST_F(OutboundQueue, GivesUpAfterTheWaitPassedInAndLeavesTheMailersLockAlone) {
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
    waits.lock_wait = std::chrono::seconds(2);
    EXPECT_EQ(queue(node({77, 100, 0, 0})), base() +
                                                "/00640000.bsy: still locked by a mailer "
                                                "session after 2 seconds");
    EXPECT_EQ(waited, std::chrono::seconds(10 + 2));
}

// A mailer's lock under each of its other names: the call lock, and both
// in upper case, as binkd honours them.
class OtherLockNames : public OutboundQueue, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherLockNames, AreWaitedForAndNamedWhenTheyStay) {
    ::mkdir(base().c_str(), 0755);
    const std::string lock = std::string("outbound/00640000") + GetParam();
    dir.write(lock, "4711\n");
    waits.lock_wait = std::chrono::seconds(2);
    EXPECT_EQ(queue(node({77, 100, 0, 0})),
              (dir / lock).string() + ": still locked by a mailer session after 2 seconds");
    EXPECT_EQ(dir.read(lock), "4711\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
    EXPECT_FALSE(dir.exists("outbound/00640000.flo"));
    // The session ends after a second: the file is queued.
    time.on_sleep = [&](Clock::duration) { ::unlink((dir / lock).c_str()); };
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
}

INSTANTIATE_TEST_SUITE_P(Names, OtherLockNames, ::testing::Values(".BSY", ".csy", ".CSY"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return std::string(name == ".BSY"   ? "UpperCaseBusy"
                                                : name == ".csy" ? "CallLock"
                                                                 : "UpperCaseCallLock");
                         });

TEST_F(OutboundQueue, AStaleCallLockIsTakenOver) {
    ::mkdir(base().c_str(), 0755);
    dir.write("outbound/00640000.CSY", "999999999\n");
    const std::string lock = base() + "/00640000.CSY";
    const std::time_t old = std::time(nullptr) - 3600;
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
    EXPECT_EQ(queue(node({77, 100, 0, 0})), "");
    EXPECT_FALSE(dir.exists("outbound/00640000.CSY"));
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
}

TEST_F(OutboundQueue, AFlowFileThatCannotBeOpenedIsNamed) {
    ::mkdir(base().c_str(), 0755);
    ::mkdir((dir / "outbound/00640000.flo").c_str(), 0755);
    EXPECT_EQ(queue(node({77, 100, 0, 0})), base() + "/00640000.flo: Is a directory");
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
}

// What is planted at the flow file's name is never read whole or waited on.
struct PlantedFlowFile {
    const char* name;
    std::function<void(const std::string& flow_file)> plant;
    const char* reason;  // after "<flow file>: "
};

void PrintTo(const PlantedFlowFile& c, std::ostream* os) {
    *os << c.name;
}

class PlantedFlowFiles : public OutboundQueue,
                         public ::testing::WithParamInterface<PlantedFlowFile> {};

TEST_P(PlantedFlowFiles, AreRefusedAndTheCopyAndTheLockGo) {
    ::mkdir(base().c_str(), 0755);
    const std::string flow_file = base() + "/00640000.flo";
    GetParam().plant(flow_file);
    EXPECT_EQ(queue_copy(node({77, 100, 0, 0}), "Morris.app", "bytes"),
              flow_file + ": " + GetParam().reason);
    EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
    EXPECT_FALSE(dir.exists("outbound/fernapp/Morris.app"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedFlowFiles,
    ::testing::Values(PlantedFlowFile{"AFifo",
                                      [](const std::string& f) { ::mkfifo(f.c_str(), 0666); },
                                      "not a regular file"},
                      PlantedFlowFile{"ASparseFileOfThreeGigabytes",
                                      [](const std::string& f) {
                                          const int fd =
                                              ::open(f.c_str(), O_WRONLY | O_CREAT, 0666);
                                          ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
                                          ::close(fd);
                                      },
                                      "larger than 1 MiB"},
                      PlantedFlowFile{"ASymbolicLink",
                                      [](const std::string& f) {
                                          ASSERT_EQ(::symlink("/etc/passwd", f.c_str()), 0);
                                      },
                                      "Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutboundQueue, QueuesACopyThatTheMailerDeletesOnceSent) {
    ::mkdir(base().c_str(), 0755);
    std::string copy;
    EXPECT_EQ(queue_copy(node({77, 100, 0, 0}), "Morris.app", "first", &copy), "");
    EXPECT_EQ(copy, base() + "/fernapp/Morris.app");
    EXPECT_EQ(dir.read("outbound/fernapp/Morris.app"), "first");
    EXPECT_EQ(dir.read("outbound/00640000.flo"), "^" + copy + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((dir / "outbound/00640000.flo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // A second application of the same name never replaces the first.
    EXPECT_EQ(queue_copy(node({77, 100, 0, 0}), "Morris.app", "second", &copy), "");
    EXPECT_EQ(copy, base() + "/fernapp/Morris~1.app");
    EXPECT_EQ(dir.read("outbound/fernapp/Morris.app"), "first");
    EXPECT_EQ(dir.read("outbound/fernapp/Morris~1.app"), "second");
    const std::string copies = base() + "/fernapp/";
    EXPECT_EQ(dir.read("outbound/00640000.flo"), std::string("^")
                                                     .append(copies)
                                                     .append("Morris.app\n^")
                                                     .append(copies)
                                                     .append("Morris~1.app\n"));
    // Only the copies and the flow file: no temporary file, no lock.
    EXPECT_EQ(fernapp::test::tree(dir / "outbound"),
              (std::set<std::string>{"00640000.flo", "fernapp", "fernapp/Morris.app",
                                     "fernapp/Morris~1.app"}));
}

TEST_F(OutboundQueue, WhatIsMadeGetsTheBasesGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
    ::mkdir(base().c_str(), 0775);
    constexpr gid_t mailer = 4242;
    ASSERT_EQ(::chown(base().c_str(), 0, mailer), 0);
    ASSERT_EQ(::chmod(base().c_str(), 0775), 0);
    EXPECT_EQ(queue_copy(node({1, 100, 77, 3}), "Morris.app", "x"), "");
    struct Made {
        const char* path;
        mode_t mode;
    };
    for (const Made made :
         {Made{"outbound/fernapp", 02775}, Made{"outbound/fernapp/Morris.app", 0640},
          Made{"outbound.001", 02775}, Made{"outbound.001/0064004d.pnt", 02775},
          Made{"outbound.001/0064004d.pnt/00000003.flo", 0660}}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / made.path).c_str(), &st), 0) << made.path;
        EXPECT_EQ(st.st_gid, mailer) << made.path;
        EXPECT_EQ(st.st_mode & 07777, made.mode) << made.path;
    }
}

TEST_F(OutboundQueue, ALinkPlantedAsTheCopyFolderIsNotFollowed) {
    ::mkdir(base().c_str(), 0755);
    ::mkdir((dir / "elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "outbound/fernapp").c_str()), 0);
    EXPECT_EQ(queue_copy(node({77, 100, 0, 0}), "Morris.app", "x"),
              base() + "/fernapp: Not a directory");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// A lock file of a process, its time set `age` back.
void plant_lock(const std::string& path, const std::string& text, std::chrono::seconds age) {
    std::ofstream(path) << text;
    const timespec back{::time(nullptr) - static_cast<time_t>(age.count()), 0};
    const timespec times[2] = {back, back};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The pid of a process that has ended.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

struct LockCase {
    const char* name;
    std::function<std::string()> text;
    std::chrono::seconds age;
    bool taken_over;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class StaleLocks : public OutboundQueue, public ::testing::WithParamInterface<LockCase> {};

TEST_P(StaleLocks, AreTakenOverOnlyOldAndWithoutTheirProcess) {
    ::mkdir(base().c_str(), 0755);
    const std::string lock = base() + "/00640000.bsy";
    const std::string text = GetParam().text();
    plant_lock(lock, text, GetParam().age);
    waits.lock_wait = std::chrono::seconds(1);
    const std::string reason = queue(node({77, 100, 0, 0}));
    if (GetParam().taken_over) {
        EXPECT_EQ(reason, "");
        EXPECT_FALSE(dir.exists("outbound/00640000.bsy"));
        EXPECT_EQ(dir.read("outbound/00640000.flo"), "/bbs/Morris.app\n");
        EXPECT_EQ(time.sleeps, 0);
    } else {
        EXPECT_EQ(reason, lock + ": still locked by a mailer session after 1 second");
        EXPECT_EQ(dir.read("outbound/00640000.bsy"), text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleLocks,
    ::testing::Values(
        LockCase{"OfAnEndedProcessAndOld", [] { return std::to_string(ended_pid()) + "\n"; },
                 std::chrono::minutes(11), true},
        LockCase{"WithoutAPidAndOld", [] { return std::string(); }, std::chrono::minutes(11), true},
        LockCase{"OfAnEndedProcessButRecent", [] { return std::to_string(ended_pid()) + "\n"; },
                 std::chrono::minutes(9), false},
        LockCase{"OfAProcessThatRunsAndOld", [] { return std::to_string(::getppid()) + "\n"; },
                 std::chrono::hours(5), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
