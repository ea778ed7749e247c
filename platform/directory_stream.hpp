// A directory open for reading its entries (a DIR*), closed when it goes out
// of scope, like UniqueFd for a descriptor.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <utility>

#include "platform/unique_fd.hpp"

namespace fernapp {

class DirectoryStream {
  public:
    // The directory at `path`; invalid, with errno set, when it cannot be read.
    static DirectoryStream open(const char* path) { return DirectoryStream(::opendir(path)); }
    // The directory `fd` stands for, which the stream then owns; invalid,
    // with errno set, when it cannot be read.
    static DirectoryStream from(UniqueFd fd) {
        DIR* dir = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
        if (dir) fd.release();
        return DirectoryStream(dir);
    }

    DirectoryStream(DirectoryStream&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    DirectoryStream& operator=(DirectoryStream&&) = delete;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir_) ::closedir(dir_);
    }

    bool valid() const { return dir_ != nullptr; }
    // The directory's descriptor, for lookups beneath it.
    int fd() const { return ::dirfd(dir_); }
    // The next entry, or null at the end.
    const dirent* next() { return ::readdir(dir_); }

  private:
    explicit DirectoryStream(DIR* dir) : dir_(dir) {}
    DIR* dir_;
};

}  // namespace fernapp
