// The completion and instructions screen, which stays in view after the end.
#pragma once

#include "console/console.hpp"
#include "session/settings.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// `file` is the application file as written: the screen names it.
void show_completion_screen(Console& console, const Settings& settings, const WrittenFile& file);

}  // namespace fernapp
