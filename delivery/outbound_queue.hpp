// Queuing files in binkd's outbound: the node's busy lock is taken (waiting
// while a mailer session holds it, taking over one that its process left
// behind long ago), the flow file gets the file's line, and the lock is
// removed. What is queued is a copy that the mailer's user can read,
// written in the base's `fernapp/` folder and deleted by the mailer once
// sent; the applicant's own file is never touched. Everything made in the
// outbound gets the base directory's group, so that binkd, running as a
// user of its own in that group, can read it and delete it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "console/tone.hpp"
#include "delivery/flow_file.hpp"

namespace fernapp {

// The waits of queuing, passed in as the time is.
struct OutboundWaits {
    // How long to wait for a mailer session's lock before giving up.
    std::chrono::milliseconds lock_wait = std::chrono::seconds(10);
    // A lock whose process is gone is taken over once it is this old.
    std::chrono::seconds stale_lock_age = std::chrono::minutes(10);
};

// The outbound's base directory as found: it must be there already (it is
// the mailer's, not ours). Throws DeliveryError.
struct OutboundBase {
    std::string path;
    gid_t group = 0;  // its group, which everything made below it gets
    mode_t mode = 0;  // its permission bits
};
OutboundBase find_outbound_base(const std::string& path);

// Makes the zone and point directories that `where` lists, unless there:
// the base's group and permission bits (without others' write), setgid.
void make_outbound_directories(const OutboundBase& base, const FlowFileLocation& where);

// The node's .bsy lock, created with O_EXCL as every mailer creates it and
// holding this program's pid, and removed when this goes; a mailer's lock
// under another of its names (.BSY, .csy, .CSY) is waited for as its .bsy. The ending
// signals are not held while it waits or is held: a run ended meanwhile
// leaves a lock that later runs take over as stale (is_stale_lock).
class BusyLock {
  public:
    // Throws DeliveryError when the lock stays taken for `waits.lock_wait`.
    BusyLock(const FlowFileLocation& where, TimeSource& time,
             const OutboundWaits& waits = OutboundWaits{});
    ~BusyLock() { release(); }
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;
    // Removes the lock now.
    void release();

  private:
    std::string path_;
};

// Whether the lock file `path` is stale: a regular file older than `age`
// (by the wall clock) whose process, where it names one, is gone.
bool is_stale_lock(const std::string& path, std::chrono::seconds age);

// Queues a copy of `bytes` for the node of `where`: written atomically as
// `name` (or the first free other name of the same DOS form, never
// replacing a file) in the directory `copy_directory` of the base, mode
// 0640, and listed with "^". Gives the copy's path. Throws DeliveryError,
// leaving no copy behind. The ending signals are held only from the copy's
// naming to the lock's removal.
std::string queue_file_copy(const std::string& base, const FlowFileLocation& where,
                            const std::string& copy_directory, const std::string& name,
                            std::string_view bytes, TimeSource& time,
                            const OutboundWaits& waits = OutboundWaits{});

// Lists the file at the absolute `path` in the flow file `where`, below the
// existing base directory `base`, with `prefix`. Throws DeliveryError. The
// flow file is read with the signals free; they wait for the addition.
void queue_file_attach(const std::string& base, const FlowFileLocation& where,
                       const std::string& path, TimeSource& time,
                       const OutboundWaits& waits = OutboundWaits{},
                       FlowPrefix prefix = FlowPrefix::keep);

// Runs `work` while the node's busy lock of `where` is held, as for a file
// attach, below the existing base directory `base`, waiting for a mailer
// session's lock as `waits` says. Throws DeliveryError.
void with_busy_lock(const std::string& base, const FlowFileLocation& where, TimeSource& time,
                    const std::function<void()>& work,
                    const OutboundWaits& waits = OutboundWaits{});

}  // namespace fernapp
