// A net's nodelist segment as bytes, and a node's entry added to it: the
// number checked against the net's block, the phone and the sysop against
// every entry, and the line put in node-number order within the block,
// every other byte as it was. No input or output here.
#pragma once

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
    std::string bytes;  // added: the whole segment with the entry
};

// Adds `entry` (a nodelist line without its line end) to the block of
// `net` in the segment `segment` of `zone`. The segment's lines end in CR LF
// or LF, and a Ctrl-Z ends its text; the new line takes the line end of the
// line it follows.
SegmentInsertion insert_segment_entry(std::string_view segment, int zone, int net,
                                      std::string_view entry);

}  // namespace fernapp
