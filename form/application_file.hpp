// The application file: the nodelist line for the board and the detail block
// for the coordinator.
#pragma once

#include <string>

#include "session/application_record.hpp"
#include "session/settings.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// Sets the derived fields, writes the file named by `file_name` (which then
// names the file as written) and gives what was written.
WrittenFile write_application_file(ApplicationRecord& record, const Settings& settings);

// Sets the derived fields and gives the file as it would be written, kept
// in memory only (its disk name empty): for a user who keeps the file where
// it could not be written.
WrittenFile application_file_in_memory(ApplicationRecord& record);

// Sets node_number, file_name, sysop_field, place_field and nodelist_line.
void derive_application_fields(ApplicationRecord& record);
// The bytes of the application file for a record whose fields are derived.
std::string application_file_bytes(const ApplicationRecord& record);

}  // namespace fernapp
