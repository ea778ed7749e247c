// The name rules of the file layer: a typed name is checked as the DOS file
// layer checked it, then used as a path here. Both "\" and "/" separate
// directories; there are no drives or devices.
#pragma once

#include <string>
#include <string_view>

namespace fernapp {

// The path for a typed name, trailing blanks dropped. Raises 52 "Bad file
// name or number" for an empty name, 64 "Bad file name" for one that breaks a
// rule, and 68 "Device unavailable" for a drive letter or a DOS device.
std::string resolve_file_name(std::string_view typed);

// The `number`th other name of the same DOS form for the last part of a path:
// "Morris.app" gives "Morris~1.app", "Morris~2.app", ..., the base shortened
// so that it and "~N" stay within 8 characters ("Morri~10.app"). Empty once
// no character of the base is left.
std::string numbered_name(std::string_view name, int number);

}  // namespace fernapp
