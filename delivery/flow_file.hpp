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

// The flow file of `node` in the outbound whose base directory `base` serves
// `base_zone`; other zones are in base.zzz (the zone in three hexadecimal
// digits), points in NNNNnnnn.pnt below the zone's directory.
FlowFileLocation flow_file_location(std::string_view base, int base_zone, const FtnAddress& node);

// Whether `path` can stand on a line of a flow file as a file to send and
// keep: an absolute path without line ends or NULs.
bool fits_on_flow_line(std::string_view path);

// What to append to a flow file that holds `existing` so that it also lists
// `path` (with no prefix, so the file is kept after sending): nothing when a
// line still waiting to be sent lists it, otherwise its line, after a line
// end if the last line lacks one. Lines already sent (marked "~") do not count.
std::string flow_file_addition(std::string_view existing, std::string_view path);

}  // namespace fernapp
