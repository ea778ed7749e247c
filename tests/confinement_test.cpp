// Both writers and the pruner's reader, run whole as a hostile user would
// drive them: names that climb out of the directory, links planted in it,
// huge and sparse files, and names that try to act on the console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "dosfile/input_file.hpp"
#include "failure/failure.hpp"
#include "pruner/field_list.hpp"
#include "tests/sample_answers.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::run_stream;
using test::sample_answers;
using test::ScratchDir;
using test::with_loose_replies;

const std::string sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP";
const std::string sample_file = sample_line + "\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\n";

// The keys of a whole run of the form for a sysop of the given last name.
std::string form_keys(const std::string& last_name) {
    return lines(sample_answers(with_loose_replies({.last_name = last_name})));
}

void limit_cpu() {
    rlimit limit{20, 20};
    setrlimit(RLIMIT_CPU, &limit);
    ::umask(022);
}

using fernapp::test::tree;

// root/work, where the program runs, and root/outside beside it. In work:
// directories s, app and app355, links o and app357 leading out (relative), a
// and app359 leading out (absolute), i and app358 leading to s and app355.
class Layout {
  public:
    Layout() {
        work_ = root_.path() / "work";
        outside_ = root_.path() / "outside";
        fs::create_directories(work_ / "s");
        fs::create_directories(work_ / "app355");
        fs::create_directories(work_ / "app");
        fs::create_directory(outside_);
        std::ofstream(outside_ / "Li.app") << "outside's own";
        std::ofstream(work_ / "Morris.app", std::ios::binary) << sample_file;
        for (const char* name : {"o", "app357"}) fs::create_symlink("../outside", work_ / name);
        for (const char* name : {"a", "app359"}) fs::create_symlink(outside_, work_ / name);
        fs::create_symlink("s", work_ / "i");
        fs::create_symlink("app355", work_ / "app358");
    }
    const fs::path& root() const { return root_.path(); }
    const fs::path& work() const { return work_; }
    const fs::path& outside() const { return outside_; }

  private:
    ScratchDir root_;
    fs::path work_;
    fs::path outside_;
};

struct HostileName {
    const char* label;
    std::string last_name;    // the form's file: its first six characters + ".app"
    std::string node_number;  // the pruner's file: "app" + it + ".txt"
    std::string message;      // the failure, or empty when the file is written
    std::string form_file;    // where each lands, relative to work
    std::string pruner_file;
};

void PrintTo(const HostileName& h, std::ostream* os) {
    *os << h.label;
}

class HostileNameRun : public ::testing::TestWithParam<HostileName> {
  protected:
    // Nothing outside the directory changed, and nothing in it but `written`.
    void expect_confined(const Layout& layout, const std::set<std::string>& before,
                         const std::string& written) {
        std::ifstream in(layout.outside() / "Li.app");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside's own");
        for (const char* file : {"/tmp/x.app", "/tmp/x.txt", "/tmp/r.app"})
            EXPECT_FALSE(fs::exists(file)) << file;
        std::set<std::string> expected = before;
        if (!written.empty()) expected.insert("work/" + written);
        EXPECT_EQ(tree(layout.root()), expected);
    }
};

TEST_P(HostileNameRun, FormWritesBeneathOrRefuses) {
    const HostileName& h = GetParam();
    Layout layout;
    const std::set<std::string> before = tree(layout.root());
    const auto run = run_stream(layout.work(), form_keys(h.last_name), limit_cpu);
    if (h.message.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.last_screen();
        EXPECT_TRUE(fs::is_regular_file(layout.work() / h.form_file));
    } else {
        EXPECT_EQ(run.exit_code, 255);
        EXPECT_NE(run.last_screen().find("\n" + h.message + " in line "), std::string::npos)
            << run.last_screen();
    }
    expect_confined(layout, before, h.message.empty() ? h.form_file : "");
}

TEST_P(HostileNameRun, PrunerWritesBeneathOrRefuses) {
    const HostileName& h = GetParam();
    Layout layout;
    const std::set<std::string> before = tree(layout.root());
    const auto run =
        run_stream(layout.work(), lines({"prune", "Morris.app", h.node_number, "n"}), limit_cpu);
    if (h.message.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.last_screen();
        EXPECT_NE(run.last_screen().find("File saved as app" + h.node_number + ".txt"),
                  std::string::npos);
    } else {
        // The failure's own message, as for every failed write of the node file.
        EXPECT_EQ(run.exit_code, 255);
        EXPECT_EQ(run.last_screen(), h.message + "\n");
    }
    expect_confined(layout, before, h.message.empty() ? h.pruner_file : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileNameRun,
    ::testing::Values(
        HostileName{"dot_dot", "../x", "/../../x", "Bad file name", "", ""},
        HostileName{"dot_dot_backslash", "..\\x", "\\..\\..\\x", "Bad file name", "", ""},
        HostileName{"absolute", "/tmp/x", "/../../../../../../../../../../tmp/x", "Bad file name",
                    "", ""},
        HostileName{"absolute_backslash", "\\tmp\\r", "\\..\\..\\..\\..\\..\\..\\tmp\\x",
                    "Bad file name", "", ""},
        HostileName{"climbing_back_out", "s/../x", "355/../../x", "Bad file name", "", ""},
        HostileName{"subdirectory_beneath", "s/Li", "355/12", "", "s/Li.app", "app355/12.txt"},
        HostileName{"missing_subdirectory", "n/Li", "356/12", "Path not found", "", ""},
        HostileName{"directory_link_leading_out", "o/Li", "357/12", "Bad file name", "", ""},
        HostileName{"absolute_directory_link", "a/Li", "359/12", "Bad file name", "", ""},
        HostileName{"directory_link_beneath", "i/Li", "358/12", "", "s/Li.app", "app355/12.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

class PrunerFiles : public ::testing::Test {
  protected:
    ScratchDir dir;

    test::StreamRun prune(const std::string& name, const std::string& node = "5") {
        return run_stream(dir.path(), lines({"prune", name, node, "n"}), limit_cpu);
    }
};

TEST_F(PrunerFiles, LinkPlantedByAnotherUserReachesTheNotFoundHandler) {
    dir.write("secret", "the secret first line\r\n\r\r\n");
    std::filesystem::create_symlink("secret", dir / "Jones.app");
    if (::lchown((dir / "Jones.app").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a link away";
    const auto run = prune("Jones.app");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.last_screen(), "That file was not found....\n");
    EXPECT_EQ(run.output.find("the secret"), std::string::npos);
    EXPECT_FALSE(dir.exists("app5.txt"));
}

TEST_F(PrunerFiles, OwnLinkIsFollowed) {
    dir.write("real", sample_file);
    std::filesystem::create_symlink("real", dir / "Mine.app");
    const auto run = prune("Mine.app");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read("app5.txt"), ",5" + sample_line.substr(4) + "\r\n");
}

TEST_F(PrunerFiles, ExistingNodeFileKeepsItsMode) {
    dir.write("Morris.app", sample_file);
    dir.write("app123.txt", "old\r\n");
    ASSERT_EQ(::chmod((dir / "app123.txt").c_str(), 0640), 0);
    const auto run = prune("Morris.app", "123");
    EXPECT_EQ(run.exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "app123.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read("app123.txt"), ",123" + sample_line.substr(4) + "\r\n");
}

// A sparse file of 10 GB (or one whose every item is at the bound) is read
// only as far as the bound of an item allows.
TEST_F(PrunerFiles, HugeSparseFileFailsAtOnce) {
    const int fd = ::open((dir / "Z.app").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, 10LL << 30) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of 10 GB here";
    const auto start = std::chrono::steady_clock::now();
    {
        InputFile file = InputFile::open((dir / "Z.app").string());
        FieldList fields;
        try {
            read_field_list(file, fields);
            ADD_FAILURE() << "read the whole file";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number, illegal_function_call);
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const auto run = prune("Z.app");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.last_screen(), "That file was not found....\n");
}

// Ctrl+C typed before the reading begins breaks it, as break between
// statements does on DOS.
TEST_F(PrunerFiles, BreakTypedAheadEndsTheReading) {
    dir.write("Morris.app", sample_file);
    const auto run = run_stream(dir.path(),
                                "prune\nMorris.app\n\x03"
                                "5\nn\n",
                                limit_cpu);
    EXPECT_EQ(run.exit_code, 0);
    const std::string screen = run.last_screen();
    EXPECT_NE(screen.find("? Morris.app\n\n\n*Break*\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Node number set"), std::string::npos) << screen;
    EXPECT_FALSE(dir.exists("app5.txt"));
}

TEST_F(PrunerFiles, NameThatForgesAListingIsOnlyShown) {
    dir.write(std::string("zz\f Directory of C:\\APPS\r\rTrusted.app"), sample_file);
    const auto run = prune("Morris.app");
    ASSERT_GE(run.screens().size(), 2u);
    // The screen as the file-name question found it.
    std::string listing;
    for (const std::string& screen : run.screens())
        if (screen.find("Enter application file name") != std::string::npos) listing = screen;
    std::istringstream rows(listing);
    std::string row1, row2, row3, row4, row5;
    std::getline(rows, row1);
    std::getline(rows, row2);
    std::getline(rows, row3);
    std::getline(rows, row4);
    std::getline(rows, row5);
    EXPECT_EQ(row1, "                   Fernwire application pruner");
    EXPECT_EQ(row2, "");
    EXPECT_EQ(row3, " Directory of " + fs::canonical(dir.path()).string());
    EXPECT_EQ(row5.find("zz\u2640 Directory of C:\\APPS\u266a\u266aTrusted.app "), 0u) << row5;
}

}  // namespace
}  // namespace fernapp
