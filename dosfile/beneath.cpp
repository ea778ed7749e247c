#include "dosfile/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace fernapp {

namespace {

// Symbolic links followed in one lookup before it counts as a loop, as the kernel counts.
constexpr int most_links = 40;

std::deque<std::string> parts_of(std::string_view path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(
            path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The kernel's answer; ENOSYS (or EPERM from a filter) when it lacks openat2.
UniqueFd open_with_openat2(int base, std::string_view path, bool directory) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (directory ? O_DIRECTORY : 0);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string name = path.empty() ? std::string(".") : std::string(path);
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, base, name.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        // EAGAIN: a rename elsewhere raced with a ".."; the lookup is tried again.
        if (errno != EAGAIN || attempt == 8) return {};
    }
}

// The same rules by hand: each part opened with O_NOFOLLOW beneath the one
// before, a link's text read and put in its place, ".." taking back the
// last part (never the base itself), an absolute link refused.
UniqueFd open_by_walking(int base, std::string_view path, bool directory) {
    std::vector<UniqueFd> opened;
    opened.emplace_back(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!opened.back().valid()) return {};
    std::deque<std::string> parts = parts_of(path);
    bool last_is_directory = true;
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (!last_is_directory) {
            errno = ENOTDIR;
            return {};
        }
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (opened.size() == 1) {
                errno = EXDEV;
                return {};
            }
            opened.pop_back();
            continue;
        }
        UniqueFd next(::openat(opened.back().get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return {};
        struct stat st;
        if (::fstat(next.get(), &st) != 0) return {};
        if (S_ISLNK(st.st_mode)) {
            if (++links > most_links) {
                errno = ELOOP;
                return {};
            }
            char text[PATH_MAX];
            const ssize_t n = ::readlinkat(next.get(), "", text, sizeof text);
            if (n < 0) return {};
            if (n == 0 || static_cast<std::size_t>(n) == sizeof text) {
                errno = n == 0 ? ENOENT : ENAMETOOLONG;
                return {};
            }
            if (text[0] == '/') {
                errno = EXDEV;
                return {};
            }
            std::deque<std::string> target =
                parts_of(std::string_view(text, static_cast<std::size_t>(n)));
            parts.insert(parts.begin(), target.begin(), target.end());
            continue;
        }
        last_is_directory = S_ISDIR(st.st_mode);
        opened.push_back(std::move(next));
    }
    if (directory && !last_is_directory) {
        errno = ENOTDIR;
        return {};
    }
    return std::move(opened.back());
}

std::atomic<bool> kernel_lacks_openat2{false};

}  // namespace

bool is_beneath_name(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (const std::string& part : parts_of(path))
        if (part == "..") return false;
    return true;
}

UniqueFd open_beneath(int base, std::string_view path, bool directory, BeneathResolver how) {
    if (how == BeneathResolver::walk) return open_by_walking(base, path, directory);
    if (how == BeneathResolver::automatic && kernel_lacks_openat2)
        return open_by_walking(base, path, directory);
    UniqueFd fd = open_with_openat2(base, path, directory);
    if (!fd.valid() && how == BeneathResolver::automatic && (errno == ENOSYS || errno == EPERM)) {
        kernel_lacks_openat2 = true;
        return open_by_walking(base, path, directory);
    }
    return fd;
}

}  // namespace fernapp
