// The file layer's defences seen in a real terminal (tmux): a file name that
// tries to draw a listing of its own, Ctrl+C while a huge sparse file is
// being read, and no core file limit while the program runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tmux_test.hpp"

namespace {

using Rows = std::vector<std::string>;

const std::string file_prompt = "Enter application file name to clip (include extension)?";

class TerminalFileSafety : public fernapp::test::TmuxTest {
  protected:
    // Types `prune` as the board name and waits for the file-name question.
    void start_pruner() {
        tmux().type("prune");
        tmux().send_keys({"Enter"});
        ASSERT_TRUE(tmux().wait_for_text(file_prompt)) << tmux().dump();
    }
};

TEST_F(TerminalFileSafety, NameThatForgesAListingIsShownAsGlyphs) {
    const std::filesystem::path dir = tmux().directory();
    std::ofstream(dir / "zz\f Directory of C:\\APPS\r\rTrusted.app") << "x";
    std::ofstream(dir / "Morris.app") << "y";
    start_pruner();
    const Rows rows = tmux().rows();
    EXPECT_EQ(rows[0], "                   Fernwire application pruner") << tmux().dump();
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], " Directory of " + std::filesystem::canonical(dir).string());
    EXPECT_EQ(rows[4].find("Morris.app "), 0u) << tmux().dump();
    EXPECT_EQ(rows[5].find("zz\u2640 Directory of C:\\APPS\u266a\u266aTrusted.app "), 0u)
        << tmux().dump();
    EXPECT_EQ(rows[6], "        2 file(s)              2 bytes");
}

TEST_F(TerminalFileSafety, CtrlCWhileAHugeSparseFileIsReadEndsTheProgram) {
    const std::filesystem::path file = tmux().directory() / "Z.app";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, 16LL << 30) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of 16 GB here";
    start_pruner();
    tmux().type("Z.app");
    const auto start = std::chrono::steady_clock::now();
    // Ctrl+C right behind Enter: it waits in the keyboard while the file is read.
    tmux().send_keys({"Enter", "C-c"});
    ASSERT_TRUE(tmux().wait_for_text("*Break*")) << tmux().dump();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    ASSERT_TRUE(tmux().wait_for_text("Press any key to return to system")) << tmux().dump();
    for (const std::string& row : tmux().rows())
        EXPECT_EQ(row.find("That file was not found"), std::string::npos) << tmux().dump();
    // Keys typed in the short pause before the wait are dropped: one until it ends.
    EXPECT_TRUE(tmux().wait_for([&] {
        tmux().send_keys({"x"});
        return tmux().wait_for([&] { return tmux().exited(); }, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(tmux().wait_for_exit(), 0);
}

TEST_F(TerminalFileSafety, CoreFileLimitIsZeroWhileTheProgramRuns) {
    const pid_t pid = tmux().program_pid();
    ASSERT_NE(pid, 0);
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    std::string soft, hard;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) != 0) continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        fields >> soft >> hard;
    }
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
}

}  // namespace
