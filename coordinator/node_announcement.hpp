// The coordinator's steps after the pruner has written a node assignment
// file, each asked for by its setting: the entry added to the net's nodelist
// segment (FERNAPP_SEGMENT), the node's line added to the node lines that
// the coordinator's binkd includes (FERNAPP_BINKD_NODES), and the new node
// told its address by a netmail held for that address in binkd's outbound
// (FERNAPP_OUTBOUND) and by e-mail (FERNAPP_SENDMAIL). One line each below
// the pruner's screen.
#pragma once

#include "session/application_details.hpp"
#include "session/program.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// False when a step asked for did not happen (the pruner's run then ends
// with exit status 3). Does nothing when none of the settings is given.
bool announce_node(Program& program, const WrittenFile& node_file,
                   const ApplicationDetails& details);

// Whether the steps the settings ask for read the application's detail
// lines (its e-mail address, packet password and host).
bool announcement_reads_details(const Settings& settings);

}  // namespace fernapp
