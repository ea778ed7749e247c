// A whole run of the form in a real terminal (tmux): every screen in turn,
// each question's row and where the cursor waits on it, a correction on the
// review screen, repeated screens, the masked password, and the completion
// screen left behind with its colours, the cursor on row 22 for the shell and
// the terminal's modes restored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/tmux_test.hpp"

namespace {

using fernapp::test::StyledCell;
using fernapp::test::StyledRows;
using fernapp::test::TmuxSession;

using Rows = std::vector<std::string>;

using namespace fernapp::test::xterm_colours;

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string pad(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// The 25 rows of a screen: `top` from row 1, the rest empty.
Rows screen(Rows top) {
    for (std::string& row : top) row = trimmed(row);
    top.resize(TmuxSession::height);
    return top;
}

Rows review_screen(const Rows& values, const std::string& reply) {
    const char* labels[] = {
        "1) BBS Name",         "2) City Located at", "3) State (Prov or Country)",
        "4) Sysop First Name", "   Sysop Last Name", "5) BBS Phone Number",
        "6) Maximum BPS Rate"};
    Rows rows{"               Fernwire, An Application Program", "", "", ""};
    for (int i = 0; i < 7; ++i) rows.push_back(pad(labels[i], 29) + values[i]);
    rows.insert(rows.end(), {"", "Non US and Canadian Numbers may edit the text file created",
                             "to correct the Phone number after completing the application",
                             "if your phone number differs from the above required format.", "",
                             "Enter 1-6 to correct, or 7 to continue", "? " + reply});
    return screen(rows);
}

Rows board_screen(const Rows& a, const std::string& confirmation) {
    return screen({"Fernwire, Application continued.... almost done.....", "", "", "",
                   pad("What BBS Software do you run", 34) + a[0],
                   pad("What mail tosser do you use", 34) + a[1],
                   pad("BBS hours of operation", 34) + a[2], "", "",
                   "Is the above information correct?  (y/n)? " + confirmation});
}

class TerminalForm : public fernapp::test::TmuxTest {
  protected:
    // Row `row` reads `question` (its trailing blanks included, which only
    // the cursor shows) and the cursor waits right after it.
    void expect_question(int row, const std::string& question) {
        EXPECT_TRUE(tmux().wait_for_row(row, trimmed(question))) << question << "\n"
                                                                 << tmux().dump();
        EXPECT_TRUE(tmux().wait_for_cursor(static_cast<int>(question.size()), row - 1))
            << question << "\n"
            << tmux().dump();
    }

    // Types an answer and Enter; the cursor then waits at x, y (from 0).
    void answer(const std::string& text, int next_x, int next_y) {
        if (!text.empty()) tmux().type(text);
        tmux().send_keys({"Enter"});
        ASSERT_TRUE(tmux().wait_for_cursor(next_x, next_y)) << text << "\n" << tmux().dump();
    }

    // The whole screen, once it reads `expected`.
    void expect_screen(const Rows& expected) {
        EXPECT_TRUE(tmux().wait_for([&] { return tmux().rows() == expected; })) << tmux().dump();
    }

    // Every written cell of rows `first` to `last`: `fg` on `bg` (a blank
    // shows only its background).
    static void expect_rows_coloured(const StyledRows& rows, int first, int last, int fg, int bg) {
        for (int row = first; row <= last; ++row)
            for (int col = 1; col <= TmuxSession::width; ++col) {
                const StyledCell cell = TmuxSession::cell(rows, row, col);
                if (!cell.written) continue;
                const std::string where =
                    "row " + std::to_string(row) + " column " + std::to_string(col);
                EXPECT_EQ(cell.bg, bg) << where;
                if (cell.glyph != " ") {
                    EXPECT_EQ(cell.fg, fg) << where;
                }
                EXPECT_FALSE(cell.blink) << where;
            }
    }
};

TEST_F(TerminalForm, WholeRunFromIdentificationToCompletion) {
    // Identification: the city is corrected on the review screen.
    const Rows typed{"The Sample Board", "Twin Peaks",     "OH",   "Pat",
                     "Morrison",         "1-555-555-0123", "28800"};
    for (int i = 0; i < 6; ++i) answer(typed[i], 29, 5 + i);
    answer(typed[6], 2, 17);  // on to the review's "? " on row 18
    expect_screen(review_screen(typed, ""));

    // Review: 2 asks the city again over the old answer, whose tail shows
    // until the redraw.
    answer("2", 29, 5);
    tmux().type("Twin Oaks");
    EXPECT_TRUE(tmux().wait_for_row(6, pad("2) City Located at", 29) + "Twin Oakss"))
        << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(38, 5)) << tmux().dump();
    answer("", 2, 17);
    Rows corrected = typed;
    corrected[1] = "Twin Oaks";
    expect_screen(review_screen(corrected, ""));
    tmux().type("7");
    ASSERT_TRUE(tmux().wait_for_row(18, "? 7")) << tmux().dump();
    tmux().send_keys({"Enter"});

    // Node status: both questions on one screen.
    expect_question(3, "Is your system Continuous Mail (y/n) ? ");
    EXPECT_EQ(tmux().row(1), "                  Node Status");
    answer("y", 32, 3);
    expect_question(4, "Is your system Mail only (y/n)? ");
    tmux().send_keys({"n", "Enter"});

    // Mailer screens: n on the first, y on the second.
    expect_question(12, "Enter y/n   n for more mailers? ");
    expect_screen(
        screen({"               Mailer Type", "", "Do you use one of the following Mailers.......",
                "", "Front Door 1.99b and lower", "Front Door 2.01 and higher", "Dutchie 2.9c",
                "Binkley 21. and higher", "D'Bridge 1.2 and lower", "Shotgun (SGmail)", "",
                "Enter y/n   n for more mailers?"}));
    answer("n", 33, 6);
    expect_question(7, "Enter y/n    n for more mailers? ");
    expect_screen(
        screen({"               More Mailers", "", "Do you use one of the following Mailers.......",
                "", "BinkleyTerm 2.0 or Dutchie 2.90b", "", "Enter y/n    n for more mailers?"}));
    tmux().send_keys({"y", "Enter"});

    // Protocols: V.32 y, V.32b empty, V.42 the word no, V.42b n, then MNP5.
    for (const char* protocol : {"V.32", "V.32b", "V.42", "V.42b", "MNP5"}) {
        expect_screen(screen({"                  CCITT protocols", "",
                              std::string("Do you have.... ") + protocol, "", "Enter y/n   ?"}));
        expect_question(5, "Enter y/n   ? ");
        const std::string reply = protocol == std::string("V.32")    ? "y"
                                  : protocol == std::string("V.32b") ? ""
                                  : protocol == std::string("V.42")  ? "no"
                                  : protocol == std::string("V.42b") ? "n"
                                                                     : "y";
        if (!reply.empty()) tmux().type(reply);
        ASSERT_TRUE(tmux().wait_for_row(5, trimmed("Enter y/n   ? " + reply))) << tmux().dump();
        tmux().send_keys({"Enter"});
        // The next screen clears this one.
        ASSERT_TRUE(tmux().wait_for([&] {
            return tmux().row(3) != std::string("Do you have.... ") + protocol;
        })) << tmux().dump();
    }

    // Board details: answered wrongly, refused with n, answered again.
    const Rows wrong{"WrongBBS", "WrongToss", "9 to 5"};
    const Rows board{"SampleBBS 1.0", "SampleToss 2.0", "24 hours"};
    for (const Rows* pass : {&wrong, &board}) {
        ASSERT_TRUE(tmux().wait_for_cursor(34, 4)) << tmux().dump();
        EXPECT_EQ(tmux().row(1), "Fernwire, Application continued.... almost done.....");
        EXPECT_EQ(tmux().row(5), "What BBS Software do you run");
        answer((*pass)[0], 34, 5);
        EXPECT_EQ(tmux().row(6), "What mail tosser do you use");
        answer((*pass)[1], 34, 6);
        EXPECT_EQ(tmux().row(7), "BBS hours of operation");
        tmux().type((*pass)[2]);
        tmux().send_keys({"Enter"});
        expect_question(10, "Is the above information correct?  (y/n)? ");
        const std::string reply = pass == &wrong ? "n" : "y";
        tmux().type(reply);
        expect_screen(board_screen(*pass, reply));
        // Light cyan, like the answers.
        const StyledRows styled = tmux().styled_rows();
        EXPECT_EQ(TmuxSession::cell(styled, 10, 1).fg, ansi_light_cyan);
        EXPECT_EQ(TmuxSession::cell(styled, 10, 43).fg, ansi_light_cyan);
        tmux().send_keys({"Enter"});
        if (pass == &wrong) {  // asked again on a cleared screen
            ASSERT_TRUE(tmux().wait_for_row(6, "")) << tmux().dump();
        }
    }

    // Personal details: each answer where its question says.
    ASSERT_TRUE(tmux().wait_for_cursor(34, 4)) << tmux().dump();
    EXPECT_EQ(tmux().row(1), "Fernwire, Application continued.... really almost done.....");
    EXPECT_EQ(tmux().row(5), "What is your Voice phone number");
    answer("1-555-555-0199", 34, 5);
    EXPECT_EQ(tmux().row(6), "Sex (M/F)");
    answer("M", 34, 6);
    EXPECT_EQ(tmux().row(7), "Birthday  (MM/DD/YY)");
    answer("04/12/61", 34, 7);
    EXPECT_EQ(tmux().row(8), "FIDO Node number?");
    answer("none", 44, 9);
    EXPECT_EQ(tmux().row(9), "");
    EXPECT_EQ(tmux().row(10), "Will you call Long Distance for mail?");
    answer("y", 44, 10);
    EXPECT_EQ(tmux().row(11), "What areamgr/packet password will you use");
    // The password shows as one * per character, never as typed.
    tmux().type("s3cr et");
    const std::string masked = pad("What areamgr/packet password will you use", 44) + "*******";
    EXPECT_TRUE(tmux().wait_for_row(11, masked)) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(51, 10)) << tmux().dump();
    EXPECT_EQ(tmux().capture_escaped().find("s3cr"), std::string::npos);
    tmux().send_keys({"Enter"});
    // Transx: the question on row 12, ":" in column 5 of row 13, the answer
    // from column 6.
    ASSERT_TRUE(tmux().wait_for_cursor(5, 12)) << tmux().dump();
    EXPECT_EQ(tmux().row(12), "Enter your Transx address if you wish a TRANSX feed");
    EXPECT_EQ(tmux().row(13), "    :");
    tmux().type("none");
    EXPECT_TRUE(tmux().wait_for_row(13, "    :none")) << tmux().dump();
    tmux().send_keys({"Enter"});
    // FTP: the answer right after the question on row 14.
    expect_question(14, "Do you desire an Ftp feed? (y/n) ");
    tmux().type("n");
    EXPECT_TRUE(tmux().wait_for_row(14, "Do you desire an Ftp feed? (y/n) n")) << tmux().dump();
    EXPECT_TRUE(tmux().wait_for_cursor(34, 13)) << tmux().dump();
    tmux().send_keys({"Enter"});
    ASSERT_TRUE(tmux().wait_for_cursor(5, 15)) << tmux().dump();
    EXPECT_EQ(tmux().row(15), "Enter your Internet Email address");
    EXPECT_EQ(tmux().row(16), "    :");
    answer("none", 5, 17);
    EXPECT_EQ(tmux().row(17), "Enter your BBS's Homepage url if you have one http://..");
    EXPECT_EQ(tmux().row(18), "    :");
    tmux().send_keys({"Enter"});
    expect_question(21, "Is the above information correct?  (y/n)? ");
    {
        // The confirmation in light blue this time.
        const StyledRows styled = tmux().styled_rows();
        EXPECT_EQ(TmuxSession::cell(styled, 21, 1).fg, ansi_light_blue);
        EXPECT_EQ(TmuxSession::cell(styled, 21, 41).fg, ansi_light_blue);
    }
    expect_screen(screen({"Fernwire, Application continued.... really almost done.....",
                          "",
                          "",
                          "",
                          pad("What is your Voice phone number", 34) + "1-555-555-0199",
                          pad("Sex (M/F)", 34) + "M",
                          pad("Birthday  (MM/DD/YY)", 34) + "04/12/61",
                          pad("FIDO Node number?", 34) + "none",
                          "",
                          pad("Will you call Long Distance for mail?", 44) + "y",
                          masked,
                          "Enter your Transx address if you wish a TRANSX feed",
                          "    :none",
                          "Do you desire an Ftp feed? (y/n) n",
                          "Enter your Internet Email address",
                          "    :none",
                          "Enter your BBS's Homepage url if you have one http://..",
                          "    :",
                          "",
                          "",
                          "Is the above information correct?  (y/n)?"}));
    tmux().send_keys({"Enter"});

    // The completion screen; the program ends by itself, no key awaited.
    ASSERT_EQ(tmux().wait_for_exit(), 0) << tmux().dump();
    Rows completion =
        screen({"",
                "",
                "",
                "",
                std::string(29, ' ') + "Morris.app completed!",
                "",
                "If you have a non-North American phone number format, edit this file",
                "Morris.app with a text editor and correct the phone number to match "
                "your",
                "country's format and save.",
                "",
                "Compile the nodelist in your system. Set your node number",
                "temporarily to node 77:100/999.",
                "Forward this app file to the regional coordinator in your area",
                "as listed in the Fernwire Nodelist, or to 77:100/0 US",
                "",
                "Or FIDO node 1:100/77. You may also Email attach it to",
                "coordinator@fernwire.net",
                "",
                "A list of echos can be found listed at the top of the nodelist.",
                "Welcome to Fernwire!  You'll hear from us shortly."});
    // The shell's next output begins in column 1 of row 22.
    completion[21] = TmuxSession::end_marker;
    EXPECT_EQ(tmux().rows(), completion) << tmux().dump();

    const StyledRows styled = tmux().styled_rows();
    expect_rows_coloured(styled, 5, 9, ansi_light_blue, ansi_black);
    expect_rows_coloured(styled, 11, 20, ansi_yellow, ansi_black);
    EXPECT_EQ(TmuxSession::cell(styled, 5, 30).fg, ansi_light_blue);
    EXPECT_EQ(TmuxSession::cell(styled, 11, 1).fg, ansi_yellow);
    EXPECT_EQ(TmuxSession::cell(styled, 20, 1).fg, ansi_yellow);
    // The marker is in the terminal's default colours.
    const StyledCell marker = TmuxSession::cell(styled, 22, 1);
    EXPECT_EQ(marker.glyph, "#");
    EXPECT_EQ(marker.fg, -1);
    EXPECT_EQ(marker.bg, -1);
    EXPECT_FALSE(marker.blink);

    // The terminal as it was: line editing, echo, signals, cursor shown.
    const std::string stty = tmux().stty_after_exit();
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "ixon", "opost", "iexten"})
        EXPECT_TRUE(TmuxSession::stty_has(stty, mode)) << mode << " is off:\n" << stty;
    EXPECT_EQ(tmux().format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux().format("#{wrap_flag}"), "1");
    EXPECT_EQ(tmux().format("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(tmux().format("#{alternate_on}"), "0");

    // The application file: the owner's only, the nodelist entry first.
    const std::filesystem::path file = tmux().directory() / "Morris.app";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << "no Morris.app";
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")),
              ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XB,V32b,"
              "V42,MNP");
    EXPECT_NE(bytes.find("\r\nAreamgr PW   : s3cr et\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r\nBBS Software : SampleBBS 1.0\r\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("Wrong"), std::string::npos) << bytes;
    // Nothing else is left in the directory.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(tmux().directory()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
