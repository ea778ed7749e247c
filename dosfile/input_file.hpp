// A file opened for reading, read byte by byte through a buffer. A name that
// does not exist as typed is found apart from case, since files from DOS
// boards arrive in upper case.
#pragma once

#include <functional>
#include <string>

#include "platform/unique_fd.hpp"

namespace fernapp {

class InputFile {
  public:
    static constexpr int end = -1;

    // Opens the file at `path` (already checked by the name rules). Raises 53
    // "File not found" when it does not exist, 76 when its directory does not,
    // and 75 for anything that is not a regular file (a directory, a FIFO, a
    // device), which is never opened. A symbolic link as the last part of the
    // path is followed only when the user running the program owns it (as
    // the kernel's protected_symlinks rule has it in sticky directories):
    // another user's link raises 75.
    static InputFile open(const std::string& path);
    // A file whose bytes are already in memory, for tests.
    static InputFile from_bytes(std::string bytes);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    // Runs before every read from the disk, so that a long read can be broken.
    void set_read_check(std::function<void()> check) { read_check_ = std::move(check); }

    // The next byte without taking it, or `end`.
    int peek() {
        if (pos_ == buffer_.size() && !fill()) return end;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    // Takes the next byte, or gives `end`.
    int get() {
        const int c = peek();
        if (c != end) ++pos_;
        return c;
    }

  private:
    InputFile(UniqueFd fd, std::string bytes) : fd_(std::move(fd)), buffer_(std::move(bytes)) {}
    bool fill();

    UniqueFd fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::function<void()> read_check_;
};

// The one entry of the directory `dir_fd` whose name equals `name` apart from
// the case of ASCII letters; empty when there is none or more than one.
std::string find_name_ignoring_case(int dir_fd, const std::string& name);

}  // namespace fernapp
