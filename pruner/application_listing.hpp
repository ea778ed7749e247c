// The pruner's listing of the application files in the current directory, in
// the manner of a DOS `dir *.app`, written through the console like any text.
#pragma once

#include <string>
#include <vector>

#include "dosfile/directory_listing.hpp"

namespace fernapp {

class Program;

// One entry's name as the listing shows it.
std::string listed_name(const DirectoryEntry& entry);

// The lines of the listing: a header naming the directory, one line per
// entry (at most 80 columns: a name too long for its row is cut, its last
// character shown as "»"), then the count with the total bytes and the bytes free; or
// "File not found" when nothing matches.
std::vector<std::string> format_application_listing(const DirectoryListing& listing);

void list_application_files(Program& program);

}  // namespace fernapp
