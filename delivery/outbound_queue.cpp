#include "delivery/outbound_queue.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "delivery/bounded_read.hpp"
#include "delivery/copy_folder.hpp"
#include "delivery/delivery_error.hpp"
#include "dosfile/file_name.hpp"
#include "dosfile/path_text.hpp"
#include "platform/ending_signals_held.hpp"
#include "platform/fd_io.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

constexpr auto busy_poll = std::chrono::milliseconds(100);

// The modes of what is made in the outbound: the copies that the mailer
// reads, and the flow files that it reads and rewrites.
constexpr mode_t copy_mode = 0640;
constexpr mode_t flow_file_mode = 0660;

// A lack of permission is the directory's, which its reason names.
bool is_permission_error(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Gives the open file or directory the base's group and the mode `mode`.
void take_group_and_mode(int fd, const OutboundBase& base, mode_t mode, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw system_error(path, errno);
    if (st.st_gid != base.group && ::fchown(fd, static_cast<uid_t>(-1), base.group) != 0)
        throw system_error(path, errno);
    if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) throw system_error(path, errno);
}

// The directory `path` below the base, made unless it is there, open.
UniqueFd open_made_directory(const OutboundBase& base, const std::string& path) {
    bool made = false;
    if (::mkdir(path.c_str(), 0700) == 0) {
        made = true;
    } else if (errno != EEXIST) {
        const int error = errno;
        // The directory it would be made in is named: the base's own for
        // the copies and points, the one beside the base for another zone.
        throw system_error(is_permission_error(error) ? directory_of(path) : path, error);
    }
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
        const int error = errno;
        throw system_error(path, error == ELOOP ? ENOTDIR : error);
    }
    // The mailer's group may read and write it, others as the base lets them.
    if (made) take_group_and_mode(dir.get(), base, (base.mode & 0775) | S_ISGID, path);
    return dir;
}

// The wall clock, which the lock files' times are in.
std::time_t wall_clock_now() {
    return std::time(nullptr);
}

// The pid at the start of a lock file's text, or 0 when there is none.
long lock_pid(const std::string& text) {
    long pid = 0;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 0x3fffffff) return 0;
    }
    return pid;
}

// Removes the stale lock at `path` if it is still the file that was found
// stale; binkd takes an old lock over the same way.
void take_over(const std::string& path, const struct stat& stale) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == stale.st_dev &&
        now.st_ino == stale.st_ino)
        ::unlink(path.c_str());
}

// A stale lock's identity, or nothing while it still counts.
std::optional<struct stat> stale_lock(const std::string& path, std::chrono::seconds age) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (wall_clock_now() - st.st_mtime <= age.count()) return std::nullopt;
    char text[32];
    ssize_t n;
    do n = ::read(fd.get(), text, sizeof text);
    while (n < 0 && errno == EINTR);
    const long pid = n > 0 ? lock_pid(std::string(text, static_cast<std::size_t>(n))) : 0;
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
        return std::nullopt;  // its process still runs
    return st;
}

// The other names a mailer's lock on the node has: binkd honours the busy
// lock and the call lock (.csy), each in either case, as FTS-5005 has them.
constexpr const char* other_lock_extensions[] = {".BSY", ".csy", ".CSY"};

// Another mailer's lock beside our own `own` (open as `own_fd`) that still
// counts, or empty: a stale one is taken over, and a name that is our own
// file (a file system that ignores case) is no other lock.
std::string other_lock_held(int own_fd, const std::string& own, std::chrono::seconds age) {
    struct stat mine {};
    if (::fstat(own_fd, &mine) != 0) return "";
    const std::string stem = own.substr(0, own.size() - 4);
    for (const char* extension : other_lock_extensions) {
        const std::string other = stem + extension;
        struct stat st {};
        if (::lstat(other.c_str(), &st) != 0) continue;
        if (st.st_dev == mine.st_dev && st.st_ino == mine.st_ino) continue;
        if (const auto stale = stale_lock(other, age)) {
            take_over(other, *stale);
            continue;
        }
        return other;
    }
    return "";
}

// A name for a temporary file that nobody else picks.
std::string temporary_name() {
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
    std::string name = ".fernapp-";
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name + ".tmp";
}

// A copy being written: its temporary file, unnamed where the kernel can,
// whose temporary name (if it has one) goes with it.
struct TemporaryCopy {
    UniqueFd fd;
    std::string name;  // empty for an unnamed one
    int dir = -1;
    std::optional<EndingSignalsHeld> held;  // while a named one is there

    ~TemporaryCopy() {
        if (!name.empty()) ::unlinkat(dir, name.c_str(), 0);
    }
};

void open_temporary(TemporaryCopy& copy, const std::string& directory, bool unnamed) {
    if (unnamed) {
        copy.fd.reset(::openat(copy.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, copy_mode));
        if (copy.fd.valid()) return;
    }
    copy.held.emplace();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = temporary_name();
        copy.fd.reset(::openat(copy.dir, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, copy_mode));
        if (copy.fd.valid()) {
            copy.name = name;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw system_error(directory, errno);
}

// The copy's bytes in a temporary file of the directory `dir`, synced, with
// the base's group and the copy's mode: all but its name.
std::unique_ptr<TemporaryCopy> prepare_copy(int dir, const OutboundBase& base,
                                            const std::string& shown, std::string_view bytes,
                                            bool unnamed) {
    auto copy = std::make_unique<TemporaryCopy>();
    copy->dir = dir;
    open_temporary(*copy, directory_of(shown), unnamed);
    if (!write_fully(copy->fd.get(), bytes)) throw system_error(shown, errno);
    take_group_and_mode(copy->fd.get(), base, copy_mode, shown);
    if (::fsync(copy->fd.get()) != 0 && errno != EINVAL) throw system_error(shown, errno);
    return copy;
}

// Links the complete temporary file as `name`; never replaces a file.
int link_copy(const TemporaryCopy& copy, const std::string& name) {
    int result;
    if (copy.name.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(copy.fd.get());
        result = ::linkat(AT_FDCWD, self.c_str(), copy.dir, name.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        result = ::linkat(copy.dir, copy.name.c_str(), copy.dir, name.c_str(), 0);
    }
    return result == 0 ? 0 : errno;
}

// Gives the copy `name`, or the first free other name of its DOS form;
// the name it took, or empty when an unnamed file cannot be linked (no /proc).
std::string name_copy(const TemporaryCopy& copy, const std::string& directory,
                      const std::string& name) {
    for (int number = 0;; ++number) {
        const std::string taken = number == 0 ? name : numbered_name(name, number);
        if (taken.empty())
            throw path_error(directory + "/" + name, "no free name of its form is left");
        const int error = link_copy(copy, taken);
        if (error == EEXIST) continue;
        if (error == ENOENT && copy.name.empty()) return "";
        if (error != 0) throw system_error(directory + "/" + taken, error);
        return taken;
    }
}

// Opens the node's flow file for the addition, made when it is not there:
// only a regular file, without following a link or blocking.
UniqueFd open_flow_file(const OutboundBase& base, const std::string& flow_file) {
    constexpr int flags = O_RDWR | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(::open(flow_file.c_str(), flags));
        if (fd.valid()) return fd;
        if (errno != ENOENT) throw system_error(flow_file, errno);
        fd.reset(::open(flow_file.c_str(), flags | O_CREAT | O_EXCL, flow_file_mode));
        if (fd.valid()) {
            take_group_and_mode(fd.get(), base, flow_file_mode, flow_file);
            return fd;
        }
        if (errno != EEXIST) throw system_error(flow_file, errno);
    }
    throw system_error(flow_file, EEXIST);
}

// Adds the file's line to the flow file open as `fd`, which held `existing`
// and which the lock keeps to ourselves; the lock goes at once after it.
void append_and_unlock(int fd, const std::string& flow_file, const std::string& existing,
                       const std::string& path, FlowPrefix prefix, BusyLock& lock) {
    const std::string addition = flow_file_addition(existing, path, prefix);
    if (!write_fully(fd, addition)) throw system_error(flow_file, errno);
    if (::fsync(fd) != 0 && errno != EINVAL) throw system_error(flow_file, errno);
    lock.release();
}

}  // namespace

OutboundBase find_outbound_base(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw system_error(path, errno);
    if (!S_ISDIR(st.st_mode)) throw system_error(path, ENOTDIR);
    return OutboundBase{path, st.st_gid, static_cast<mode_t>(st.st_mode & 0777)};
}

void make_outbound_directories(const OutboundBase& base, const FlowFileLocation& where) {
    for (const std::string& directory : where.directories_to_make)
        open_made_directory(base, directory);
}

bool is_stale_lock(const std::string& path, std::chrono::seconds age) {
    return stale_lock(path, age).has_value();
}

BusyLock::BusyLock(const FlowFileLocation& where, TimeSource& time, const OutboundWaits& waits)
    : path_(where.busy_file) {
    const Clock::time_point give_up = time.now() + waits.lock_wait;
    for (;;) {
        std::string held_by = path_;
        const UniqueFd fd(
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.valid()) {
            // The pid tells later runs whether the lock's process is gone.
            write_fully(fd.get(), std::to_string(::getpid()) + "\n");
            const std::string other = other_lock_held(fd.get(), path_, waits.stale_lock_age);
            if (other.empty()) return;
            ::unlink(path_.c_str());
            held_by = other;
        } else {
            const int error = errno;
            if (error != EEXIST) {
                path_.clear();
                // A directory we may not write is named as the reason.
                throw system_error(is_permission_error(error) ? where.directory : where.busy_file,
                                   error);
            }
            if (const auto stale = stale_lock(path_, waits.stale_lock_age)) {
                take_over(path_, *stale);
                continue;
            }
        }
        const Clock::time_point now = time.now();
        if (now >= give_up) {
            path_.clear();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waits.lock_wait);
            throw path_error(held_by, "still locked by a mailer session after " +
                                          std::to_string(seconds.count()) +
                                          (seconds.count() == 1 ? " second" : " seconds"));
        }
        time.sleep_until(std::min(now + busy_poll, give_up));
    }
}

void BusyLock::release() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::string queue_file_copy(const std::string& base_path, const FlowFileLocation& where,
                            const std::string& copy_directory, const std::string& name,
                            std::string_view bytes, TimeSource& time, const OutboundWaits& waits) {
    const OutboundBase base = find_outbound_base(base_path);
    if (!fits_on_flow_line(copy_directory + "/" + name))
        throw path_error(name, "cannot stand on a line of a flow file");
    make_outbound_directories(base, where);
    const UniqueFd dir = open_made_directory(base, copy_directory);
    check_copy_folder(dir.get(), base, copy_directory);
    BusyLock lock(where, time, waits);
    const UniqueFd flow = open_flow_file(base, where.flow_file);
    const std::string existing = read_regular_file(flow.get(), where.flow_file);
    const std::string shown = copy_directory + "/" + name;
    auto copy = prepare_copy(dir.get(), base, shown, bytes, true);
    // The ending signals wait from the copy's naming to the lock's removal:
    // a copy is never left named but not listed, nor a lock behind.
    const EndingSignalsHeld held;
    std::string taken = name_copy(*copy, copy_directory, name);
    if (taken.empty()) {
        copy = prepare_copy(dir.get(), base, shown, bytes, false);
        taken = name_copy(*copy, copy_directory, name);
    }
    const std::string path = copy_directory + "/" + taken;
    try {
        append_and_unlock(flow.get(), where.flow_file, existing, path,
                          FlowPrefix::delete_after_sending, lock);
    } catch (...) {
        ::unlinkat(dir.get(), taken.c_str(), 0);
        throw;
    }
    return path;
}

void queue_file_attach(const std::string& base_path, const FlowFileLocation& where,
                       const std::string& path, TimeSource& time, const OutboundWaits& waits,
                       FlowPrefix prefix) {
    const OutboundBase base = find_outbound_base(base_path);
    make_outbound_directories(base, where);
    BusyLock lock(where, time, waits);
    const UniqueFd flow = open_flow_file(base, where.flow_file);
    const std::string existing = read_regular_file(flow.get(), where.flow_file);
    const EndingSignalsHeld held;
    append_and_unlock(flow.get(), where.flow_file, existing, path, prefix, lock);
}

void with_busy_lock(const std::string& base, const FlowFileLocation& where, TimeSource& time,
                    const std::function<void()>& work, const OutboundWaits& waits) {
    make_outbound_directories(find_outbound_base(base), where);
    const BusyLock lock(where, time, waits);
    work();
}

}  // namespace fernapp
