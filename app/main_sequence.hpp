// The form's steps in their order, each handed what it works with.
#pragma once

#include "session/program.hpp"

namespace fernapp {

void main_sequence(Program& program);

}  // namespace fernapp
