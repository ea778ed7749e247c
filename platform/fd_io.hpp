// Writing all of a buffer to a file descriptor, short writes and signals
// included. Only write(2) is called, so signal handlers may use it too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace fernapp {

// False, with errno set, when the bytes could not all be written; a write
// that takes nothing counts as a full disk (ENOSPC).
inline bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace fernapp
