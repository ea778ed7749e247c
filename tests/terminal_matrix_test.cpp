// The program under the terminal types sysops use, each in a real terminal
// (tmux): the identification screen, the review screen and its redraw, the
// completion screen and the pruner must show the same text, at the same
// places, with the cursor at the same place, as under xterm-256color (which
// the other terminal tests pin down screen by screen); colours, bold and
// blink as far as the terminal type has them. Padding in a terminfo string
// that reached the terminal as text ($<5>) would show in every row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/tmux_session.hpp"

namespace {

using fernapp::test::StyledCell;
using fernapp::test::StyledRows;
using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;

// What a terminal type can show, as its terminfo entry says.
struct TermAbilities {
    int colours = 0;  // 0 when it has none
    bool bold = false;
    bool blink = false;
};

TermAbilities abilities_of(const std::string& term) {
    auto tput = [&](const char* name) {
        return fernapp::test::run_command({"tput", "-T", term, name});
    };
    TermAbilities a;
    const auto colours = tput("colors");
    const int count = colours.status == 0 ? std::atoi(colours.out.c_str()) : 0;
    a.colours = count >= 8 && tput("setaf").status == 0 ? count : 0;
    a.bold = tput("bold").status == 0;
    a.blink = tput("blink").status == 0;
    return a;
}

// One step of a run: text typed (then Enter unless told), and where the
// cursor then waits, with a row that must read as given before going on.
struct Step {
    std::string typed;
    int x, y;
    int row = 0;  // 0: no row to wait for
    std::string row_text = {};
    std::string checkpoint = {};  // the screen is kept under this name
};

// What a checkpoint keeps of the terminal.
struct Shot {
    std::vector<std::string> rows;
    StyledRows styled;
    std::pair<int, int> cursor;
    std::string cursor_flag;
};

std::string pad(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

const std::string sample_file =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,"
    "MNP\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\n";

// The form from the first question to the completion screen, with a
// correction on the review screen.
std::vector<Step> form_steps() {
    return {
        {"", 29, 4, 11, "Maximum BPS Rate", "identification"},
        {"The Sample Board", 29, 5},
        {"Twin Peaks", 29, 6},
        {"OH", 29, 7},
        {"Pat", 29, 8},
        {"Morrison", 29, 9},
        {"1-555-555-0123", 29, 10},
        {"28800", 2, 17, 6, pad("2) City Located at", 29) + "Twin Peaks", "review"},
        {"2", 29, 5},
        {"Twin Oaks", 2, 17, 6, pad("2) City Located at", 29) + "Twin Oaks", "review_redrawn"},
        {"7", 39, 2},
        {"y", 32, 3},
        {"n", 32, 11},
        {"n", 33, 6},
        {"y", 14, 4, 3, "Do you have.... V.32"},
        {"y", 14, 4, 3, "Do you have.... V.32b"},
        {"", 14, 4, 3, "Do you have.... V.42"},
        {"no", 14, 4, 3, "Do you have.... V.42b"},
        {"n", 14, 4, 3, "Do you have.... MNP5"},
        {"y", 34, 4, 5, "What BBS Software do you run"},
        {"SampleBBS 1.0", 34, 5},
        {"SampleToss 2.0", 34, 6},
        {"24 hours", 42, 9},
        {"y", 34, 4, 5, "What is your Voice phone number"},
        {"1-555-555-0199", 34, 5},
        {"M", 34, 6},
        {"04/12/61", 34, 7},
        {"none", 44, 9},
        {"y", 44, 10},
        {"s3cr et", 5, 12},
        {"none", 33, 13},
        {"n", 5, 15},
        {"none", 5, 17},
        {"", 42, 20},
        {"", 7, 21, 22, TmuxSession::end_marker, "completion"},
    };
}

// The pruner: the listing, one cycle with its blinking message, the end.
std::vector<Step> pruner_steps() {
    const std::string file_prompt = "Enter application file name to clip (include extension)?";
    return {
        {"prune", 57, 9, 10, file_prompt, "pruner_listing"},
        {"Morris.app", 43, 18, 18, " Node number set = 999"},
        {"123", 13, 21, 21, "File saved as app123.txt", "pruner_saved"},
        {"n", 7, 22, 23, TmuxSession::end_marker},
    };
}

// Runs the steps under `term`; the kept screens by name, or a failure.
std::map<std::string, Shot> run_steps(const std::string& term, const std::vector<Step>& steps,
                                      bool with_sample_file) {
    TmuxOptions options;
    options.term = term;
    TmuxSession tmux(FERNAPP_BINARY, options);
    std::map<std::string, Shot> shots;
    EXPECT_TRUE(tmux.started()) << "tmux did not start";
    if (!tmux.started()) return shots;
    if (with_sample_file)
        std::ofstream(tmux.directory() / "Morris.app", std::ios::binary) << sample_file;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (i > 0) {
            if (!step.typed.empty()) tmux.type(step.typed);
            tmux.send_keys({"Enter"});
        } else if (!step.typed.empty()) {
            // The first step waits for the screen before it types.
            EXPECT_TRUE(tmux.wait_for_cursor(29, 4)) << term << "\n" << tmux.dump();
            tmux.type(step.typed);
            tmux.send_keys({"Enter"});
        }
        const bool arrived = tmux.wait_for([&] {
            return tmux.cursor() == std::pair{step.x, step.y} &&
                   (step.row == 0 || tmux.row(step.row) == step.row_text);
        });
        EXPECT_TRUE(arrived) << term << ", step " << i << " (\"" << step.typed << "\")\n"
                             << tmux.dump();
        if (!arrived) return shots;
        if (!step.checkpoint.empty())
            shots[step.checkpoint] = {tmux.rows(), tmux.styled_rows(), tmux.cursor(),
                                      tmux.format("#{cursor_flag}")};
    }
    EXPECT_EQ(tmux.wait_for_exit(), 0) << term;
    return shots;
}

// The cell as this terminal type should show it, given how xterm-256color
// (16 colours, bold and blink) shows it.
StyledCell expected_cell(const StyledCell& reference, const TermAbilities& a) {
    StyledCell cell = reference;
    if (a.colours == 0) {
        cell.bold = a.bold && reference.fg >= 8;
        cell.fg = cell.bg = -1;
    } else if (a.colours < 16) {
        cell.bold = a.bold && reference.fg >= 8;
        if (cell.fg >= 8) cell.fg -= 8;
    }
    cell.blink = a.blink && reference.blink;
    return cell;
}

// Hides what differs from one run to the next: the directory's path in the
// pruner's listing, the file's time and the bytes free.
std::vector<std::string> steady_rows(std::vector<std::string> rows) {
    for (std::string& row : rows) {
        if (row.starts_with(" Directory of ")) row = " Directory of ...";
        if (row.starts_with("Morris.app ")) row = row.substr(0, 32);
        if (row.ends_with(" bytes free")) row = "... bytes free";
    }
    return rows;
}

void expect_same_screen(const std::string& name, const Shot& reference, const Shot& shot,
                        const TermAbilities& a) {
    SCOPED_TRACE(name);
    ASSERT_EQ(steady_rows(shot.rows), steady_rows(reference.rows));
    EXPECT_EQ(shot.cursor, reference.cursor);
    EXPECT_EQ(shot.cursor_flag, reference.cursor_flag);
    const std::vector<std::string> steady = steady_rows(reference.rows);
    for (int row = 1; row <= TmuxSession::height; ++row) {
        // In a row that differs from run to run only the colours are compared.
        const bool varies = steady[row - 1] != reference.rows[row - 1];
        for (int col = 1; col <= TmuxSession::width; ++col) {
            const StyledCell want = TmuxSession::cell(reference.styled, row, col);
            const StyledCell got = TmuxSession::cell(shot.styled, row, col);
            // A blank shows only its background, which a terminal without
            // back-colour erase may leave in its own colour.
            if (want.glyph == " " || (varies && got.glyph == " ")) continue;
            const StyledCell expected = expected_cell(want, a);
            const std::string where = "row " + std::to_string(row) + " column " +
                                      std::to_string(col) + " '" + want.glyph + "'";
            if (!varies) {
                EXPECT_EQ(got.glyph, expected.glyph) << where;
            }
            EXPECT_EQ(got.fg, expected.fg) << where;
            EXPECT_EQ(got.bg, expected.bg) << where;
            EXPECT_EQ(got.bold, expected.bold) << where;
            EXPECT_EQ(got.blink, expected.blink) << where;
        }
    }
}

class TerminalTypes : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_EQ(fernapp::test::run_command({"infocmp", GetParam()}).status, 0)
            << "no terminfo entry for " << GetParam() << " (Debian's ncurses-term has it)";
    }
};

TEST_P(TerminalTypes, ShowTheScreensAsXtermDoes) {
    const std::string term = GetParam();
    const TermAbilities a = abilities_of(term);
    for (const auto& [steps, with_file] :
         {std::pair{form_steps(), false}, std::pair{pruner_steps(), true}}) {
        const auto reference = run_steps("xterm-256color", steps, with_file);
        const auto shots = run_steps(term, steps, with_file);
        std::size_t checkpoints = 0;
        for (const Step& step : steps) checkpoints += step.checkpoint.empty() ? 0 : 1;
        ASSERT_EQ(reference.size(), checkpoints);
        for (const auto& [name, shot] : reference) {
            ASSERT_TRUE(shots.count(name)) << name;
            expect_same_screen(name, shot, shots.at(name), a);
        }
    }
}

// What the reference shows, in brief, so that a fault shared by every
// terminal type does not pass for a match.
void expect_anchors(const std::string& term) {
    const auto shots = run_steps(term, form_steps(), false);
    ASSERT_TRUE(shots.count("completion"));
    const Shot& id = shots.at("identification");
    EXPECT_EQ(id.rows[0], "              Fernwire,  An Application Program");
    EXPECT_EQ(id.rows[4], "BBS Name");
    EXPECT_EQ(id.cursor_flag, "1");
    const Shot& review = shots.at("review_redrawn");
    EXPECT_EQ(review.rows[0], "               Fernwire, An Application Program");
    EXPECT_EQ(review.rows[17], "?");
    const Shot& done = shots.at("completion");
    EXPECT_EQ(done.rows[4], std::string(29, ' ') + "Morris.app completed!");
    EXPECT_EQ(done.rows[19], "Welcome to Fernwire!  You'll hear from us shortly.");
    for (const Shot* shot : {&id, &review, &done})
        for (const std::string& row : shot->rows) EXPECT_EQ(row.find("$<"), std::string::npos);
}

TEST_P(TerminalTypes, AnchorsOfTheScreens) {
    expect_anchors(GetParam());
}

// The reference itself is held to the anchors here and to its screens, cell
// by cell and colour by colour, by the other terminal tests; compared with
// itself it would show nothing.
TEST(ReferenceTerminal, AnchorsOfTheScreens) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    expect_anchors("xterm-256color");
}

INSTANTIATE_TEST_SUITE_P(Matrix, TerminalTypes,
                         ::testing::Values("tmux-256color", "screen", "xterm", "vt100", "vt220",
                                           "linux", "ansi", "rxvt-unicode", "putty"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
