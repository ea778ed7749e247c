// The coordinator's steps after the pruner has written a node assignment
// file, each asked for by its setting: the entry added to the net's nodelist
// segment (FERNAPP_SEGMENT), and the new node told its address and session
// password by a netmail held in binkd's outbound (FERNAPP_OUTBOUND) and by
// e-mail (FERNAPP_SENDMAIL). One line each below the pruner's screen.
#pragma once

#include "session/program.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// False when a step asked for did not happen (the pruner's run then ends
// with exit status 3). Does nothing when none of the settings is given.
bool announce_node(Program& program, const WrittenFile& node_file);

}  // namespace fernapp
