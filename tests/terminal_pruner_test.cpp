// The pruner in a real terminal (tmux): the banner, the listing, the sample
// application line on two rows, the node assignment file and its blinking
// message, a second cycle and the not-found end; and an application file
// whose fields hold terminal control sequences, which must reach the
// terminal as glyphs and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "tests/test_files.hpp"
#include "tests/tmux_test.hpp"

namespace {

using fernapp::test::StyledCell;
using fernapp::test::StyledRows;
using fernapp::test::TmuxSession;

using Rows = std::vector<std::string>;

using namespace fernapp::test::xterm_colours;

const std::string sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP";
const std::string sample_file = sample_line +
                                "\r\n\r\r\n\r\n"
                                "Name:  --    : Pat Morrison\r\n"
                                "Voice #      : 1-555-555-0199\r\n"
                                "Sex          : M\r\n";

const std::string banner = "                   Fernwire application pruner";
const std::string file_prompt = "Enter application file name to clip (include extension)? ";
const std::string node_prompt = " Enter new node number you are assigning ? ";

using fernapp::test::read_file;

class TerminalPruner : public fernapp::test::TmuxTest {
  protected:
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(tmux().directory() / name, std::ios::binary) << bytes;
    }

    // Types `prune` as the board name and waits for the file-name question,
    // which follows the banner, the listing and two empty rows; gives its row.
    int start_pruner() {
        tmux().type("prune");
        tmux().send_keys({"Enter"});
        return wait_for_file_prompt();
    }

    int wait_for_file_prompt() {
        int row = 0;
        EXPECT_TRUE(tmux().wait_for([&] {
            const Rows rows = tmux().rows();
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows[r] == file_prompt.substr(0, file_prompt.size() - 1)) {
                    row = static_cast<int>(r) + 1;
                    return tmux().cursor() ==
                           std::pair{static_cast<int>(file_prompt.size()), row - 1};
                }
            return false;
        })) << tmux().dump();
        return row;
    }
};

TEST_F(TerminalPruner, SampleFileCycleThenAMissingFile) {
    write("Morris.app", sample_file);
    const int prompt_row = start_pruner();
    ASSERT_EQ(prompt_row, 10) << tmux().dump();

    // The banner in yellow, then the listing and its two empty rows.
    Rows rows = tmux().rows();
    EXPECT_EQ(rows[0], banner);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], " Directory of " + tmux().directory().string()) << tmux().dump();
    EXPECT_EQ(rows[3], "");
    // The name in 20 columns, the size right-aligned in the next 12.
    const std::string size = std::to_string(sample_file.size());
    EXPECT_TRUE(
        rows[4].starts_with("Morris.app" + std::string(10 + 12 - size.size(), ' ') + size + "  "))
        << rows[4];
    EXPECT_TRUE(rows[5].starts_with("        1 file(s)")) << rows[5];
    EXPECT_TRUE(rows[6].ends_with(" bytes free")) << rows[6];
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(rows[8], "");
    {
        const StyledRows styled = tmux().styled_rows();
        for (int col = 20; col <= static_cast<int>(banner.size()); ++col) {
            const StyledCell cell = TmuxSession::cell(styled, 1, col);
            if (cell.glyph == " ") continue;
            EXPECT_EQ(cell.fg, ansi_yellow) << "column " << col;
            EXPECT_EQ(cell.bg, ansi_black) << "column " << col;
        }
        EXPECT_EQ(TmuxSession::cell(styled, 10, 1).fg, ansi_light_cyan);
    }

    // The file's application line on two rows: the first 80 characters fill
    // row 13, up to the comma after V32b.
    tmux().type("Morris.app");
    tmux().send_keys({"Enter"});
    ASSERT_TRUE(tmux().wait_for_cursor(static_cast<int>(node_prompt.size()), 18)) << tmux().dump();
    rows = tmux().rows();
    EXPECT_EQ(rows[9], file_prompt + "Morris.app");
    EXPECT_EQ(rows[10], "");
    EXPECT_EQ(rows[11], "");
    EXPECT_EQ(rows[12], sample_line.substr(0, 80));
    EXPECT_EQ(rows[13], "V42,VFC,MNP");
    for (int r = 15; r <= 17; ++r) EXPECT_EQ(rows[r - 1], "") << "row " << r;
    EXPECT_EQ(rows[17], " Node number set = 999");
    EXPECT_EQ(rows[18], node_prompt.substr(0, node_prompt.size() - 1));

    tmux().type("123");
    tmux().send_keys({"Enter"});
    const std::string more = "More? (y/n)? ";
    ASSERT_TRUE(tmux().wait_for_row(22, "More? (y/n)?")) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(static_cast<int>(more.size()), 21)) << tmux().dump();
    rows = tmux().rows();
    EXPECT_EQ(rows[18], node_prompt + "123");
    EXPECT_EQ(rows[19], "");
    const std::string saved = "File saved as app123.txt";
    EXPECT_EQ(rows[20], saved);
    {
        // Blinking blue, as SGR 5 and 34; the question after it light cyan again.
        const std::string escaped = tmux().capture_escaped();
        const StyledRows styled = fernapp::test::parse_styled_capture(escaped);
        for (int col = 1; col <= static_cast<int>(saved.size()); ++col) {
            const StyledCell cell = TmuxSession::cell(styled, 21, col);
            if (cell.glyph == " ") continue;
            EXPECT_TRUE(cell.blink) << "column " << col;
            EXPECT_EQ(cell.fg, ansi_blue) << "column " << col;
            EXPECT_EQ(cell.bg, ansi_black) << "column " << col;
            EXPECT_FALSE(cell.bold) << "column " << col;
        }
        const StyledCell question = TmuxSession::cell(styled, 22, 1);
        EXPECT_FALSE(question.blink);
        EXPECT_EQ(question.fg, ansi_light_cyan);
    }
    EXPECT_EQ(read_file(tmux().directory() / "app123.txt"),
              ",123" + sample_line.substr(4) + "\r\n");
    EXPECT_EQ(read_file(tmux().directory() / "app123.txt").size(), 93u);

    // y: a new cycle on a cleared screen.
    tmux().type("y");
    tmux().send_keys({"Enter"});
    ASSERT_TRUE(tmux().wait_for([&] { return tmux().row(22).empty(); })) << tmux().dump();
    ASSERT_EQ(wait_for_file_prompt(), 10) << tmux().dump();
    rows = tmux().rows();
    EXPECT_EQ(rows[0], banner);
    EXPECT_TRUE(rows[4].starts_with("Morris.app ")) << rows[4];  // the .txt file is not listed
    EXPECT_TRUE(rows[5].starts_with("        1 file(s)")) << rows[5];
    for (int r = 11; r <= 25; ++r) EXPECT_EQ(rows[r - 1], "") << "row " << r;

    // A missing file: the message alone on a cleared screen, and a normal end.
    tmux().type("nothere.app");
    tmux().send_keys({"Enter"});
    ASSERT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
    rows = tmux().rows();
    EXPECT_EQ(rows[0], "That file was not found....");
    EXPECT_EQ(rows[1], TmuxSession::end_marker);
    for (int r = 3; r <= 25; ++r) EXPECT_EQ(rows[r - 1], "") << "row " << r;
    EXPECT_FALSE(std::filesystem::exists(tmux().directory() / "appnothere.txt"));
}

TEST_F(TerminalPruner, ControlSequencesInAFileShowAsGlyphs) {
    // A title change, a clear, a move home, red, and a C1 CSI that would move
    // the cursor: each field one of them. The BEL ending the title sequence is
    // the bell and takes no cell.
    const std::string line =
        ",999,\x1b]0;PWNED\x07,\x1b[2J\x1b[H,\x1b[31mRED,\x9b"
        "5;5HX";
    write("evil.app", line + "\r\n\r\r\n\r\n");
    const std::string title = tmux().format("#{pane_title}");
    const int prompt_row = start_pruner();
    ASSERT_EQ(prompt_row, 10) << tmux().dump();
    tmux().type("evil.app");
    tmux().send_keys({"Enter"});

    // The screen as the program's model has it: the line on row 13, the
    // node number question on row 18 with the cursor after it.
    const std::string shown = ",999,\u2190]0;PWNED,\u2190[2J\u2190[H,\u2190[31mRED,\u00a25;5HX";
    ASSERT_TRUE(tmux().wait_for_row(13, shown)) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(static_cast<int>(node_prompt.size()), 17)) << tmux().dump();
    const Rows rows = tmux().rows();
    EXPECT_EQ(rows[0], banner);  // not cleared
    EXPECT_EQ(rows[9], file_prompt + "evil.app");
    EXPECT_EQ(rows[13], "");
    EXPECT_EQ(rows[16], " Node number set = 999");
    EXPECT_EQ(rows[17], node_prompt.substr(0, node_prompt.size() - 1));

    // Not recoloured: the whole line in light cyan on black.
    const StyledRows styled = tmux().styled_rows();
    const auto& cells = styled[12];
    ASSERT_GE(cells.size(), 30u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].glyph == " ") continue;
        EXPECT_EQ(cells[i].fg, ansi_light_cyan) << "column " << i + 1;
        EXPECT_EQ(cells[i].bg, ansi_black) << "column " << i + 1;
    }
    // The title stays the terminal's own.
    EXPECT_EQ(tmux().format("#{pane_title}"), title);
    EXPECT_EQ(tmux().format("#{pane_title}#{window_name}").find("PWNED"), std::string::npos);

    // The bytes go on to the node assignment file unchanged.
    tmux().type("7");
    tmux().send_keys({"Enter"});
    ASSERT_TRUE(tmux().wait_for_row(21, "More? (y/n)?")) << tmux().dump();
    EXPECT_EQ(tmux().row(20), "File saved as app7.txt");
    EXPECT_EQ(read_file(tmux().directory() / "app7.txt"), ",7," + line.substr(5) + "\r\n");
    tmux().send_keys({"n", "Enter"});
    EXPECT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
    EXPECT_EQ(tmux().format("#{pane_title}"), title);
}

TEST_F(TerminalPruner, EveryShownByteTakesOneCell) {
    // Every byte that is shown as a glyph, in one field of 242 characters:
    // the codes the console acts on (bell, tab, home, clear, the cursor
    // moves) and the reader's separators left out. If any glyph took two
    // cells or none, or any byte reached the terminal as itself, the rows and
    // the cursor below would be off.
    std::string field;
    for (int b = 1; b < 256; ++b) {
        const bool acted_on = b == 7 || (b >= 9 && b <= 13) || (b >= 28 && b <= 31);
        const bool separator = b == ',' || b == '"' || b == 26;
        if (!acted_on && !separator) field += static_cast<char>(b);
    }
    ASSERT_EQ(field.size(), 242u);
    write("all.app", ",999," + field + "\r\n\r\r\n");
    ASSERT_EQ(start_pruner(), 10) << tmux().dump();
    tmux().type("all.app");
    tmux().send_keys({"Enter"});

    // The field does not fit after ",999," and starts on a row of its own:
    // rows 14 to 16 full, two glyphs on row 17.
    ASSERT_TRUE(tmux().wait_for_row(21, " Node number set = 999")) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(static_cast<int>(node_prompt.size()), 21)) << tmux().dump();
    const Rows rows = tmux().rows();
    EXPECT_EQ(rows[12], ",999,");
    for (int r = 0; r < 4; ++r) {
        std::string expected;
        for (std::size_t i = 80 * r; i < std::min<std::size_t>(field.size(), 80 * (r + 1)); ++i)
            fernapp::append_glyph(expected, static_cast<std::uint8_t>(field[i]), true);
        EXPECT_EQ(rows[13 + r], expected) << "row " << 14 + r;
    }
    EXPECT_EQ(rows[17], "");
    EXPECT_EQ(rows[0], banner);
}

}  // namespace
