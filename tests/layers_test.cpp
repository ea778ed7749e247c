// The layers the build keeps: a file of a folder includes headers of its own
// folder and of the folders beneath it (tests/layers.txt), never of one above
// or beside it. Test files belong to the test program, which may use all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;

// Each folder with the folders it may include, itself and everything
// beneath it included.
using LayerTable = std::map<std::string, std::set<std::string>>;

LayerTable read_layer_table(const std::string& text) {
    LayerTable table;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string folder;
        words >> folder;
        std::set<std::string>& allowed = table[folder];
        allowed.insert(folder);
        // Rows stand in order from the ground up, so a folder's own rows are known.
        for (std::string below; words >> below;) {
            EXPECT_TRUE(table.count(below)) << folder << " names " << below << " before its row";
            allowed.insert(table[below].begin(), table[below].end());
        }
    }
    return table;
}

bool is_source(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".hpp";
}

bool is_test_file(const fs::path& path) {
    return path.stem().string().ends_with("_test");
}

// Every include of the tree's library files that its folder may not use, as
// "dosfile/x.cpp includes form/y.hpp".
std::vector<std::string> layer_violations(const fs::path& root, const LayerTable& table) {
    static const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
    std::vector<std::string> found;
    for (const auto& [folder, allowed] : table) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !is_source(entry.path()) || is_test_file(entry.path()))
                continue;
            std::istringstream lines(test::read_file(entry.path()));
            std::smatch match;
            for (std::string line; std::getline(lines, line);) {
                if (std::regex_search(line, match, include) && !allowed.count(match[1].str()))
                    found.push_back(folder + "/" + entry.path().filename().string() + " includes " +
                                    match[0].str().substr(match[0].str().find('"')));
            }
        }
    }
    return found;
}

const fs::path source_dir = FERNAPP_SOURCE_DIR;

LayerTable project_table() {
    return read_layer_table(test::read_file(source_dir / "tests/layers.txt"));
}

TEST(Layers, NoFileIncludesAFolderAboveOrBesideItsOwn) {
    const LayerTable table = project_table();
    ASSERT_TRUE(table.count("failure") && table.count("app"));
    EXPECT_EQ(layer_violations(source_dir, table), std::vector<std::string>{});
}

TEST(Layers, EveryFolderOfTheTableIsThere) {
    for (const auto& [folder, allowed] : project_table())
        EXPECT_TRUE(fs::is_directory(source_dir / folder)) << folder;
}

// The check itself, on a small tree of its own: what it must catch and what
// it must let through.
class LayerCheck : public testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("fernapp-layers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void put(const std::string& name, const std::string& text) {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << text;
    }

    fs::path root_;
    const LayerTable table_ = read_layer_table(
        "failure\nplatform failure\ndosfile platform\nconsole platform\nform dosfile console\n");
};

TEST_F(LayerCheck, CatchesALowerFolderIncludingAHigherOne) {
    put("dosfile/atomic_write.cpp",
        "#include \"dosfile/atomic_write.hpp\"\n#include \"form/names.hpp\"\n");
    put("platform/fd_io.hpp", "#  include \"console/screen.hpp\"\n");
    EXPECT_EQ(layer_violations(root_, table_),
              (std::vector<std::string>{"dosfile/atomic_write.cpp includes \"form/names.hpp\"",
                                        "platform/fd_io.hpp includes \"console/screen.hpp\""}));
}

TEST_F(LayerCheck, CatchesAFolderBesideAndAFolderOutsideTheTable) {
    put("console/screen.cpp",
        "#include \"dosfile/beneath.hpp\"\n#include \"tests/golden_screen.hpp\"\n");
    EXPECT_EQ(
        layer_violations(root_, table_),
        (std::vector<std::string>{"console/screen.cpp includes \"dosfile/beneath.hpp\"",
                                  "console/screen.cpp includes \"tests/golden_screen.hpp\""}));
}

TEST_F(LayerCheck, LetsThroughEverythingBeneathAndTheTestFiles) {
    put("form/names.cpp",
        "#include \"form/names.hpp\"\n#include \"failure/failure.hpp\"\n#include <string>\n"
        "#include \"platform/unique_fd.hpp\"\n#include \"dosfile/beneath.hpp\"\n");
    put("failure/failure_test.cpp",
        "#include \"tests/golden_screen.hpp\"\n#include \"form/x.hpp\"\n");
    EXPECT_EQ(layer_violations(root_, table_), std::vector<std::string>{});
}

}  // namespace
}  // namespace fernapp
