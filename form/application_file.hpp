// The application file: the nodelist line for the board and the detail block
// for the coordinator.
#pragma once

#include <string>

#include "app/application_record.hpp"

namespace fernapp {

class Program;

// Sets the derived fields and writes the file named by `file_name`.
void write_application_file(Program& program);

// Sets node_number, file_name, sysop_field, place_field and nodelist_line.
void derive_application_fields(ApplicationRecord& record);
// The bytes of the application file for a record whose fields are derived.
std::string application_file_bytes(const ApplicationRecord& record);

}  // namespace fernapp
