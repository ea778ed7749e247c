// Writing a whole file so that it is never half written: the bytes go into a
// temporary file in the same directory, which is synced and then renamed over
// the name. On a failure the temporary file is removed and an existing file
// keeps its old content; a signal that ends the program waits until the
// temporary file is gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace fernapp {

// Writes `bytes` as the file at `path` (already checked by the name rules),
// with permission bits `mode` (before the umask when `apply_umask`). Raises
// the failure of the table for any error.
void write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode,
                           bool apply_umask);

}  // namespace fernapp
