// The step after the completion screen: hand the written application file on
// as the settings ask (a file attach in binkd's outbound, an e-mail through
// sendmail) and write one line for each delivery below the screen. The file
// stays as written whatever happens.
#pragma once

#include "console/console.hpp"
#include "session/application_record.hpp"
#include "session/settings.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// False when a delivery failed, which the program's end reports with exit
// status 3.
bool deliver_application(Console& console, const Settings& settings,
                         const ApplicationRecord& record, const WrittenFile& file);

}  // namespace fernapp
