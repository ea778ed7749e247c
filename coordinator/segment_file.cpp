#include "coordinator/segment_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "coordinator/coordinator_file.hpp"
#include "delivery/bounded_read.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "dosfile/atomic_write.hpp"
#include "failure/failure.hpp"

namespace fernapp {

namespace {

constexpr auto lock_poll = std::chrono::milliseconds(100);

// The path with every link resolved, so that the file is replaced where it
// really lies and a link to it stays a link.
std::string real_path(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) throw system_error(path, errno);
    return resolved.get();
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

LockedFile::LockedFile(const std::string& path, std::string_view setting, TimeSource& time)
    : shown_(screen_safe(path)) {
    if (path.empty() || path.front() != '/')
        throw DeliveryError{std::string(setting) + ": not an absolute path"};
    const Clock::time_point give_up = time.now() + segment_wait;
    for (;;) {
        const std::string real = real_path(path);
        const std::size_t slash = real.rfind('/');
        name_ = real.substr(slash + 1);
        const std::string directory = slash == 0 ? "/" : real.substr(0, slash);
        directory_.reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!directory_.valid()) throw system_error(shown_, errno);
        file_ = open_regular_file(directory_.get(), name_, shown_);
        if (!file_.valid()) throw system_error(shown_, ENOENT);
        struct stat opened;
        if (::fstat(file_.get(), &opened) != 0) throw system_error(shown_, errno);
        while (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) throw system_error(shown_, errno);
            const Clock::time_point now = time.now();
            if (now >= give_up)
                throw DeliveryError{shown_ + ": still locked by another program after " +
                                    std::to_string(segment_wait.count()) + " seconds"};
            time.sleep_until(std::min(now + lock_poll, give_up));
        }
        // The pruner before us may have replaced the file while we waited:
        // then the lock is on a file that is gone, and the new one is taken.
        struct stat now_there;
        if (::fstatat(directory_.get(), name_.c_str(), &now_there, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(opened, now_there)) {
            group_ = opened.st_gid;
            break;
        }
    }
    bytes_ = read_regular_file(file_.get(), shown_, max_segment_size);
}

void LockedFile::replace(std::string_view bytes) {
    WriteOptions options;
    options.keep_existing_mode = true;
    write(bytes, options);
}

void LockedFile::replace_for_group(std::string_view bytes) {
    WriteOptions options;
    options.mode = 0640;
    options.group = group_;
    write(bytes, options);
}

void LockedFile::write(std::string_view bytes, const WriteOptions& given) {
    WriteOptions options = given;
    options.base = directory_.get();
    try {
        write_file_beneath(name_, bytes, options);
    } catch (const Failure& failure) {
        throw DeliveryError{shown_ + ": " + std::string(failure_message(failure.number))};
    }
}

}  // namespace fernapp
