// The coordinator's own files that the pruner edits: the net's nodelist
// segment (FERNAPP_SEGMENT) and binkd's node lines (FERNAPP_BINKD_NODES).
// Their paths are taken as the settings give them (absolute ones, never
// looked up in the directory of the applications) and their links are
// followed. While a pruner reads and replaces one, it holds an flock(2) on
// it, which a second pruner waits for, and which scripts of the
// coordinator's can take too (flock(1)).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "console/tone.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

struct WriteOptions;

// How long a pruner waits for another one's lock on the segment.
constexpr std::chrono::seconds segment_wait{30};
// The largest segment read: a whole zone's nodelist fits many times over.
constexpr std::size_t max_segment_size = 16 << 20;

class LockedFile {
  public:
    // Opens the file at the absolute `path` (the value of the setting named
    // `setting`), takes its lock and reads it. Throws DeliveryError with the
    // reason.
    LockedFile(const std::string& path, std::string_view setting, TimeSource& time);

    const std::string& bytes() const { return bytes_; }
    // Replaces the whole file atomically (its permission bits kept) while
    // the lock is held. Throws DeliveryError.
    void replace(std::string_view bytes);
    // The same with mode 0640 and the file's group kept, for a file that a
    // daemon reads through its group.
    void replace_for_group(std::string_view bytes);

  private:
    void write(std::string_view bytes, const WriteOptions& options);

    std::string shown_;  // the path for the screen
    std::string name_;   // the file's name in its directory
    UniqueFd directory_;
    UniqueFd file_;  // holds the lock
    std::string bytes_;
    gid_t group_ = 0;  // the file's group when it was opened
};

}  // namespace fernapp
