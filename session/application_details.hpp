// What the pruner read of an application file beyond its application line,
// handed on to the coordinator's steps (the notices, binkd's node line), so
// that none of them opens the file again by its name.
#pragma once

#include <cstddef>
#include <string>

namespace fernapp {

// The most of an application file read past its fields: the form's detail
// lines fit many times over.
constexpr std::size_t max_application_details = 1 << 16;

struct ApplicationDetails {
    std::string bytes;  // the file's bytes after the fields the pruner read
    std::string error;  // why they could not all be read; empty: they were
};

}  // namespace fernapp
