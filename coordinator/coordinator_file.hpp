// Reading the files the coordinator's steps work on (the segment, a packet
// waiting in the outbound) as the hostile input they may be: no FIFO that
// blocks the open, no link put in place of the file, nothing but a regular
// file, and never more than a bound (delivery's read_regular_file).
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.hpp"

namespace fernapp {

// Opens `name` in the directory `directory` for reading, as a regular file
// only; an invalid descriptor with errno ENOENT when there is none. Throws
// DeliveryError naming `shown` otherwise.
UniqueFd open_regular_file(int directory, const std::string& name, const std::string& shown);

}  // namespace fernapp
