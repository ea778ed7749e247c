// The delivery lines in a real terminal: the completion screen as ever, one
// line per delivery from row 22, and the cursor left in column 1 of the row
// after the last of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sample_answers.hpp"
#include "tests/tmux_session.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using test::sample_answers;
using test::TmuxOptions;
using test::TmuxSession;
using test::with_loose_replies;

TEST(TerminalDelivery, LinesFromRow22AndTheCursorBelowThem) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    std::string pattern = (fs::temp_directory_path() / "fernapp-outbound-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path outbound = root / "outbound";
    fs::create_directory(outbound);
    std::ofstream(root / "sendmail") << "#!/bin/sh\ncat >/dev/null\nexit 75\n";
    ::chmod((root / "sendmail").c_str(), 0755);

    TmuxOptions options;
    options.environment = {"FERNAPP_OUTBOUND=" + outbound.string(),
                           "FERNAPP_SENDMAIL=" + (root / "sendmail").string()};
    TmuxSession tmux(FERNAPP_BINARY, options);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_cursor(29, 4)) << tmux.dump();
    for (const std::string& answer : sample_answers(with_loose_replies({}))) {
        tmux.type(answer);
        tmux.send_keys({"Enter"});
    }
    EXPECT_EQ(tmux.wait_for_exit(), 3) << tmux.dump();
    const std::vector<std::string> rows = tmux.rows();
    EXPECT_EQ(rows[4], std::string(29, ' ') + "Morris.app completed!");
    EXPECT_EQ(rows[19], "Welcome to Fernwire!  You'll hear from us shortly.");
    EXPECT_EQ(rows[20], "");
    EXPECT_EQ(rows[21], "Morris.app queued for 77:100/0 in " + outbound.string() + ".");
    EXPECT_EQ(rows[22], "Morris.app not mailed: sendmail exited with status 75");
    // The shell's next output begins in column 1 of the row after.
    EXPECT_EQ(rows[23], TmuxSession::end_marker) << tmux.dump();
    EXPECT_EQ(rows[24], "");

    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace fernapp
