// Writes beneath a directory, tried as a hostile user would: names that climb
// out, links that lead out or stay beneath, every mechanism the file layer
// may use (the kernel's openat2 or its own walk, an unnamed or a named
// temporary file), and writers that race for the same name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "dosfile/atomic_write.hpp"
#include "dosfile/file_name.hpp"
#include "failure/failure.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

using fernapp::test::tree;

struct Mechanism {
    BeneathResolver resolver;
    bool unnamed;
};

std::string mechanism_name(const Mechanism& m) {
    return std::string(m.resolver == BeneathResolver::kernel ? "openat2" : "walk") +
           (m.unnamed ? "_unnamed_temporary" : "_named_temporary");
}

const Mechanism mechanisms[] = {{BeneathResolver::kernel, true},
                                {BeneathResolver::kernel, false},
                                {BeneathResolver::walk, true},
                                {BeneathResolver::walk, false}};

// root/work is the directory written beneath; root/outside lies beside it
// and holds a file that a write through a link would replace.
class Confined {
  public:
    Confined() {
        std::string pattern = (fs::temp_directory_path() / "fernapp-beneath-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        work_ = root_ / "work";
        fs::create_directories(work_ / "sub");
        fs::create_directory(root_ / "outside");
        std::ofstream(root_ / "outside" / "x", std::ios::binary) << "outside's own";
        std::ofstream(work_ / "sub" / "target", std::ios::binary) << "target's own";
        fs::create_symlink("../outside", work_ / "out");
        fs::create_symlink(root_ / "outside", work_ / "abs");
        fs::create_symlink("sub", work_ / "in");
        fs::create_symlink("sub/../sub", work_ / "round");
        fs::create_symlink("sub/..", work_ / "up");
        fs::create_symlink("sub/../../outside", work_ / "deep");
        fs::create_symlink("loop", work_ / "loop");
        fs::create_symlink("../outside/x", work_ / "leaving_link");
        fs::create_symlink("sub/target", work_ / "staying_link");
        base_ = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~Confined() {
        ::close(base_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The failure that writing the typed name raises, or 0.
    int write(const std::string& typed, const std::string& bytes, WriteOptions options,
              WriteResult* result = nullptr) const {
        options.base = base_;
        try {
            const WriteResult written =
                write_file_beneath(resolve_file_name(typed), bytes, options);
            if (result) *result = written;
            return 0;
        } catch (const Failure& failure) {
            return failure.number;
        }
    }

    const fs::path& root() const { return root_; }
    const fs::path& work() const { return work_; }
    int base() const { return base_; }

  private:
    fs::path root_;
    fs::path work_;
    int base_ = -1;
};

struct HostileName {
    const char* label;
    std::string typed;
    int failure;          // 0 when the file is written
    std::string written;  // where it lands, relative to work
};

struct HostileCase {
    HostileName name;
    Mechanism mechanism;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name.label << "_by_" << mechanism_name(c.mechanism);
}

class HostileNames : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, AreRefusedOrLandBeneath) {
    const Confined c;
    const HostileName& h = GetParam().name;
    WriteOptions options;
    options.resolver = GetParam().mechanism.resolver;
    options.unnamed_temporary = GetParam().mechanism.unnamed;
    const std::set<std::string> before = tree(c.work());
    EXPECT_EQ(c.write(h.typed, "new bytes", options), h.failure) << h.typed;
    // Outside, nothing changed.
    EXPECT_EQ(entries(c.root() / "outside"), std::set<std::string>{"x"});
    EXPECT_EQ(read(c.root() / "outside" / "x"), "outside's own");
    EXPECT_FALSE(fs::exists("/tmp/x"));
    std::set<std::string> expected = before;
    if (h.failure == 0) {
        EXPECT_EQ(read(c.work() / h.written), "new bytes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.work() / h.written)));
        expected.insert(h.written);
    }
    EXPECT_EQ(tree(c.work()), expected);  // nothing else, no temporary file
    EXPECT_EQ(read(c.work() / "sub" / "target"), "target's own");
}

std::vector<HostileCase> hostile_cases() {
    const HostileName names[] = {
        {"dot_dot", "../x", bad_file_name, ""},
        {"dot_dot_backslash", "..\\x", bad_file_name, ""},
        {"absolute", "/tmp/x", bad_file_name, ""},
        {"absolute_backslash", "\\tmp\\x", bad_file_name, ""},
        {"climbing_back_out", "sub/../../x", bad_file_name, ""},
        {"dot_dot_inside", "sub/../x", bad_file_name, ""},
        {"subdirectory_beneath", "sub/new", 0, "sub/new"},
        {"subdirectory_with_dot", "./sub/./new", 0, "sub/new"},
        {"missing_subdirectory", "none/new", path_not_found, ""},
        {"directory_link_leading_out", "out/x", bad_file_name, ""},
        {"absolute_directory_link", "abs/x", bad_file_name, ""},
        {"link_leaving_by_a_roundabout_way", "deep/x", bad_file_name, ""},
        {"directory_link_beneath", "in/new", 0, "sub/new"},
        {"link_with_dot_dot_staying_beneath", "round/new", 0, "sub/new"},
        {"link_up_to_the_directory_itself", "up/new", 0, "new"},
        {"link_loop", "loop/x", path_not_found, ""},
        {"last_part_a_link_leading_out", "leaving_link", bad_file_name, ""},
        // A link that stays beneath is replaced by the file, not written through.
        {"last_part_a_link_beneath", "staying_link", 0, "staying_link"},
    };
    std::vector<HostileCase> cases;
    for (const Mechanism& m : mechanisms)
        for (const HostileName& n : names) cases.push_back({n, m});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name.label) + "_by_" +
                                    mechanism_name(info.param.mechanism);
                         });

void PrintTo(const Mechanism& m, std::ostream* os) {
    *os << mechanism_name(m);
}

class Mechanisms : public testing::TestWithParam<Mechanism> {};

std::string name_of_mechanism(const testing::TestParamInfo<Mechanism>& info) {
    return mechanism_name(info.param);
}

TEST_P(Mechanisms, ReplacedFileKeepsItsModeAndNewOneGetsTheUmask) {
    const Confined c;
    WriteOptions options;
    options.mode = 0666;
    options.apply_umask = true;
    options.keep_existing_mode = true;
    options.resolver = GetParam().resolver;
    options.unnamed_temporary = GetParam().unnamed;
    std::ofstream(c.work() / "app5.txt") << "old";
    ASSERT_EQ(::chmod((c.work() / "app5.txt").c_str(), 0640), 0);
    const mode_t old_mask = ::umask(022);
    EXPECT_EQ(c.write("app5.txt", "new", options), 0);
    EXPECT_EQ(c.write("app6.txt", "new", options), 0);
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat((c.work() / "app5.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read(c.work() / "app5.txt"), "new");
    ASSERT_EQ(::stat((c.work() / "app6.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_P(Mechanisms, ClaimingTakesTheFirstFreeNameAndReplacesNothing) {
    const Confined c;
    WriteOptions options;
    options.claim_free_name = true;
    options.resolver = GetParam().resolver;
    options.unnamed_temporary = GetParam().unnamed;
    // Whatever holds a name keeps it: a file, a directory, a link leading out.
    std::ofstream(c.work() / "Morris.app") << "first";
    fs::create_directory(c.work() / "Morris~1.app");
    fs::create_symlink("../outside/x", c.work() / "Morris~2.app");
    WriteResult result;
    ASSERT_EQ(c.write("Morris.app", "second", options, &result), 0);
    EXPECT_EQ(result.name, "Morris~3.app");
    EXPECT_EQ(result.number, 3);
    EXPECT_EQ(read(c.work() / "Morris.app"), "first");
    EXPECT_EQ(read(c.work() / "Morris~3.app"), "second");
    EXPECT_EQ(read(c.root() / "outside" / "x"), "outside's own");
    ASSERT_EQ(c.write("sub/Li.app", "li", options, &result), 0);
    EXPECT_EQ(result.name, "Li.app");
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(c.write("../Li.app", "li", options), bad_file_name);
    for (const std::string& name : tree(c.work()))
        EXPECT_EQ(name.find(".fernapp-"), std::string::npos);
}

TEST_P(Mechanisms, TopLevelOnlyRefusesEveryDirectoryPartAsMissing) {
    const Confined c;
    WriteOptions options;
    options.claim_free_name = true;
    options.top_level_only = true;
    options.resolver = GetParam().resolver;
    options.unnamed_temporary = GetParam().unnamed;
    fs::create_directory(c.work() / "inner");
    for (const char* name : {"inner/Li.app", "inner\\Li.app", "sub/Li.app", "nosuch/Li.app"})
        EXPECT_EQ(c.write(name, "li", options), path_not_found) << name;
    EXPECT_EQ(c.write("../Li.app", "li", options), bad_file_name);
    EXPECT_EQ(tree(c.work() / "inner"), std::set<std::string>{});
    WriteResult result;
    ASSERT_EQ(c.write("Li.app", "li", options, &result), 0);
    EXPECT_EQ(result.name, "Li.app");
    EXPECT_EQ(read(c.work() / "Li.app"), "li");
}

TEST_P(Mechanisms, WritersRacingForOneNameAllLandUnderDistinctNames) {
    const Confined c;
    constexpr int writers = 8;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) ::_exit(3);  // all start when the gate closes
            WriteOptions options;
            options.claim_free_name = true;
            options.resolver = GetParam().resolver;
            options.unnamed_temporary = GetParam().unnamed;
            ::_exit(c.write("Morris.app", "writer " + std::to_string(i), options) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> contents;
    std::set<std::string> expected_names{"Morris.app"};
    for (int n = 1; n < writers; ++n) expected_names.insert("Morris~" + std::to_string(n) + ".app");
    std::set<std::string> names = entries(c.work());
    for (const char* fixture :
         {"sub", "out", "abs", "in", "round", "up", "deep", "loop", "leaving_link", "staying_link"})
        names.erase(fixture);
    EXPECT_EQ(names, expected_names);
    for (const std::string& name : names) contents.insert(read(c.work() / name));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(writers));
}

INSTANTIATE_TEST_SUITE_P(Each, Mechanisms, testing::ValuesIn(mechanisms), name_of_mechanism);

// A write killed at any moment leaves no temporary file behind when the
// temporary file has no name.
TEST(UnnamedTemporary, KilledWriterLeavesNothingBehind) {
    const Confined c;
    for (int round = 0; round < 5; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const std::string bytes(64 << 20, 'x');
            if (::write(ready[1], "r", 1) != 1) ::_exit(3);
            WriteOptions options;
            c.write("big.app", bytes, options);
            ::_exit(0);
        }
        ::close(ready[1]);
        char r;
        ASSERT_EQ(::read(ready[0], &r, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(2000 * round));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        for (const std::string& name : entries(c.work()))
            EXPECT_EQ(name.find(".fernapp-"), std::string::npos) << "round " << round;
    }
}

}  // namespace
}  // namespace fernapp
