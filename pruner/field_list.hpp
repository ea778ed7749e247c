// The application line read back as fields: items separated by commas, read
// across line ends until two empty items in a row, the end of the file or 100
// fields; shown joined by commas and written into the node assignment file.
#pragma once

#include <array>
#include <string>

#include "dosfile/input_file.hpp"
#include "session/application_details.hpp"
#include "session/written_file.hpp"

namespace fernapp {

class Program;
struct Settings;

constexpr int field_list_size = 100;
constexpr std::size_t max_item_length = 32767;  // an item must be shorter
constexpr int end_of_file_mark = 26;            // Ctrl-Z

// Fields 1 to 100; they live for the whole run, so a cycle that reads fewer
// fields leaves the others as the last cycle left them.
struct FieldList {
    std::array<std::string, field_list_size + 1> field;  // [0] is unused
};

// Whether the file has no more characters to read (Ctrl-Z counts as the end).
bool at_end_of_file(InputFile& file);
// One text item by the item rules; raises 62 when only blanks remain and 5 for
// an item too long to collect.
std::string read_text_item(InputFile& file);
// Reads fields from `file` by the three stops and gives the field count (p - 2).
int read_field_list(InputFile& file, FieldList& fields);
// Fields 1 to `count` joined by "," and ended by CR LF; empty below 1.
std::string node_assignment_bytes(const FieldList& fields, int count);

// Opens the file named by `file_name`, reads it, shows the kept fields and
// gives the field count. With `details`, the rest of the file (up to its
// bound) is read too before the file is closed, and kept there.
int load_field_list(Program& program, FieldList& fields, ApplicationDetails* details = nullptr);
// Writes "app" + field 2 + ".txt", named on disk in the locale's charset,
// and hands the file written on.
WrittenFile write_node_assignment_file(const FieldList& fields, int count,
                                       const Settings& settings);

}  // namespace fernapp
