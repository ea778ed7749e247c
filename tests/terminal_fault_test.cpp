// A fault of the program's own in a real terminal (tmux): something thrown
// that is no failure of the table still ends in the failure report, and the
// terminal comes back as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/tmux_session.hpp"

namespace {

using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;

struct FaultCase {
    const char* name;
    const char* kind;  // FERNAPP_TEST_FAULT
};

class TerminalFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(TerminalFault, ShowsTheFailureReportAndRestoresTheTerminal) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    TmuxOptions options;
    options.environment = {std::string("FERNAPP_TEST_FAULT=") + GetParam().kind};
    TmuxSession tmux(FERNAPP_FOREIGN_FAULT_BINARY, options);
    ASSERT_TRUE(tmux.started()) << "tmux did not start";
    ASSERT_TRUE(tmux.wait_for_cursor(29, 4)) << tmux.dump();
    tmux.type("Town");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Press any key to return to system")) << tmux.dump();
    bool reported = false;
    for (const std::string& row : tmux.rows())
        reported = reported || row.find(
                                   "Illegal function call in line No line number in "
                                   "module APP      at address ") == 0;
    EXPECT_TRUE(reported) << tmux.dump();
    // A key after the short pause ends the program.
    EXPECT_TRUE(tmux.wait_for([&] {
        tmux.send_keys({"x"});
        return tmux.wait_for([&] { return tmux.exited(); }, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(tmux.wait_for_exit(), 255) << tmux.dump();
    const std::string stty = tmux.stty_after_exit();
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost", "iexten"})
        EXPECT_TRUE(TmuxSession::stty_has(stty, mode)) << mode << " is off:\n" << stty;
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.format("#{wrap_flag}"), "1");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TerminalFault,
                         ::testing::Values(FaultCase{"StandardException", "standard"},
                                           FaultCase{"ForeignType", "int"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
