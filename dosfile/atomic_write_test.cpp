#include "dosfile/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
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
#include <string_view>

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

// Operating-system errors met for real, each in a child process (some in a
// mount namespace of their own, with a small tmpfs), and the failure each
// gives the user. The faults that the tests above provoke (a missing or plain
// directory, a read-only directory or file, a full disk by the file-size
// limit, no free handle) are left out here.

constexpr int something_left = 204;  // the fault left a file behind or changed the old one

// The failure a write of `bytes` to `name` beneath `dir` raises, or 0.
int failure_of_write(const fs::path& dir, const std::string& name, std::string_view bytes) {
    const UniqueFd base(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) return child_skipped;
    WriteOptions options;
    options.base = base.get();
    try {
        write_file_beneath(name, bytes, options);
        return 0;
    } catch (const Failure& failure) {
        return failure.number;
    }
}

bool write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The failure, or something_left unless `dir` holds just `name` with `old`.
int kept_old(int failure, const fs::path& dir, const std::string& name, const std::string& old) {
    std::error_code ec;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    if (names != std::set<std::string>{name} || text_of(dir / name) != old) return something_left;
    return failure;
}

bool write_proc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return done;
}

// Gives this (child) process mount points of its own: a mount namespace, in
// a user namespace of its own where it lacks the right to mount.
bool own_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!write_proc("/proc/self/setgroups", "deny") ||
            !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs on `dir`/mnt, with the mount flags and options given.
bool scratch_tmpfs(const fs::path& dir, unsigned long flags, const char* options) {
    std::error_code ec;
    fs::create_directory(dir / "mnt", ec);
    return own_mounts() &&
           ::mount("fernapp-test", (dir / "mnt").c_str(), "tmpfs", flags, options) == 0;
}

const std::string old_content = "old content";

int full_file_system(const fs::path& dir) {
    // Two pages, and an old file that takes one of them.
    if (!scratch_tmpfs(dir, 0, "size=8k,mode=0700")) return child_skipped;
    if (!write_text(dir / "mnt/Morris.app", old_content)) return child_skipped;
    const int failure = failure_of_write(dir / "mnt", "Morris.app", std::string(65536, 'n'));
    return kept_old(failure, dir / "mnt", "Morris.app", old_content);
}

int read_only_file_system(const fs::path& dir) {
    if (!scratch_tmpfs(dir, MS_RDONLY, "mode=0755")) return child_skipped;
    return failure_of_write(dir / "mnt", "Morris.app", "new");
}

int name_in_use_as_a_mount_point(const fs::path& dir) {
    // Another file mounted over the old one: the kernel will not rename over it.
    if (!write_text(dir / "Morris.app", old_content) || !write_text(dir / "other", "other"))
        return child_skipped;
    if (!own_mounts() || ::mount((dir / "other").c_str(), (dir / "Morris.app").c_str(), nullptr,
                                 MS_BIND, nullptr) != 0)
        return child_skipped;
    const int failure = failure_of_write(dir, "Morris.app", "new");
    if (text_of(dir / "Morris.app") != "other") return something_left;
    ::umount2((dir / "Morris.app").c_str(), MNT_DETACH);
    fs::remove(dir / "other");
    return kept_old(failure, dir, "Morris.app", old_content);
}

int immutable_old_file(const fs::path& dir) {
    if (!write_text(dir / "Morris.app", old_content)) return child_skipped;
    const UniqueFd fd(::open((dir / "Morris.app").c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return child_skipped;
    const int plain = flags;
    flags |= FS_IMMUTABLE_FL;
    // Root with CAP_LINUX_IMMUTABLE, on a file system that has the flag.
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) return child_skipped;
    const int failure = failure_of_write(dir, "Morris.app", "new");
    ::ioctl(fd.get(), FS_IOC_SETFLAGS, &plain);
    return kept_old(failure, dir, "Morris.app", old_content);
}

int other_users_file_in_a_sticky_directory(const fs::path& dir) {
    // Root sets it up: a directory anyone may write in, with the sticky bit,
    // and a file that root owns and anyone may write; then gives up root.
    if (::geteuid() != 0) return child_skipped;
    const fs::path sticky = dir / "sticky";
    std::error_code ec;
    fs::create_directory(sticky, ec);
    if (ec || ::chmod(dir.c_str(), 0755) != 0 || ::chmod(sticky.c_str(), 01777) != 0 ||
        !write_text(sticky / "Morris.app", old_content) ||
        ::chmod((sticky / "Morris.app").c_str(), 0666) != 0)
        return child_skipped;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return child_skipped;
    const int failure = failure_of_write(sticky, "Morris.app", "new");
    return kept_old(failure, sticky, "Morris.app", old_content);
}

int name_too_long(const fs::path& dir) {
    return failure_of_write(dir, std::string(300, 'N') + ".app", "new");
}

int directory_that_is_a_loop_of_links(const fs::path& dir) {
    std::error_code ec;
    fs::create_directory_symlink("loop", dir / "loop", ec);
    if (ec) return child_skipped;
    return failure_of_write(dir, "loop/Morris.app", "new");
}

struct FaultCase {
    const char* name;
    int (*provoke)(const fs::path& dir);  // the failure, child_skipped or something_left
    const char* message;                  // what the user is shown
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RealFault : public AtomicWrite, public testing::WithParamInterface<FaultCase> {};

TEST_P(RealFault, GivesItsFailureAndLeavesTheOldFile) {
    const int code = in_child([&] { return GetParam().provoke(dir_); });
    if (code == child_skipped) GTEST_SKIP() << "this machine cannot make the fault";
    ASSERT_NE(code, something_left) << "the failed write left a file or changed the old one";
    ASSERT_NE(code, 0) << "the write succeeded";
    EXPECT_EQ(failure_message(code), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RealFault,
    testing::Values(FaultCase{"full_file_system", full_file_system, "Disk full"},
                    FaultCase{"read_only_file_system", read_only_file_system, "Permission denied"},
                    FaultCase{"name_in_use_as_a_mount_point", name_in_use_as_a_mount_point,
                              "Permission denied"},
                    FaultCase{"immutable_old_file", immutable_old_file, "Path/File access error"},
                    FaultCase{"other_users_file_in_a_sticky_directory",
                              other_users_file_in_a_sticky_directory, "Path/File access error"},
                    FaultCase{"name_too_long", name_too_long, "Bad file name"},
                    FaultCase{"directory_that_is_a_loop_of_links",
                              directory_that_is_a_loop_of_links, "Path not found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
