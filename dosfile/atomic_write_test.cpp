#include "dosfile/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "dosfile/os_failure.hpp"
#include "failure/failure.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;

constexpr int child_skipped = 250;

class AtomicWrite : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fernapp-write-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        base_.reset(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(base_.valid());
        base_fd_ = base_.get();
        base_dir_ = dir_;
    }
    void TearDown() override {
        base_.reset();
        // Read-only directories left by a test must not stop the clean-up.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir_, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the file at `file` (a path in the test's directory) beneath that
    // directory. Static, so that a call needs no look at the fixture's type
    // (which the sanitizer cannot make without a free file handle).
    static void write_file_atomically(const std::string& file, std::string_view bytes, mode_t mode,
                                      bool apply_umask) {
        WriteOptions options;
        options.mode = mode;
        options.apply_umask = apply_umask;
        options.base = base_fd_;
        write_file_beneath(fs::path(file).lexically_relative(base_dir_).string(), bytes, options);
    }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.insert(entry.path().filename().string());
        return names;
    }
    static mode_t mode_of(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // The failure number that writing raises, or 0 when it succeeds.
    static int failure_of(const std::function<void()>& write) {
        try {
            write();
            return 0;
        } catch (const Failure& failure) {
            return failure.number;
        }
    }

    // Runs `body` in a child process (for limits and identities that must not
    // touch this process) and returns its exit code.
    static int in_child(const std::function<int()>& body) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 201;
            try {
                code = body();
            } catch (...) {
                code = 202;
            }
            ::_exit(code);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    UniqueFd base_;
    static inline int base_fd_ = -1;
    static inline fs::path base_dir_;
};

// Whether SIGTERM is held back, as it is while a temporary file exists.
bool ending_signals_held() {
    sigset_t current;
    ::sigprocmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGTERM) == 1;
}

TEST_F(AtomicWrite, CreatesTheFileWithTheGivenMode) {
    const std::string file = path("Morris.app");
    write_file_atomically(file, "line one\r\nline two\r\n", 0600, false);
    EXPECT_EQ(read(file), "line one\r\nline two\r\n");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
    EXPECT_FALSE(ending_signals_held());
}

TEST_F(AtomicWrite, AppliesTheUmaskWhenAsked) {
    const mode_t old_mask = ::umask(027);
    write_file_atomically(path("a.txt"), "x", 0666, true);
    write_file_atomically(path("b.txt"), "x", 0666, false);
    ::umask(old_mask);
    EXPECT_EQ(mode_of(path("a.txt")), 0640u);
    EXPECT_EQ(mode_of(path("b.txt")), 0666u);
}

TEST_F(AtomicWrite, WritesAnEmptyFileAndBinaryBytes) {
    write_file_atomically(path("empty"), "", 0600, false);
    EXPECT_EQ(fs::file_size(path("empty")), 0u);
    const std::string bytes("\0\r\r\n\x1a\xff", 6);
    write_file_atomically(path("bin"), bytes, 0600, false);
    EXPECT_EQ(read(path("bin")), bytes);
}

TEST_F(AtomicWrite, ReplacesAnExistingFileCompletely) {
    const std::string file = path("Morris.app");
    put(file, std::string(5000, 'o') + "old content");
    ::chmod(file.c_str(), 0644);
    write_file_atomically(file, "new", 0600, false);
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
}

TEST_F(AtomicWrite, WritesInADirectoryGivenInThePath) {
    fs::create_directory(dir_ / "sub");
    write_file_atomically(path("sub/x.app"), "abc", 0600, false);
    EXPECT_EQ(read(path("sub/x.app")), "abc");
    EXPECT_EQ(entries(), std::set<std::string>{"sub"});
}

TEST_F(AtomicWrite, MissingDirectoryIsPathNotFound) {
    EXPECT_EQ(failure_of([&] { write_file_atomically(path("nosuch/x.app"), "x", 0600, false); }),
              path_not_found);
    put(path("plain"), "data");
    EXPECT_EQ(failure_of([&] { write_file_atomically(path("plain/x.app"), "x", 0600, false); }),
              path_not_found);
    EXPECT_EQ(entries(), std::set<std::string>{"plain"});
    EXPECT_FALSE(ending_signals_held());
}

TEST_F(AtomicWrite, ReadOnlyFileIsRefusedAndKept) {
    // Checked by the mode bits, so it holds when the tests run as root too.
    const std::string file = path("Morris.app");
    put(file, "old content");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(failure_of([&] { write_file_atomically(file, "new", 0600, false); }),
              path_file_access_error);
    EXPECT_EQ(read(file), "old content");
    EXPECT_EQ(mode_of(file), 0444u);
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
}

TEST_F(AtomicWrite, DirectoryOfThatNameIsRefused) {
    fs::create_directory(dir_ / "Morris.app");
    EXPECT_EQ(failure_of([&] { write_file_atomically(path("Morris.app"), "x", 0600, false); }),
              path_file_access_error);
    EXPECT_TRUE(fs::is_directory(dir_ / "Morris.app"));
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
}

TEST_F(AtomicWrite, ReadOnlyDirectoryIsRefused) {
    // Root may write anywhere; the child gives up root first.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    fs::create_directory(dir_ / "ro");
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    const std::string file = path("ro/Morris.app");
    const int code = in_child([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return child_skipped;
        if (::geteuid() == 0) return child_skipped;
        return failure_of([&] { write_file_atomically(file, "x", 0600, false); });
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot give up root";
    EXPECT_EQ(code, path_file_access_error);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(dir_ / "ro"));
}

TEST_F(AtomicWrite, FullDiskIsDiskFullAndKeepsTheOldFile) {
    const std::string file = path("Morris.app");
    put(file, "old content");
    const int code = in_child([&] {
        const rlimit limit{64, 64};
        // As the program does at its start.
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return child_skipped;
        const int number =
            failure_of([&] { write_file_atomically(file, std::string(4096, 'n'), 0600, false); });
        // The signals that end the program are let through again after a failure too.
        return !ending_signals_held() ? number : 203;
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot set a file-size limit";
    EXPECT_EQ(code, disk_full);
    EXPECT_EQ(failure_message(code), "Disk full");
    EXPECT_EQ(read(file), "old content");
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
}

TEST_F(AtomicWrite, FullDiskWithoutAnOldFileLeavesNothing) {
    const std::string file = path("Morris.app");
    const int code = in_child([&] {
        const rlimit limit{0, 0};
        // As the program does at its start.
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return child_skipped;
        return failure_of([&] { write_file_atomically(file, "abc", 0600, false); });
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot set a file-size limit";
    EXPECT_EQ(code, disk_full);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(AtomicWrite, NoFreeFileHandleIsTooManyFiles) {
    const std::string file = path("Morris.app");
    put(file, "old content");
    const int code = in_child([&] {
        // Every handle below the limit is in use: the next open must fail.
        const int lowest_free = ::open("/dev/null", O_RDONLY);
        if (lowest_free < 0) return child_skipped;
        ::close(lowest_free);
        const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return child_skipped;
        return failure_of([&] { write_file_atomically(file, "new", 0600, false); });
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot lower the handle limit";
    EXPECT_EQ(code, too_many_files);
    EXPECT_EQ(read(file), "old content");
    EXPECT_EQ(entries(), std::set<std::string>{"Morris.app"});
}

struct ErrnoCase {
    int error;
    int failure;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
    *os << "errno " << c.error;
}

class FailureForErrno : public testing::TestWithParam<ErrnoCase> {};

TEST_P(FailureForErrno, MapsOntoTheFailureTable) {
    EXPECT_EQ(failure_for_errno(GetParam().error), GetParam().failure)
        << "errno " << GetParam().error;
    try {
        raise_os_failure(GetParam().error);
        ADD_FAILURE() << "raise_os_failure returned";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, GetParam().failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureForErrno,
    testing::Values(ErrnoCase{ENOENT, path_not_found}, ErrnoCase{ENOTDIR, path_not_found},
                    ErrnoCase{ELOOP, path_not_found}, ErrnoCase{EACCES, path_file_access_error},
                    ErrnoCase{EPERM, path_file_access_error},
                    ErrnoCase{EISDIR, path_file_access_error}, ErrnoCase{EROFS, permission_denied},
                    ErrnoCase{ETXTBSY, permission_denied}, ErrnoCase{EBUSY, permission_denied},
                    ErrnoCase{ENOSPC, disk_full}, ErrnoCase{EDQUOT, disk_full},
                    ErrnoCase{EFBIG, disk_full}, ErrnoCase{EMFILE, too_many_files},
                    ErrnoCase{ENFILE, too_many_files}, ErrnoCase{EIO, device_io_error},
                    ErrnoCase{ENAMETOOLONG, bad_file_name}, ErrnoCase{ENOMEM, out_of_memory},
                    ErrnoCase{ENXIO, device_unavailable}, ErrnoCase{ENODEV, device_unavailable},
                    // Anything else is an access error.
                    ErrnoCase{EINVAL, path_file_access_error},
                    ErrnoCase{EEXIST, path_file_access_error},
                    ErrnoCase{0, path_file_access_error}));

}  // namespace
}  // namespace fernapp
