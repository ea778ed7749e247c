#include "pruner/pruner_dialogue.hpp"

#include "app/program.hpp"

namespace fernapp {

void run_pruner(Program& p) { p.end_program(); }

}  // namespace fernapp
