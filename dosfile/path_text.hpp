// Text helpers of the file layer: names compared apart from the case of ASCII
// letters, as DOS compared them, and the parts of a path.
#pragma once

#include <string>
#include <string_view>

namespace fernapp {

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The name with its ASCII letters in lower case, for sorting and comparing.
inline std::string lower_case_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

inline bool ends_with_ignoring_case(std::string_view name, std::string_view tail) {
    return name.size() >= tail.size() &&
           equal_ignoring_case(name.substr(name.size() - tail.size()), tail);
}

// The directory part of a path: "." when it has none, "/" at the root.
inline std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The last part of a path.
inline std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace fernapp
