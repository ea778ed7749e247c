// Input that nobody should send, and the program keeping its head: pasted
// floods, random bytes on standard input, and application files from
// strangers that are not what they claim to be.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <random>

#include "tests/other_user.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using test::lines;
using test::run_stream;
using test::ScratchDir;

// A CPU limit, so that a hang shows as a failed test and not a stuck suite.
void limit_cpu() {
    rlimit limit{10, 10};
    setrlimit(RLIMIT_CPU, &limit);
}

TEST(HostileInput, PastedFloodKeepsTheFirst255AndLosesNoLaterKey) {
    ScratchDir dir;
    const std::string flood(10000, 'a');
    const auto run =
        run_stream(dir.path(), lines({flood,  "Twin Oaks", "OH", "Pat", "Li", "1-555-555-0123",
                                      "2400", "7",         "",   "",    "",   "",
                                      "",     "",          "",   "",    "",   "",
                                      "",     "",          "",   "",    "",   "",
                                      "",     "",          "",   "",    "",   "",
                                      "",     "",          "",   "",    "",   "",
                                      "",     "",          "",   "",    "",   "",
                                      "",     ""}),
                   limit_cpu);
    ASSERT_EQ(run.exit_code, 0) << run.last_screen();
    const std::string file = dir.read("Li.app");
    EXPECT_EQ(file.substr(0, file.find("\r\n")),
              ",999," + std::string(255, 'a') +
                  ",Twin_Oaks_OH,Pat_Li,1-555-555-0123,2400,??,V32b,"
                  "V42b,V34,MNP");
}

TEST(HostileInput, RandomBytesOnStandardInputNeverCrashOrHang) {
    std::mt19937 random(20261220);
    for (int round = 0; round < 12; ++round) {
        ScratchDir dir;
        std::string keys;
        const int length = 200 + static_cast<int>(random() % 4000);
        // Half the rounds without Ctrl+C, so that they go deeper than the first break.
        while (static_cast<int>(keys.size()) < length) {
            const char c = static_cast<char>(random() % 256);
            if (c != 3 || round % 2 == 0) keys += c;
        }
        const auto run = run_stream(dir.path(), keys, limit_cpu);
        // A normal end, a break, or a failure report: never a signal.
        EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 255) << "round " << round;
    }
}

class HostileFile : public ::testing::Test {
  protected:
    ScratchDir dir;

    // Runs the pruner on `name` with node number 5 and gives the last screen.
    std::string prune(const std::string& name, int expected_exit = 0) {
        const auto run = run_stream(dir.path(), lines({"prune", name, "5", "n"}), limit_cpu);
        EXPECT_EQ(run.exit_code, expected_exit) << run.output;
        for (unsigned char c : run.output)
            EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\f') << "control byte " << int(c);
        return run.last_screen();
    }
};

TEST_F(HostileFile, RandomBytes) {
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        std::string bytes;
        for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(random() % 256);
        dir.write("r.app", bytes);
        const auto run = run_stream(dir.path(), lines({"prune", "r.app", "5", "n"}), limit_cpu);
        EXPECT_TRUE(run.exit_code == 0) << run.output;
    }
}

TEST_F(HostileFile, EveryControlCode) {
    std::string bytes = ",999,";
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 32; ++b) bytes += static_cast<char>(b);
    dir.write("c.app", bytes);
    prune("c.app");
}

TEST_F(HostileFile, FieldTooLongToCollect) {
    dir.write("long.app", ",999," + std::string(40000, 'x') + ",a\r\n");
    EXPECT_EQ(prune("long.app"), "That file was not found....\n");
    EXPECT_FALSE(dir.exists("app5.txt"));
}

TEST_F(HostileFile, TenThousandFields) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes.append("f").append(std::to_string(i)).append(",");
    dir.write("many.app", bytes);
    prune("many.app");
    std::string expected;
    for (int i = 0; i < 99; ++i) {
        if (i) expected += ',';
        expected += i == 1 ? std::string("5") : std::string("f").append(std::to_string(i));
    }
    EXPECT_EQ(dir.read("app5.txt"), expected + "\r\n");
}

TEST_F(HostileFile, FifoIsRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo((dir / "pipe.app").c_str(), 0600), 0);
    EXPECT_EQ(prune("pipe.app"), "That file was not found....\n");
}

TEST_F(HostileFile, DeviceIsRefused) {
    std::filesystem::create_symlink("/dev/zero", dir / "zero.app");
    EXPECT_EQ(prune("zero.app"), "That file was not found....\n");
}

TEST_F(HostileFile, UnreadableFile) {
    FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("nobody", 65534, 65534);
    dir.write("locked.app", ",999,a,b\r\n\r\r\n");
    ::chmod((dir / "locked.app").c_str(), 0);
    ::chmod(dir.path().c_str(), 0777);
    const auto run = run_stream(dir.path(), lines({"prune", "locked.app", "5", "n"}), [] {
        // As root every file is readable: read as nobody instead.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.last_screen(), "That file was not found....\n");
}

}  // namespace
}  // namespace fernapp
