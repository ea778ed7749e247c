// Paths that must stay beneath a directory: a name from outside input is
// resolved beneath a directory descriptor, symbolic links followed only while
// they lead to a place beneath it, and the work is then done through the
// descriptor found, never through the path again.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace fernapp {

// How a path is resolved beneath its directory: by the kernel in one call
// (openat2 with RESOLVE_BENEATH), by a walk of our own one component at a
// time with O_NOFOLLOW, or the kernel's way where it has it.
enum class BeneathResolver { automatic, kernel, walk };

// Whether a path may be used beneath a directory at all: it is relative and
// holds no ".." part. Checked before anything is looked up.
bool is_beneath_name(std::string_view path);

// Opens `path` (relative, parts separated by "/", possibly empty for `base`
// itself) beneath the directory `base` as an O_PATH descriptor. Symbolic
// links are followed, the last part's too, as long as they lead to a place
// beneath `base`; "/proc" magic links never. Invalid with errno set on
// failure: EXDEV for a path that would leave `base`, ENOTDIR when `directory`
// is asked for and the path names something else, and the usual lookup errors.
UniqueFd open_beneath(int base, std::string_view path, bool directory,
                      BeneathResolver how = BeneathResolver::automatic);

}  // namespace fernapp
