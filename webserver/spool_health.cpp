#include "webserver/spool_health.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.hpp"

namespace fernapp::web {

namespace {

// Room a file needs beyond its own few blocks: less than this free and the
// next file may not fit.
constexpr unsigned long long least_free_bytes = 64 * 1024;

constexpr auto look_again_after = std::chrono::seconds(1);

SpoolState cannot(const std::string& why) {
    return SpoolState{false, why, 0};
}

}  // namespace

std::size_t count_spool_files(DirectoryStream dir) {
    std::size_t count = 0;
    if (!dir.valid()) return 0;
    while (const dirent* entry = dir.next())
        if (entry->d_name[0] != '.') ++count;
    return count;
}

SpoolState look_at_spool(const std::string& spool) {
    const UniqueFd dir(::open(spool.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return cannot(std::strerror(errno));
    struct statvfs fs {};
    if (::fstatvfs(dir.get(), &fs) != 0) return cannot(std::strerror(errno));
    if ((fs.f_flag & ST_RDONLY) != 0) return cannot(std::strerror(EROFS));
    if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < least_free_bytes)
        return cannot(std::strerror(ENOSPC));
    if (fs.f_files != 0 && fs.f_favail == 0) return cannot(std::strerror(ENOSPC));
    // The probe: the file systems that have no unnamed files get a named one.
    std::string named;
    UniqueFd probe(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!probe.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = ".fernapp-web-probe." + std::to_string(::getpid());
        probe.reset(::openat(dir.get(), named.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!probe.valid()) return cannot(std::strerror(errno));
    const bool written = ::write(probe.get(), "\n", 1) == 1;
    const int write_error = errno;
    if (!named.empty()) ::unlinkat(dir.get(), named.c_str(), 0);
    if (!written) return cannot(std::strerror(write_error));
    return SpoolState{
        true, "",
        count_spool_files(DirectoryStream::from(UniqueFd(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0))))};
}

SpoolState SpoolHealth::state() {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (looked_ == std::chrono::steady_clock::time_point{} || now - looked_ >= look_again_after) {
        last_ = look_at_spool(spool_);
        looked_ = now;
    }
    return last_;
}

}  // namespace fernapp::web
