// The charset of the locale the program runs in: the locale's own codeset,
// or UTF-8 when the environment names a UTF-8 locale that is not installed
// (common in containers that carry only C.UTF-8).
#pragma once

#include <string>

#include "console/charset.hpp"

namespace fernapp {

// What the decision rests on.
struct LocaleFacts {
    bool installed = false;  // whether the environment's locale could be set
    std::string codeset;     // the set locale's codeset (nl_langinfo)
    std::string name;        // the first of LC_ALL, LC_CTYPE and LANG that is set
};

// Whether a codeset name means UTF-8 ("UTF-8", "utf8", in any case).
bool names_utf8(const std::string& codeset);

// UTF-8 when the codeset, or for a locale that is not installed its name,
// says so; another installed codeset through iconv; ASCII for C and POSIX
// and whatever iconv does not know.
Charset charset_for_locale(const LocaleFacts& facts);

// Sets the character type of the environment's locale and decides its charset.
Charset take_locale_charset();

}  // namespace fernapp
