// The program's run from its command line to its exit status: the options,
// the front end the terminal calls for, the settings, then `steps` under the
// program frame. The terminal is restored in one place on the way out,
// whatever was thrown.
#pragma once

#include "session/program.hpp"

namespace fernapp {

int run_fernapp(int argc, char** argv, const Program::Steps& steps);

}  // namespace fernapp
