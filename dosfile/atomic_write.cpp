#include "dosfile/atomic_write.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dosfile/ending_signals_held.hpp"
#include "dosfile/fd_io.hpp"
#include "dosfile/os_failure.hpp"
#include "dosfile/path_text.hpp"
#include "failure/failure.hpp"

namespace fernapp {

namespace {

// An existing file that may not be written (read-only, a directory, a device)
// is refused as the DOS file layer refused it.
void check_existing_target(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        raise_os_failure(errno);
    }
    if (!S_ISREG(st.st_mode)) raise_failure(path_file_access_error);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
        raise_failure(path_file_access_error);
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode,
                           bool apply_umask) {
    // A file-size limit must show as a failed write, not kill the program.
    ::signal(SIGXFSZ, SIG_IGN);
    check_existing_target(path);

    std::string name = directory_of(path) + "/.fernapp-XXXXXX";
    const EndingSignalsHeld held;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) raise_os_failure(errno);

    auto fail = [&](int error, bool close_it) {
        if (close_it) ::close(fd);
        ::unlink(name.c_str());
        raise_os_failure(error);
    };
    const mode_t final_mode = apply_umask ? (mode & ~current_umask()) : mode;
    if (::fchmod(fd, final_mode) != 0) fail(errno, true);
    if (!write_fully(fd, bytes)) fail(errno, true);
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno, true);
    if (::close(fd) != 0) fail(errno, false);
    if (::rename(name.c_str(), path.c_str()) != 0) fail(errno, false);

    // Make the rename itself last: sync the directory (best effort).
    const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace fernapp
