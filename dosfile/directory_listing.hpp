// The entries of a directory, for the pruner's listing of application files.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace fernapp {

struct DirectoryEntry {
    std::string name;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    bool is_directory = false;
};

struct DirectoryListing {
    std::string directory;  // the directory's full path
    std::vector<DirectoryEntry> entries;
    std::uint64_t bytes_free = 0;
};

// The entries of the current directory whose names end in `extension` in any
// case (hidden names left out), sorted by name, each with its size and time.
DirectoryListing list_directory(const std::string& extension);

}  // namespace fernapp
