// Whole pruner runs in stream mode: the dialogue, its files and its failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using test::lines;
using test::run_stream;
using test::ScratchDir;

const std::string sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP";
const std::string sample_file = sample_line +
                                "\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\n"
                                "Voice #      : 1-555-555-0199\r\n";

class Pruner : public ::testing::Test {
  protected:
    ScratchDir dir;
};

TEST_F(Pruner, SampleFileGivesTheAssignmentFileAndTwoRowLine) {
    dir.write("Morris.app", sample_file);
    const auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "123", "n"}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read("app123.txt"), ",123" + sample_line.substr(4) + "\r\n");
    EXPECT_EQ(dir.read("app123.txt").size(), 93u);

    const std::string screen = run.last_screen();
    EXPECT_EQ(screen.find("                   Fernwire application pruner\n\n"), 0u) << screen;
    EXPECT_NE(screen.find("\nMorris.app  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("        1 file(s)"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" bytes free\n\n\nEnter application file name to clip (include "
                          "extension)? Morris.app\n\n\n" +
                          sample_line.substr(0, 80) +
                          "\nV42,VFC,MNP\n\n\n\n Node number set = 999\n"
                          " Enter new node number you are assigning ? 123\n\n"
                          "File saved as app123.txt\nMore? (y/n)? n\n"),
              std::string::npos)
        << screen;
}

// A listing long enough to scroll the screen: the stream's text of the
// screen still begins with the banner and holds every row of the listing,
// each entry on a row of its own, a name too long for its row cut and marked.
TEST_F(Pruner, AScrolledListingKeepsTheBannerAndEachNameOnItsRow) {
    dir.write("Morris.app", sample_file);
    const std::string forged =
        "xxxxxxxxxx FORGED ROW: Morris.app  approved by coordinator\u2026.app";
    dir.write(forged, "x");
    for (const char* name : {"a.app", "b.app", "c.app", "d.app"}) dir.write(name, "abc");
    const auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "123", "n"}));
    EXPECT_EQ(run.exit_code, 0);
    const std::string screen = run.last_screen();
    EXPECT_EQ(screen.find("                   Fernwire application pruner\n\n Directory of "), 0u)
        << screen;
    EXPECT_NE(screen.find("        6 file(s)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nxxxxxxxxxx FORGED ROW: Morris.app  approved by c\u00bb "),
              std::string::npos)
        << screen;
    // Only the real entry's row begins with its name.
    EXPECT_EQ(screen.find("\nMorris.app  "), screen.rfind("\nMorris.app  ")) << screen;
    EXPECT_EQ(screen.find("\napproved"), std::string::npos) << screen;
    EXPECT_NE(screen.find("File saved as app123.txt\nMore? (y/n)? n\n"), std::string::npos)
        << screen;
    // The text holds each row once.
    EXPECT_EQ(screen.find("application pruner"), screen.rfind("application pruner")) << screen;
}

TEST_F(Pruner, CyclesOnYesAndKeepsFieldTwoFromTheLastCycle) {
    dir.write("Morris.app", sample_file);
    dir.write("one.app", "abc");
    const auto run =
        run_stream(dir.path(), lines({"PRUNE", "Morris.app", "123", " y ", "one.app", "77", "n"}));
    EXPECT_EQ(run.exit_code, 0);
    const std::string screen = run.last_screen();
    EXPECT_NE(screen.find(" Node number set = 123\n"), std::string::npos) << screen;
    EXPECT_TRUE(dir.exists("app77.txt"));
    EXPECT_EQ(dir.read("app77.txt"), "");  // no field kept
}

TEST_F(Pruner, FindsAFileApartFromCaseUnlessTwoMatch) {
    dir.write("MORRIS.APP", sample_file);
    auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "5", "n"}));
    EXPECT_TRUE(dir.exists("app5.txt")) << run.output;

    dir.write("morris.App", sample_file);
    run = run_stream(dir.path(), lines({"prune", "Morris.app", "6", "n"}));
    EXPECT_FALSE(dir.exists("app6.txt"));
    EXPECT_EQ(run.last_screen(), "That file was not found....\n");
}

struct NotFoundCase {
    const char* name;
    std::vector<std::string> keys;
};

void PrintTo(const NotFoundCase& c, std::ostream* os) {
    *os << c.name;
}

class PrunerNotFound : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(PrunerNotFound, ShowsTheMessageOnAClearedScreenAndEndsNormally) {
    ScratchDir dir;
    dir.write("Morris.app", sample_file);
    dir.write("blank.app", "a\r\n ");
    const auto run = run_stream(dir.path(), lines(GetParam().keys));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.last_screen(), "That file was not found....\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrunerNotFound,
    ::testing::Values(NotFoundCase{"missing_file", {"prune", "nothere.app"}},
                      NotFoundCase{"empty_name", {"prune", ""}},
                      NotFoundCase{"wildcard_name", {"prune", "*.app"}},
                      NotFoundCase{"missing_directory", {"prune", "no/where.app"}},
                      NotFoundCase{"a_directory", {"prune", "."}},
                      NotFoundCase{"only_blanks_left", {"prune", "blank.app"}},
                      NotFoundCase{"second_cycle", {"prune", "Morris.app", "1", "y", "gone.app"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteFailureCase {
    const char* name;
    std::string node_number;
    std::string message;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PrunerWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// Once the application file has been read, a failure to write the node
// assignment file says what failed and does not pass for a success.
TEST_P(PrunerWriteFailure, ShowsTheFailuresOwnMessage) {
    ScratchDir dir;
    dir.write("Morris.app", sample_file);
    const auto run =
        run_stream(dir.path(), lines({"prune", "Morris.app", GetParam().node_number, "n"}));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.last_screen(), GetParam().message + "\n");
    for (const auto& name : dir.names()) EXPECT_TRUE(name == "Morris.app") << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrunerWriteFailure,
    ::testing::Values(WriteFailureCase{"missing_directory", "355/12", "Path not found"},
                      WriteFailureCase{"bad_character", "1:2", "Bad file name"},
                      WriteFailureCase{"second_dot", "1.2", "Bad file name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pruner, FullDiskWhileWritingTheAssignmentFile) {
    dir.write("Morris.app", sample_file);
    dir.write("app123.txt", "old content\r\n");
    const auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "123", "n"}), [] {
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.last_screen(), "Disk full\n");
    EXPECT_EQ(dir.read("app123.txt"), "old content\r\n");
}

TEST_F(Pruner, BytesOfTheFileNeverReachTheOutputAsControlCodes) {
    std::string hostile = ",999,";
    for (int b = 1; b < 256; ++b)
        if (b != ',' && b != '\r' && b != '\n' && b != '"' && b != 26)
            hostile += static_cast<char>(b);
    hostile +=
        ",\x1b]0;owned\x07\x1b[2J\x9b"
        "31m,end\r\n\r\r\n";
    dir.write("evil.app", hostile);
    const auto run = run_stream(dir.path(), lines({"prune", "evil.app", "9", "n"}));
    EXPECT_EQ(run.exit_code, 0);
    for (unsigned char c : run.output)
        EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\f') << "control byte " << int(c);
    // The glyphs stand in the output, and the bytes go on to the new file unchanged.
    EXPECT_NE(run.output.find("\u2190]0;owned"), std::string::npos);
    EXPECT_EQ(dir.read("app9.txt"), ",9," + hostile.substr(5, hostile.size() - 5 - 5) + "\r\n");
}

TEST_F(Pruner, EndOfInputIsReportedEvenWithTheHandlerInstalled) {
    dir.write("Morris.app", sample_file);
    const auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "123"}));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_NE(run.last_screen().find("Input past end of file in line No line number in module "
                                     "APP      at address "),
              std::string::npos)
        << run.output;
}

TEST_F(Pruner, BreakIsNeverCaughtByTheHandler) {
    dir.write("Morris.app", sample_file);
    const auto run = run_stream(dir.path(), lines({"prune", "Morris.app", "12\x03"}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.last_screen().find(" Enter new node number you are assigning ? 12*Break*"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(dir.exists("app12.txt"));
}

TEST_F(Pruner, ReachedFromTheReviewScreen) {
    dir.write("Morris.app", sample_file);
    const auto run =
        run_stream(dir.path(), lines({"Board", "City", "OH", "Pat", "Morrison", "1-555-555-0123",
                                      "2400", "1", "prune", "Morris.app", "4", "n"}));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(dir.exists("app4.txt"));
    EXPECT_FALSE(dir.exists("Morris.app") && dir.read("Morris.app") != sample_file);
}

TEST_F(Pruner, OtherSpellingsAreOrdinaryBoardNames) {
    for (const char* name : {"Prune", "pRUNE", " prune", "prune "}) {
        const auto run = run_stream(dir.path(), lines({name}));
        EXPECT_EQ(run.exit_code, 255) << name;  // input ends at the city question
        EXPECT_EQ(run.output.find("application pruner"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace fernapp
