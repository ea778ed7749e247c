// The application pruner: the coordinator's dialogue that assigns a node
// number to an application, cycle after cycle.
#pragma once

namespace fernapp {

class Program;

// Never returns: the pruner ends the program.
[[noreturn]] void run_pruner(Program& program);

}  // namespace fernapp
