// A file as the write step left it (the application file, the node
// assignment file), handed on to the steps after it (the completion screen,
// the page, delivery, the coordinator's notices), so that none of them works
// the name out again from the record or reads the file back by its name.
#pragma once

#include <string>

namespace fernapp {

struct WrittenFile {
    std::string dos_name;   // the name the screens show (Morris~1.app), DOS text
    std::string disk_name;  // the last part of the name as it stands on disk
    std::string bytes;      // what was written
};

}  // namespace fernapp
