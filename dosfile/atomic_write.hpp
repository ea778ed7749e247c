// Writing a whole file beneath the current directory so that it is never half
// written: the bytes go into a temporary file in the directory that the name
// leads to (unnamed where the kernel has O_TMPFILE), which is synced and only
// then linked or renamed into place, all through that directory's descriptor.
// On a failure nothing is left behind and an existing file keeps its old
// content; a signal that ends the program waits until the write is over.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "dosfile/beneath.hpp"

namespace fernapp {

struct WriteOptions {
    mode_t mode = 0600;                    // permission bits of a new file
    gid_t group = static_cast<gid_t>(-1);  // the new file's group; -1: as created
    bool apply_umask = false;              // `mode` less the umask
    // An existing file that is replaced passes its permission bits on.
    bool keep_existing_mode = false;
    // Never replace anything: when the name is taken, the first free name of
    // the same DOS form is claimed instead (Morris~1.app, Morris~2.app, ...).
    bool claim_free_name = false;
    // The directory the name must stay beneath.
    int base = AT_FDCWD;
    // The file lands in that directory itself, never in one below it: a
    // name with a directory part fails as one whose directory is missing.
    bool top_level_only = false;
    // Mechanisms, chosen by what the kernel offers; tests force each one.
    BeneathResolver resolver = BeneathResolver::automatic;
    bool unnamed_temporary = true;  // O_TMPFILE where the file system has it
};

// What a write did: the last part of the name it used, and which of the
// other names of the same DOS form that is (0: the name as given).
struct WriteResult {
    std::string name;
    int number = 0;
};

// Writes `bytes` as the file at `path` (already checked by the name rules). A path that is
// absolute, holds "..", or leads out through a symbolic link raises 64 "Bad
// file name" before anything is created; every other error raises its
// failure of the table.
WriteResult write_file_beneath(const std::string& path, std::string_view bytes,
                               const WriteOptions& options);

}  // namespace fernapp
