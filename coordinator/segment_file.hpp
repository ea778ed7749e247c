// The net's nodelist segment on disk, named by FERNAPP_SEGMENT: a file of
// the coordinator's, so its path is taken as the setting gives it (an
// absolute one, never looked up in the directory of the applications) and
// its links are followed. While a pruner reads and replaces it, it holds an
// flock(2) on it, which a second pruner waits for, and which scripts of the
// coordinator's can take too (flock(1)).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/tone.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

// How long a pruner waits for another one's lock on the segment.
constexpr std::chrono::seconds segment_wait{30};
// The largest segment read: a whole zone's nodelist fits many times over.
constexpr std::size_t max_segment_size = 16 << 20;

class LockedSegment {
  public:
    // Opens the segment at the absolute `path`, takes its lock and reads it.
    // Throws DeliveryError with the reason.
    LockedSegment(const std::string& path, TimeSource& time);

    const std::string& bytes() const { return bytes_; }
    // Replaces the whole file atomically (its permission bits kept) while
    // the lock is held. Throws DeliveryError.
    void replace(std::string_view bytes);

  private:
    std::string shown_;  // the path for the screen
    std::string name_;   // the file's name in its directory
    UniqueFd directory_;
    UniqueFd file_;  // holds the lock
    std::string bytes_;
};

}  // namespace fernapp
