// A net's nodelist segment as bytes, and a node's entry added to it: the
// number checked against the net's block, the phone and the sysop against
// every entry, and the line put in node-number order among the nodes right
// under the net's Host line (or in the group of a Hub named), every other
// byte as it was, the first line's CRC recomputed where it has one. No input
// or output here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp {

// An entry of the segment that shares something with the new one.
struct SegmentMatch {
    std::string field;  // "phone" or "sysop"
    std::string value;  // as the new entry has it
    std::string name;   // the other entry's name (field 3)
    int net = 0;        // the other entry's net and node number
    int node = 0;
};

struct SegmentInsertion {
    enum class Outcome { added, number_taken, refused };
    Outcome outcome = Outcome::refused;
    // number_taken: the name of the entry that has the number; refused: why.
    std::string reason;
    // Entries with the same phone or sysop; the entry is added all the same.
    std::vector<SegmentMatch> matches;
    std::string entry;  // added: the entry as the segment has it
    std::string bytes;  // added: the whole segment with the entry
};

// The entry as a nodelist writes it: its keyword in the nodelist's case
// (Hold for HOLD), and -Unpublished- as the phone of a Pvt node.
std::string canonical_entry(std::string_view entry);

// Adds `entry` (a nodelist line without its line end), made canonical, to
// the block of `net` in the segment `segment` of `zone`: among the nodes
// between the Host line and the first Hub, or with `hub` among the nodes of
// that Hub's group; in number order, and never between an entry and the ;S
// comments right after it. The segment's lines end in CR LF or LF, and a
// Ctrl-Z ends its text; the new line takes the line end of the line it
// follows. A first line with a nodelist CRC (";A ... : 12345") gets the CRC
// of the new bytes.
SegmentInsertion insert_segment_entry(std::string_view segment, int zone, int net,
                                      std::string_view entry,
                                      std::optional<int> hub = std::nullopt);

}  // namespace fernapp
