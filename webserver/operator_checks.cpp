#include "webserver/operator_checks.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/unique_fd.hpp"

namespace fernapp::web {

namespace {

std::runtime_error failed(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// getpwnam_r and getgrnam_r with a buffer grown until the entry fits.
template <typename Entry, typename Lookup>
std::optional<Entry> look_up(const std::string& name, Lookup lookup, std::vector<char>& buffer) {
    buffer.resize(4096);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = lookup(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) return std::nullopt;
        return entry;
    }
}

}  // namespace

std::optional<gid_t> landed_file_group(const std::string& group_name, const std::string& spool) {
    if (!group_name.empty()) {
        std::vector<char> buffer;
        const auto entry = look_up<group>(group_name, ::getgrnam_r, buffer);
        if (!entry) throw std::runtime_error("--group " + group_name + ": no such group");
        return entry->gr_gid;
    }
    struct stat st {};
    if (::stat(spool.c_str(), &st) != 0) throw failed(spool, errno);
    if ((st.st_mode & S_ISGID) != 0) return st.st_gid;
    return std::nullopt;
}

std::string running_user() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr)
        return entry.pw_name;
    return "uid " + std::to_string(::geteuid());
}

void check_user(const std::string& user) {
    if (::geteuid() == 0) {
        if (user.empty())
            throw std::runtime_error(
                "started as root: every visitor's session would run as root; give --user NAME");
        std::vector<char> buffer;
        const auto entry = look_up<passwd>(user, ::getpwnam_r, buffer);
        if (!entry) throw std::runtime_error("--user " + user + ": no such user");
        if (entry->pw_uid == 0) throw std::runtime_error("--user " + user + ": that user is root");
        return;
    }
    if (!user.empty() && user != running_user())
        throw std::runtime_error("--user " + user + ": only root can become another user");
}

void drop_privileges(const std::string& user) {
    if (::geteuid() != 0) return;
    std::vector<char> buffer;
    const auto entry = look_up<passwd>(user, ::getpwnam_r, buffer);
    if (!entry) throw std::runtime_error("--user " + user + ": no such user");
    if (::initgroups(entry->pw_name, entry->pw_gid) != 0)
        throw failed("setting the groups of " + user, errno);
    if (::setgid(entry->pw_gid) != 0) throw failed("setgid", errno);
    if (::setuid(entry->pw_uid) != 0) throw failed("setuid", errno);
    // For good: root cannot be had back.
    if (::setuid(0) == 0 || ::geteuid() == 0)
        throw std::runtime_error("root could still be regained");
}

void check_spool_writable(const std::string& spool, std::optional<gid_t> group) {
    const std::string name = spool + "/.fernapp-web-check-" + std::to_string(::getpid());
    const std::string as = " as user " + running_user();
    UniqueFd fd(::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) throw failed(spool + ": cannot create a file there" + as, errno);
    auto remove = [&] { ::unlink(name.c_str()); };
    if (group) {
        if (::fchown(fd.get(), static_cast<uid_t>(-1), *group) != 0) {
            const int error = errno;
            remove();
            throw failed(spool + ": cannot give a file the group " + std::to_string(*group) + as,
                         error);
        }
        if (::fchmod(fd.get(), 0640) != 0) {
            const int error = errno;
            remove();
            throw failed(spool + ": cannot make a file 0640" + as, error);
        }
    }
    fd.reset();
    if (::unlink(name.c_str()) != 0)
        throw failed(spool + ": cannot remove a file there" + as, errno);
}

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace fernapp::web
