// Queuing a file attach in binkd's outbound: the node's busy lock is taken
// (waiting while a mailer session holds it), the flow file gets the file's
// line, and the lock is removed. Nothing else in the outbound is touched.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "console/tone.hpp"
#include "delivery/flow_file.hpp"

namespace fernapp {

// How long to wait for a mailer session's lock before giving up.
constexpr std::chrono::seconds busy_wait{10};

// Lists the file at the absolute `path` in the flow file `where`, below the
// existing base directory `base`. Throws DeliveryError.
void queue_file_attach(const std::string& base, const FlowFileLocation& where,
                       const std::string& path, TimeSource& time);

// Runs `work` while the node's busy lock of `where` is held, as for a file
// attach, below the existing base directory `base`. Throws DeliveryError.
void with_busy_lock(const std::string& base, const FlowFileLocation& where, TimeSource& time,
                    const std::function<void()>& work);

}  // namespace fernapp
