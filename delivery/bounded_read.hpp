// Reading a file that someone else may have planted: only a regular file,
// opened without blocking (a FIFO or a device at the name cannot hang the
// program), and never more than a limit (a sparse file of gigabytes is not
// read into memory).
#pragma once

#include <cstddef>
#include <string>

namespace fernapp {

// The most that is read of a flow file or a file of binkd's configuration.
constexpr std::size_t max_read_size = 1024 * 1024;

// The bytes of the file open as `fd` (opened with O_NONBLOCK), named `path`
// in the reasons. Throws DeliveryError for anything but a regular file and
// for one longer than `limit`.
std::string read_regular_file(int fd, const std::string& path, std::size_t limit = max_read_size);

}  // namespace fernapp
