// One visitor's `fernapp --hosted SPOOL`: started with a pipe for its keys, one
// for its screens and one (descriptor 3) on which it reports the file it
// landed. It gets PATH and the FERNAPP_* settings of the server's
// environment, nothing else, and a process group of its own. Every pipe is
// close-on-exec from its creation, and the child closes every descriptor
// above its own four before it runs: no other visitor's socket or pipe, nor
// the listening socket, reaches it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace fernapp::web {

// The descriptor the hosted program reports a landed file on, and the
// settings that tell it so and which group the file gets.
constexpr int landed_report_fd = 3;
constexpr const char* landed_fd_variable = "FERNAPP_LANDED_FD";
constexpr const char* file_group_variable = "FERNAPP_FILE_GROUP";

struct HostedProcess {
    pid_t pid = -1;
    UniqueFd keys;     // the visitor's keys go in here
    UniqueFd screens;  // the program's output comes out here
    UniqueFd reports;  // "landed NAME\n" lines come out here
};

// The pipes of one session, made before its visitor is answered (so that a
// server short of descriptors refuses the visitor rather than failing after
// the handshake): the server's ends and the child's.
struct HostedPipes {
    UniqueFd keys, screens, reports;                    // the server's ends
    UniqueFd child_keys, child_screens, child_reports;  // the child's
};

// A child started with `actions` closes every descriptor from `lowest` up
// before it runs (close_range where the C library has it, else each one
// found open without close-on-exec).
void close_from_on_spawn(posix_spawn_file_actions_t* actions, int lowest);

class HostedCommand {
  public:
    // `program` run as `program --hosted SPOOL`; the environment is taken
    // from this process's own now.
    HostedCommand(std::string program, std::string spool, std::optional<gid_t> group);

    // The pipes for one; throws std::system_error when they cannot be made
    // (no descriptor free).
    static HostedPipes make_pipes();
    // Starts one on `pipes`; throws std::system_error when it cannot.
    HostedProcess start(HostedPipes pipes) const;

    const std::string& program() const { return program_; }

  private:
    std::string program_;
    std::string spool_;
    std::vector<std::string> environment_;
};

}  // namespace fernapp::web
