#include "delivery/outbound_queue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "delivery/delivery_error.hpp"
#include "platform/ending_signals_held.hpp"
#include "platform/fd_io.hpp"

namespace fernapp {

namespace {

constexpr auto busy_poll = std::chrono::milliseconds(100);

// The base directory must be there already: it is the mailer's, not ours.
void check_base_directory(const std::string& base) {
    struct stat st;
    if (::stat(base.c_str(), &st) != 0) throw system_error(base, errno);
    if (!S_ISDIR(st.st_mode)) throw system_error(base, ENOTDIR);
}

// Makes a zone or point directory unless it is there.
void make_directory(const std::string& directory) {
    if (::mkdir(directory.c_str(), 0777) == 0) return;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw system_error(directory, error == EEXIST ? ENOTDIR : error);
}

// The node's .bsy lock, created with O_EXCL as every mailer creates it, and
// removed again when this goes. The ending signals wait meanwhile, so that no
// lock is left behind.
class BusyLock {
  public:
    BusyLock(const FlowFileLocation& where, TimeSource& time) : path_(where.busy_file) {
        const Clock::time_point give_up = time.now() + busy_wait;
        for (;;) {
            held_.emplace();
            const int fd =
                ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                const std::string pid = std::to_string(::getpid()) + "\n";
                write_fully(fd, pid);  // for people who look; the name is the lock
                ::close(fd);
                return;
            }
            const int error = errno;
            held_.reset();
            if (error != EEXIST) {
                // A directory we may not write is named as the reason.
                if (error == EACCES || error == EPERM || error == EROFS)
                    throw system_error(where.directory, error);
                throw system_error(path_, error);
            }
            const Clock::time_point now = time.now();
            if (now >= give_up)
                throw DeliveryError{path_ + ": still locked by a mailer session after " +
                                    std::to_string(busy_wait.count()) + " seconds"};
            time.sleep_until(std::min(now + busy_poll, give_up));
        }
    }
    ~BusyLock() { ::unlink(path_.c_str()); }
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;

  private:
    std::string path_;
    std::optional<EndingSignalsHeld> held_;
};

std::string read_all(int fd, const std::string& path) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw system_error(path, errno);
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Adds the file's line to the flow file, which the lock keeps to ourselves.
void append_to_flow_file(const std::string& flow_file, const std::string& path) {
    const int fd =
        ::open(flow_file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw system_error(flow_file, errno);
    try {
        const std::string addition = flow_file_addition(read_all(fd, flow_file), path);
        if (!write_fully(fd, addition)) throw system_error(flow_file, errno);
        if (::fsync(fd) != 0 && errno != EINVAL) throw system_error(flow_file, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw system_error(flow_file, errno);
}

}  // namespace

void queue_file_attach(const std::string& base, const FlowFileLocation& where,
                       const std::string& path, TimeSource& time) {
    check_base_directory(base);
    for (const std::string& directory : where.directories_to_make) make_directory(directory);
    const BusyLock lock(where, time);
    append_to_flow_file(where.flow_file, path);
}

void with_busy_lock(const std::string& base, const FlowFileLocation& where, TimeSource& time,
                    const std::function<void()>& work) {
    check_base_directory(base);
    for (const std::string& directory : where.directories_to_make) make_directory(directory);
    const BusyLock lock(where, time);
    work();
}

}  // namespace fernapp
