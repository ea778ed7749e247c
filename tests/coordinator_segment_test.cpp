// The pruner adding the assigned node to the net's nodelist segment, as a
// coordinator runs it: whole runs with piped input, the segment read back by
// ifcico's ifindex and nlookup, refusals that leave it as it was, and two
// pruners at once.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "coordinator/nodelist_crc.hpp"
#include "tests/coordinator_run.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

const std::string added_entry =
    ",123,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

// The segment with `lines` after node 1's line, and `added` after the ;S
// comment that follows it (which stays with the entry above it).
std::string segment_with_after_node_one(const std::string& lines, const std::string& added = "") {
    std::string segment = net_100_segment;
    const std::string comment = ";S a comment that stays\r\n";
    segment.insert(segment.find(comment) + comment.size(), added);
    const std::string one =
        ",1,The_Other_Board,Twin_Oaks_OH,Jo_Other,1-555-555-0101,9600,CM,XA,V32b\r\n";
    segment.insert(segment.find(one) + one.size(), lines);
    return segment;
}

class Segment : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(inbound);
        fs::create_directories(nodelist);
        dir.write("inbound/Morris.app", application_file());
        write(segment, net_100_segment);
    }
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    StreamRun prune(const std::string& number, const fs::path& where) {
        return run_pruner_with(where, lines({"prune", "Morris.app", number, "n"}),
                               {{"FERNAPP_SEGMENT", segment.string()}});
    }

    ScratchDir dir;
    fs::path inbound = dir / "inbound";
    fs::path nodelist = dir / "nodelist";
    fs::path segment = nodelist / "net100.seg";
};

TEST_F(Segment, IfcicosNodelistLookupFindsTheNewNode) {
    const StreamRun run = prune("123", inbound);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(), "File saved as app123.txt\nAdded node 123 to " +
                                             segment.string() + ".\nMore? (y/n)? n\n"))
        << run.last_screen();
    EXPECT_EQ(read_file(segment), segment_with_after_node_one("", added_entry + crlf));

    const fs::path config = dir / "ifmail.config";
    write(config, "logfile " + (dir / "iflog").string() + "\ndebugfile " +
                      (dir / "ifdebug").string() + "\naddress 77:100/0\nnodelist " +
                      segment.string() + " 77:100/0@fernwire\ninbound " + inbound.string() +
                      "\noutbound " + (dir / "outb").string() + "\n");
    ASSERT_EQ(
        run_to_end({"/usr/lib/ifmail/ifindex", "-I" + config.string()}, dir / "ifindex.out", 60s),
        0)
        << read_file(dir / "ifindex.out") << read_file(dir / "iflog");
    ASSERT_EQ(run_to_end({"/usr/lib/ifmail/nlookup", "-I" + config.string(), "-v", "77:100/123"},
                         dir / "nlookup.out", 60s),
              0);
    const std::string found = read_file(dir / "nlookup.out");
    for (const char* field :
         {"FidoNet address: 77:100/123@fernwire", "Name: The Sample Board",
          "Location: Twin Oaks OH", "SysOp: Pat Morrison", "Phone: 1-555-555-0123", "Speed: 28800"})
        EXPECT_NE(found.find(std::string(field) + "\n"), std::string::npos) << field << "\n"
                                                                            << found;
    EXPECT_NE(found.find("MNP"), std::string::npos) << found;
    // The nodes already there are still found.
    ASSERT_EQ(run_to_end({"/usr/lib/ifmail/nlookup", "-I" + config.string(), "-v", "77:100/200"},
                         dir / "nlookup200.out", 60s),
              0);
    EXPECT_NE(read_file(dir / "nlookup200.out").find("Name: Far Board\n"), std::string::npos);
}

// The lines of a nodelist's text, up to its Ctrl-Z, each with its CR LF.
std::vector<std::string> crlf_lines(const std::string& list) {
    std::vector<std::string> out;
    const std::string text = list.substr(0, list.find('\x1a'));
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        out.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return out;
}

TEST_F(Segment, AWholeNodelistGetsItsCrcAgainAndNlpatchBuildsItFromYesterdaysList) {
    // Yesterday's list, as every member has it, with its CRC.
    const std::string body = net_100_segment.substr(net_100_segment.find("Host,"));
    const std::string rest = body.substr(0, body.size() - 1);
    char crc[8];
    std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(nodelist_crc(rest)));
    const std::string yesterday =
        ";A Fernwire Nodelist for Friday, December 18, 2026 -- Day number 352 : " +
        std::string(crc) + crlf + body;
    const fs::path list = nodelist / "nodelist.352";
    write(list, yesterday);
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_SEGMENT", list.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string today = read_file(list);
    ASSERT_NE(today.find(added_entry + crlf), std::string::npos) << today;

    // The nodediff that takes a member from yesterday's list to today's:
    // nlpatch checks the result against the CRC of today's first line.
    const std::vector<std::string> old_lines = crlf_lines(yesterday);
    const std::vector<std::string> new_lines = crlf_lines(today);
    std::string diff = old_lines[0] + "D" + std::to_string(old_lines.size()) + crlf + "A" +
                       std::to_string(new_lines.size()) + crlf;
    for (const std::string& line : new_lines) diff += line;
    const fs::path member = dir / "member";
    fs::create_directories(member);
    write(member / "nodelist.352", yesterday);
    write(member / "nodediff.359", diff);
    const fs::path config = dir / "ifmail.config";
    write(config, "logfile " + (dir / "iflog").string() + "\ndebugfile " +
                      (dir / "ifdebug").string() + "\naddress 77:100/0\nnodelist " +
                      (member / "nodelist").string() + " 77:100/0@fernwire\ninbound " +
                      inbound.string() + "\noutbound " + (dir / "outb").string() + "\n");
    EXPECT_EQ(run_to_end({"/usr/lib/ifmail/nlpatch", "-I" + config.string(),
                          (member / "nodelist.352").string(), (member / "nodediff.359").string()},
                         dir / "nlpatch.out", 60s),
              0)
        << read_file(dir / "nlpatch.out") << read_file(dir / "iflog");
    EXPECT_EQ(read_file(member / "nodelist.359"), today.substr(0, today.find('\x1a')));
}

TEST_F(Segment, TheSameNumberTwiceIsRefusedAndTheSegmentStaysAsItWas) {
    ASSERT_EQ(prune("123", inbound).exit_code, 0);
    const std::string after_first = read_file(segment);
    const StreamRun again = prune("123", inbound);
    EXPECT_EQ(again.exit_code, 3) << again.output;
    EXPECT_TRUE(shows(again.last_screen(),
                      "File saved as app123.txt\nNode 123 is already "
                      "The_Sample_Board: not added to " +
                          segment.string() + "\nMore? (y/n)? n\n"))
        << again.last_screen();
    EXPECT_EQ(read_file(segment), after_first);
}

TEST_F(Segment, APhoneOrSysopAlreadyThereIsNamedAndTheNodeStillAdded) {
    const std::string old = ",5,Old_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,2400,XA" + crlf;
    write(segment, segment_with_after_node_one(old));
    const StreamRun run = prune("123", inbound);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(shows(run.last_screen(),
                      "File saved as app123.txt\n"
                      "Phone 1-555-555-0123 is already Old_Board's, node 100/5.\n"
                      "Sysop Pat_Morrison is already Old_Board's, node 100/5.\n"
                      "Added node 123 to " +
                          segment.string() + ".\n"))
        << run.last_screen();
    EXPECT_EQ(read_file(segment), segment_with_after_node_one(old, added_entry + crlf));
}

struct RefusalCase {
    const char* name;
    std::string application_line;
    std::string number;
    std::string reason;  // after "not added to SEGMENT: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentRefusal : public Segment, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SegmentRefusal, GivesItsReasonAndExitStatusThree) {
    dir.write("inbound/Morris.app", application_file(GetParam().application_line));
    const StreamRun run = prune(GetParam().number, inbound);
    EXPECT_EQ(run.exit_code, 3) << run.output;
    EXPECT_TRUE(shows(run.last_screen(), "\nNode " + GetParam().number + " not added to " +
                                             segment.string() + ": " + GetParam().reason +
                                             "\nMore? (y/n)? n\n"))
        << run.last_screen();
    EXPECT_EQ(read_file(segment), net_100_segment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentRefusal,
    ::testing::Values(
        RefusalCase{"an_unknown_mailer",
                    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,??",
                    "123", "flag ?? is not a nodelist flag"},
        RefusalCase{"a_speed_no_nodelist_has",
                    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,57600,CM,XA",
                    "123", "speed 57600 is not a nodelist speed"},
        RefusalCase{"a_short_phone_number",
                    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,555 0123,28800,CM,XA", "123",
                    "phone holds a blank a nodelist line cannot hold"},
        RefusalCase{"a_node_number_that_is_no_number", pruner_sample_line, "12x",
                    "node number 12x is not a number from 1 to 32767"},
        RefusalCase{"too_few_fields", ",999,The_Sample_Board,Twin_Oaks_OH", "123",
                    "the entry has 4 fields, a nodelist entry 7 or more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Segment, FernappHubPutsTheNodeInThatHubsGroupElseItStaysUnderTheHost) {
    const std::string hub =
        "Hub,100,Hub_Board,Twin_Oaks_OH,Kim_Hub,1-555-555-0110,9600,CM,XA" + crlf;
    const std::string member =
        ",150,Member,Twin_Oaks_OH,Al_Member,1-555-555-0150,9600,CM,XA" + crlf;
    const std::string with_hub = segment_with_after_node_one("", hub + member);
    const struct {
        const char* hub;  // FERNAPP_HUB, or none
        int exit_code;
        std::string segment;
        std::string line;
    } cases[] = {
        {nullptr, 0, segment_with_after_node_one("", added_entry + crlf + hub + member),
         "Added node 123 to " + segment.string() + "."},
        {"100", 0, segment_with_after_node_one("", hub + added_entry + crlf + member),
         "Added node 123 to " + segment.string() + "."},
        {"300", 3, with_hub,
         "Node 123 not added to " + segment.string() + ": it has no Hub 300 in net 100"},
        {"1x", 3, with_hub,
         "Node 123 not added to " + segment.string() + ": FERNAPP_HUB: not a node number"},
    };
    for (const auto& c : cases) {
        write(segment, with_hub);
        std::map<std::string, std::string> env{{"FERNAPP_SEGMENT", segment.string()}};
        if (c.hub) env["FERNAPP_HUB"] = c.hub;
        const StreamRun run =
            run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}), env);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_TRUE(shows(run.last_screen(), "File saved as app123.txt\n" + c.line + "\nMore?"))
            << run.last_screen();
        EXPECT_EQ(read_file(segment), c.segment) << (c.hub ? c.hub : "no hub");
    }
}

TEST_F(Segment, ASettingThatIsNoAbsolutePathIsRefused) {
    // Relative, it would name a file in the directory the applications arrive in.
    const StreamRun run = run_pruner_with(inbound, lines({"prune", "Morris.app", "123", "n"}),
                                          {{"FERNAPP_SEGMENT", "net100.seg"}});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(
        shows(run.last_screen(),
              "\nNode 123 not added to net100.seg: FERNAPP_SEGMENT: not an absolute path\n"))
        << run.last_screen();
}

TEST_F(Segment, AFifoInPlaceOfTheSegmentIsRefusedWithoutWaiting) {
    fs::remove(segment);
    ASSERT_EQ(::mkfifo(segment.c_str(), 0600), 0);
    const StreamRun run = prune("123", inbound);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_TRUE(shows(run.last_screen(), "\nNode 123 not added to " + segment.string() + ": " +
                                             segment.string() + ": not a regular file\nMore?"))
        << run.last_screen();
}

TEST_F(Segment, TwoPrunersAtOnceWaitForTheLockAndBothLandInOrder) {
    const fs::path second = dir / "second";
    fs::create_directories(second);
    dir.write(
        "second/Morris.app",
        application_file(",999,Second_Board,Twin_Oaks_OH,Kim_Second,1-555-555-0150,9600,CM,XA"));
    // The coordinator's own script holds the segment (as flock(1) would);
    // both pruners wait for it.
    const int held = ::open(segment.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    StreamRun first_run, second_run;
    std::thread first([&] { first_run = prune("150", inbound); });
    std::thread other([&] { second_run = prune("50", second); });
    // Each has written its node file and is at the segment.
    EXPECT_TRUE(wait_until(
        [&] { return fs::exists(inbound / "app150.txt") && fs::exists(second / "app50.txt"); },
        30s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(segment), net_100_segment);
    ::close(held);
    first.join();
    other.join();
    EXPECT_EQ(first_run.exit_code, 0) << first_run.output;
    EXPECT_EQ(second_run.exit_code, 0) << second_run.output;
    EXPECT_EQ(
        read_file(segment),
        segment_with_after_node_one(
            "", ",50,Second_Board,Twin_Oaks_OH,Kim_Second,1-555-555-0150,9600,CM,XA" + crlf +
                    ",150,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,"
                    "V32b,V42,MNP" +
                    crlf));
}

}  // namespace
}  // namespace fernapp
