// Opening a file for reading when strangers share the directory: links they
// planted are refused, the reader's own are followed, and nothing but a
// regular file is ever opened.
#include "dosfile/input_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "failure/failure.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

class Reading : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fernapp-read-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "secret", std::ios::binary) << "the secret";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A link that another user planted: made here and handed to `nobody`.
    bool plant_foreign_link(const std::string& target, const std::string& name) const {
        fs::create_symlink(target, dir_ / name);
        return ::lchown(path(name).c_str(), nobody, nobody) == 0;
    }

    // The bytes of the file, or the failure number that opening raised.
    static std::string contents(const std::string& file) {
        try {
            InputFile in = InputFile::open(file);
            std::string bytes;
            for (int c; (c = in.get()) != InputFile::end;) bytes += static_cast<char>(c);
            return bytes;
        } catch (const Failure& failure) {
            return "failure " + std::to_string(failure.number);
        }
    }

    fs::path dir_;
};

const std::string refused = "failure " + std::to_string(path_file_access_error);

TEST_F(Reading, LinkPlantedByAnotherUserIsRefused) {
    if (!plant_foreign_link("secret", "Jones.app")) GTEST_SKIP() << "cannot give a link away";
    EXPECT_EQ(contents(path("Jones.app")), refused);
    // Found apart from case, it is still refused.
    EXPECT_EQ(contents(path("JONES.APP")), refused);
}

TEST_F(Reading, OwnLinkIsFollowedAndAForeignOneBehindItIsNot) {
    fs::create_symlink("secret", dir_ / "mine.app");
    EXPECT_EQ(contents(path("mine.app")), "the secret");
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("../secret", dir_ / "sub" / "up.app");
    EXPECT_EQ(contents(path("sub/up.app")), "the secret");
    if (!plant_foreign_link("secret", "theirs")) GTEST_SKIP() << "cannot give a link away";
    fs::create_symlink("theirs", dir_ / "chain.app");
    EXPECT_EQ(contents(path("chain.app")), refused);
}

TEST_F(Reading, ForeignLinkAmongTheDirectoriesIsTheCoordinatorsChoice) {
    // Only the last part is looked at: the directories are the path typed.
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "a.app") << "a";
    if (!plant_foreign_link("real", "via")) GTEST_SKIP() << "cannot give a link away";
    EXPECT_EQ(contents(path("via/a.app")), "a");
}

TEST_F(Reading, NothingButARegularFileIsOpened) {
    ASSERT_EQ(::mkfifo(path("pipe.app").c_str(), 0600), 0);
    fs::create_directory(dir_ / "dir.app");
    fs::create_symlink("/dev/zero", dir_ / "zero.app");
    EXPECT_EQ(contents(path("pipe.app")), refused);
    EXPECT_EQ(contents(path("dir.app")), refused);
    EXPECT_EQ(contents(path("zero.app")), refused);
    EXPECT_EQ(contents(path(".")), refused);
    if (::mknod(path("null.app").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(contents(path("null.app")), refused);
    }
    // A FIFO that was opened would let a writer in without blocking; it never was.
    const int writer = ::open(path("pipe.app").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(Reading, MissingFilesAndDirectories) {
    EXPECT_EQ(contents(path("none.app")), "failure " + std::to_string(file_not_found));
    EXPECT_EQ(contents(path("none/x.app")), "failure " + std::to_string(path_not_found));
    fs::create_symlink("gone", dir_ / "dangling.app");
    EXPECT_EQ(contents(path("dangling.app")), "failure " + std::to_string(file_not_found));
    fs::create_symlink("loop.app", dir_ / "loop.app");
    EXPECT_NE(contents(path("loop.app")), "");
}

}  // namespace
}  // namespace fernapp
