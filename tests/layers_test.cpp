// The layers the build keeps: a file of a folder includes headers of its own
// folder and of the folders beneath it (tests/layers.txt), never of one above
// or beside it. Test files belong to the test program, which may use all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Every include of the tree's library files, sub-folders' too, that its
// folder may not use, as "dosfile/x.cpp includes \"form/y.hpp\"". An include
// in angle brackets counts where it names a folder of the tree (<form/y.hpp>,
// not <sys/types.h>).
std::vector<std::string> layer_violations(const fs::path& root, const LayerTable& table) {
    static const std::regex include(R"(^\s*#\s*include\s*(["<])(([^">/]+)/[^">]*)[">])");
    std::vector<std::string> found;
    for (const auto& [folder, allowed] : table) {
        if (!fs::is_directory(root / folder)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
            if (entry.is_regular_file() && is_source(entry.path()) && !is_test_file(entry.path()))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::istringstream lines(test::read_file(file));
            std::smatch match;
            for (std::string line; std::getline(lines, line);) {
                if (!std::regex_search(line, match, include)) continue;
                const std::string used = match[3].str();
                const bool angled = match[1].str() == "<";
                if (allowed.count(used) || (angled && !fs::is_directory(root / used))) continue;
                // The include as written, its brackets or quotes around it.
                std::string shown = file.lexically_relative(root).string() + " includes ";
                shown += angled ? '<' : '"';
                shown += match[2].str();
                shown += angled ? '>' : '"';
                found.push_back(shown);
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

TEST_F(LayerCheck, CatchesAngleBracketsAndFilesInSubFolders) {
    put("form/zz.hpp", "");
    put("dosfile/listing.cpp",
        "#include <form/zz.hpp>\n#include <sys/types.h>\n#include <string>\n");
    put("console/keys/table.hpp", "#include \"console/screen.hpp\"\n#include \"form/zz.hpp\"\n");
    put("console/keys/deeper/map.cpp", "#include <dosfile/beneath.hpp>\n");
    EXPECT_EQ(
        layer_violations(root_, table_),
        (std::vector<std::string>{"console/keys/deeper/map.cpp includes <dosfile/beneath.hpp>",
                                  "console/keys/table.hpp includes \"form/zz.hpp\"",
                                  "dosfile/listing.cpp includes <form/zz.hpp>"}));
}

// The build itself refuses a wrong include: a copy of the tree with such
// includes planted in dosfile/ fails `cmake --build` of dosfile's library,
// its check step naming each file, include and rule; without the check step
// the include directories alone still keep the headers of the folders above
// out of reach.
class LayerBuild : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "fernapp-layer-build-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        tree_ = fs::path(pattern) / "tree";
        copy_tree(source_dir, tree_);
        plant("dosfile/zz_quoted.cpp", "#include \"form/application_file.hpp\"\n");
        plant("dosfile/zz_angled.cpp", "#include <session/settings.hpp>\n");
        plant("dosfile/zz_nested.cpp", "#include \"dosfile/deeper/zz_nested.hpp\"\n");
        plant("dosfile/deeper/zz_nested.hpp", "#include \"coordinator/nodelist_entry.hpp\"\n");
        plant("form/deeper/zz_part.hpp", "inline int zz_part() { return 0; }\n");
        plant("dosfile/zz_sub_header.cpp", "#include <form/deeper/zz_part.hpp>\n");
        plant("dosfile/zz_relative.cpp", "#include \"../console/screen.hpp\"\n");
    }
    static void TearDownTestSuite() { fs::remove_all(tree_.parent_path()); }

    static void copy_tree(const fs::path& from, const fs::path& to) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".") || name.starts_with("build") || name == "node_modules")
                continue;
            if (entry.is_directory())
                copy_tree(entry.path(), to / name);
            else if (entry.is_regular_file())
                fs::copy_file(entry.path(), to / name);
        }
    }
    static void plant(const std::string& name, const std::string& text) {
        fs::create_directories((tree_ / name).parent_path());
        std::ofstream(tree_ / name) << text;
    }
    // Configures the copy in `dir` with `options`, builds dosfile's library
    // (going on past the first failure); its status and output.
    static std::pair<int, std::string> build(const std::string& dir, const std::string& options) {
        const fs::path out = tree_.parent_path() / (dir + ".log");
        const std::string b = (tree_.parent_path() / dir).string();
        const std::string line = "cmake -S '" + tree_.string() + "' -B '" + b +
                                 "' -G Ninja -DBUILD_TESTING=OFF " + options + " >'" +
                                 out.string() + "' 2>&1 && cmake --build '" + b +
                                 "' --target fernapp_dosfile -- -k 0 >>'" + out.string() + "' 2>&1";
        const int status = std::system(line.c_str());
        return {status, test::read_file(out)};
    }

    static fs::path tree_;
};

fs::path LayerBuild::tree_;

TEST_F(LayerBuild, TheCheckStepFailsNamingFileIncludeAndRule) {
    const auto [status, out] = build("checked", "");
    EXPECT_NE(status, 0) << out;
    for (const char* line :
         {"dosfile/zz_quoted.cpp: #include \"form/application_file.hpp\" — dosfile may not use "
          "form",
          "dosfile/zz_angled.cpp: #include <session/settings.hpp> — dosfile may not use session",
          "dosfile/deeper/zz_nested.hpp: #include \"coordinator/nodelist_entry.hpp\" — dosfile "
          "may not use coordinator",
          "dosfile/zz_sub_header.cpp: #include <form/deeper/zz_part.hpp> — dosfile may not use "
          "form",
          "dosfile/zz_relative.cpp: #include \"../console/screen.hpp\" — dosfile may not use "
          "console"})
        EXPECT_NE(out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                                << out;
    // Nothing of dosfile compiled: the check comes first.
    EXPECT_EQ(out.find("zz_quoted.cpp.o"), std::string::npos) << out;
}

TEST_F(LayerBuild, TheIncludeDirectoriesHoldOnlyTheFoldersBeneath) {
    const auto [status, out] = build("unchecked", "-DFERNAPP_LAYER_CHECK=OFF");
    EXPECT_NE(status, 0) << out;
    for (const char* header : {"form/application_file.hpp", "session/settings.hpp",
                               "coordinator/nodelist_entry.hpp", "form/deeper/zz_part.hpp"})
        EXPECT_NE(out.find(std::string(header) + ": No such file or directory"), std::string::npos)
            << header << "\n"
            << out;
    // What dosfile may use is found.
    EXPECT_EQ(out.find("platform/unique_fd.hpp: No such file"), std::string::npos) << out;
}

}  // namespace
}  // namespace fernapp
