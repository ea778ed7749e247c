// The BinkleyTerm-style outbound that binkd reads, worked out without touching
// the disk: where a node's flow file and its busy lock lie, and what to add to
// a flow file so that it lists a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "delivery/ftn_address.hpp"

namespace fernapp {

struct FlowFileLocation {
    // Directories below the base that may have to be made first, outermost
    // first: base.zzz for another zone, NNNNnnnn.pnt for a point.
    std::vector<std::string> directories_to_make;
    std::string directory;  // the directory that holds the flow file
    std::string flow_file;  // NNNNnnnn.flo, or 0000pppp.flo for a point
    std::string busy_file;  // the node's lock beside it: the same name with .bsy
};

// Whether the outbound whose base serves `base_zone` has a directory for
// `zone`: its own, or base.zzz for one of at most three hexadecimal digits.
bool has_outbound_directory(int base_zone, int zone);

// The flow file of `node` in the outbound whose base directory `base` serves
// `base_zone`; other zones are in base.zzz (the zone in three hexadecimal
// digits), points in NNNNnnnn.pnt below the zone's directory. The node's
// zone must have a directory (has_outbound_directory).
FlowFileLocation flow_file_location(std::string_view base, int base_zone, const FtnAddress& node);

// Whether `path` can stand on a line of a flow file as a file to send and
// keep: an absolute path without line ends or NULs.
bool fits_on_flow_line(std::string_view path);

// The prefixes of a flow file's line: none keeps the file after sending,
// "^" has the mailer delete it once sent.
enum class FlowPrefix { keep, delete_after_sending };

// What to append to a flow file that holds `existing` so that it also lists
// `path` with `prefix`: nothing when a line still waiting to be sent lists
// it, otherwise its line, after a line end if the last line lacks one. Lines
// already sent (marked "~") do not count.
std::string flow_file_addition(std::string_view existing, std::string_view path,
                               FlowPrefix prefix = FlowPrefix::keep);

}  // namespace fernapp
