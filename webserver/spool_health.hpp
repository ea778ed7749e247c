// Whether the spool can take a file now, for /healthz and /metrics: the
// file system writable with room for a file, and a file really created in
// it and removed. Looked at again at most once a second, from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/directory_stream.hpp"

namespace fernapp::web {

struct SpoolState {
    bool takes_files = true;
    std::string reason;     // why not, in the operating system's words
    std::size_t files = 0;  // entries of the spool, but those named with a dot first
};

// The spool's entries whose names do not begin with a dot, as --spool-max
// counts them (0 for a directory that cannot be read).
std::size_t count_spool_files(DirectoryStream dir);

// Looks now: the files counted, a probe file created (unnamed where the
// kernel can), one byte written to it, then removed.
SpoolState look_at_spool(const std::string& spool);

class SpoolHealth {
  public:
    explicit SpoolHealth(std::string spool) : spool_(std::move(spool)) {}

    SpoolState state();

  private:
    std::string spool_;
    std::mutex mutex_;
    SpoolState last_;
    std::chrono::steady_clock::time_point looked_{};
};

}  // namespace fernapp::web
