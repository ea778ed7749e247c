#include "dosfile/input_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "dosfile/os_failure.hpp"
#include "dosfile/path_text.hpp"
#include "failure/failure.hpp"
#include "platform/directory_stream.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;
constexpr int most_links = 40;

UniqueFd open_regular(int dir, const std::string& name, int links, bool any_case);

// A symbolic link in the last part of the path: followed when it is the
// running user's own, refused when somebody else planted it.
UniqueFd follow_link(int dir, const std::string& name, int links) {
    const UniqueFd link(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!link.valid()) raise_os_failure(errno);
    struct stat st;
    if (::fstat(link.get(), &st) != 0) raise_os_failure(errno);
    if (!S_ISLNK(st.st_mode))
        return open_regular(dir, name, links + 1, false);  // replaced meanwhile
    if (st.st_uid != ::geteuid()) raise_failure(path_file_access_error);
    if (links >= most_links) raise_os_failure(ELOOP);
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(link.get(), "", text, sizeof text);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof text) raise_failure(file_not_found);
    const std::string target(text, static_cast<std::size_t>(n));
    const std::string directory = directory_of(target);
    const UniqueFd target_dir(
        ::openat(dir, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));  // absolute ones too
    if (!target_dir.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) raise_failure(file_not_found);
        raise_os_failure(errno);
    }
    return open_regular(target_dir.get(), base_name_of(target), links + 1, false);
}

// Opens `name` in `dir` for reading if it is a regular file. Anything else is
// looked at and never opened, so that no device or FIFO acts on an open.
UniqueFd open_regular(int dir, const std::string& name, int links, bool any_case) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) raise_os_failure(errno);
        const std::string other = any_case ? find_name_ignoring_case(dir, name) : std::string();
        if (other.empty()) raise_failure(file_not_found);
        return open_regular(dir, other, links, false);
    }
    if (S_ISLNK(st.st_mode)) return follow_link(dir, name, links);
    if (!S_ISREG(st.st_mode)) raise_failure(path_file_access_error);
    UniqueFd fd(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ELOOP) raise_failure(path_file_access_error);  // swapped for a link meanwhile
        if (errno == ENOENT) raise_failure(file_not_found);
        raise_os_failure(errno);
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) raise_failure(path_file_access_error);
    return fd;
}

}  // namespace

std::string find_name_ignoring_case(int dir_fd, const std::string& name) {
    DirectoryStream dir =
        DirectoryStream::from(UniqueFd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dir.valid()) return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = dir.next()) {
        if (equal_ignoring_case(name, entry->d_name)) {
            found = entry->d_name;
            ++matches;
        }
    }
    return matches == 1 ? found : std::string();
}

InputFile InputFile::open(const std::string& path) {
    // The directories of the path are the coordinator's to choose: they are
    // followed wherever they lead. Only the last part is looked at closely.
    const std::string directory = directory_of(path);
    const UniqueFd dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) raise_failure(path_not_found);
        raise_os_failure(errno);
    }
    return InputFile(open_regular(dir.get(), base_name_of(path), 0, true), {});
}

InputFile InputFile::from_bytes(std::string bytes) {
    return InputFile(UniqueFd(), std::move(bytes));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      read_check_(std::move(other.read_check_)) {}

InputFile::~InputFile() = default;

bool InputFile::fill() {
    if (!fd_.valid()) return false;
    if (read_check_) read_check_();
    buffer_.resize(buffer_size);
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            buffer_.clear();
            pos_ = 0;
            raise_os_failure(errno);
        }
        buffer_.resize(static_cast<std::size_t>(n));
        pos_ = 0;
        if (n == 0) fd_.reset();
        return n > 0;
    }
}

}  // namespace fernapp
