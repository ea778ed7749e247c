// The application file as the write step left it, handed on to the steps
// after it (the completion screen, delivery) so that none of them works the
// name or the path out again from the record.
#pragma once

#include <string>

#include "platform/unique_fd.hpp"

namespace fernapp {

struct WrittenFile {
    std::string dos_name;        // the name the screens show (Morris~1.app), DOS text
    std::string disk_name;       // the last part of the name as it stands on disk
    UniqueFd directory;          // the directory it was written in, held open
    std::string directory_path;  // that directory's absolute path; empty when unknown
    std::string bytes;           // what was written

    // The file's absolute path; empty when the directory's is unknown.
    std::string path() const {
        if (directory_path.empty()) return {};
        return directory_path + (directory_path.ends_with('/') ? "" : "/") + disk_name;
    }
};

}  // namespace fernapp
