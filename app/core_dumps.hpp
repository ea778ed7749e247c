// The program holds secrets (the areamgr password) from the personal details
// screen on: no core file may ever hold them.
#pragma once

namespace fernapp {

// Turns core dumps off for the rest of the run: the process is made
// undumpable and its core-file limit 0, the hard limit too.
void disable_core_dumps();

}  // namespace fernapp
