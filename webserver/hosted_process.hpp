// One visitor's `fernapp --hosted SPOOL`: started with a pipe for its keys, one
// for its screens and one (descriptor 3) on which it reports the file it
// landed. It gets PATH and the FERNAPP_* settings of the server's
// environment, nothing else, and a process group of its own.
#pragma once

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

class HostedCommand {
  public:
    // `program` run as `program --hosted SPOOL`; the environment is taken
    // from this process's own now.
    HostedCommand(std::string program, std::string spool, std::optional<gid_t> group);

    // Starts one; throws std::system_error when it cannot.
    HostedProcess start() const;

    const std::string& program() const { return program_; }

  private:
    std::string program_;
    std::string spool_;
    std::vector<std::string> environment_;
};

}  // namespace fernapp::web
