// The completion and instructions screen, which stays in view after the end.
#pragma once

namespace fernapp {

class Program;

void show_completion_screen(Program& program);

}  // namespace fernapp
