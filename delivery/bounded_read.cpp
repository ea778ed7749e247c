#include "delivery/bounded_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "delivery/delivery_error.hpp"

namespace fernapp {

std::string read_regular_file(int fd, const std::string& path, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw system_error(path, errno);
    if (!S_ISREG(st.st_mode)) throw path_error(path, "not a regular file");
    const std::string too_long =
        "larger than " + (limit % (1024 * 1024) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                     : std::to_string(limit) + " bytes");
    if (static_cast<unsigned long long>(st.st_size) > limit) throw path_error(path, too_long);
    std::string bytes;
    char buffer[16384];
    // The size may grow while it is read: the limit holds all the same.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw system_error(path, errno);
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw path_error(path, too_long);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace fernapp
