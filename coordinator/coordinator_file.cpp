#include "coordinator/coordinator_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "delivery/delivery_error.hpp"

namespace fernapp {

UniqueFd open_regular_file(int directory, const std::string& name, const std::string& shown) {
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return fd;
        throw system_error(shown, errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw system_error(shown, errno);
    if (!S_ISREG(st.st_mode)) throw DeliveryError{shown + ": not a regular file"};
    // A regular file's reads never wait; the flag goes so that none is short.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace fernapp
