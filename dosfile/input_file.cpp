#include "dosfile/input_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "failure/failure.hpp"
#include "dosfile/os_failure.hpp"
#include "dosfile/path_text.hpp"

namespace fernapp {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

int open_without_blocking(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

std::string find_name_ignoring_case(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (equal_ignoring_case(name, entry->d_name)) {
            found = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

InputFile InputFile::open(const std::string& path) {
    int fd = open_without_blocking(path);
    if (fd < 0 && errno == ENOENT) {
        const std::string directory = directory_of(path);
        const std::string name = base_name_of(path);
        struct stat st;
        if (::stat(directory.c_str(), &st) != 0) raise_failure(path_not_found);
        const std::string other = find_name_ignoring_case(directory, name);
        if (other.empty()) raise_failure(file_not_found);
        fd = open_without_blocking(directory == "." ? other : directory + "/" + other);
        if (fd < 0 && errno == ENOENT) raise_failure(file_not_found);
    }
    if (fd < 0) raise_os_failure(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        raise_failure(path_file_access_error);
    }
    return InputFile(fd, {});
}

InputFile InputFile::from_bytes(std::string bytes) {
    return InputFile(-1, std::move(bytes));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), pos_(other.pos_) {
    other.fd_ = -1;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::fill() {
    if (fd_ < 0) return false;
    buffer_.resize(buffer_size);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            buffer_.clear();
            pos_ = 0;
            raise_os_failure(errno);
        }
        buffer_.resize(static_cast<std::size_t>(n));
        pos_ = 0;
        if (n == 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return n > 0;
    }
}

}  // namespace fernapp
