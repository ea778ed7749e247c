#include "dosfile/file_name.hpp"

#include <array>

#include "failure/failure.hpp"
#include "dosfile/path_text.hpp"

namespace fernapp {

namespace {

constexpr std::array<std::string_view, 9> dos_devices{"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                      "LPT1", "LPT2", "LPT3", "PIPE"};

constexpr std::string_view forbidden_chars = "\"+,:;<=>[]|*?";

bool names_device(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return false;
    for (std::string_view device : dos_devices)
        if (equal_ignoring_case(name.substr(0, 4), device)) return true;
    return false;
}

// One part of the name between separators.
bool part_is_valid(std::string_view part) {
    if (part.empty()) return false;
    if (part == "." || part == "..") return true;  // the directories themselves
    if (part.front() == ' ' || part.front() == '.') return false;
    if (part.find('.') != part.rfind('.')) return false;
    for (char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || forbidden_chars.find(ch) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::string resolve_file_name(std::string_view typed) {
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    if (typed.empty()) raise_failure(bad_file_name_or_number);
    const char drive = ascii_lower(typed[0]);
    if (typed.size() >= 2 && typed[1] == ':' && drive >= 'a' && drive <= 'z')
        raise_failure(device_unavailable);
    if (names_device(typed)) raise_failure(device_unavailable);

    std::string path;
    path.reserve(typed.size());
    std::size_t start = 0;
    if (typed.front() == '/' || typed.front() == '\\') {
        path.push_back('/');
        start = 1;
    }
    for (;;) {
        const std::size_t sep = typed.find_first_of("/\\", start);
        const bool last = sep == std::string_view::npos;
        const std::string_view part =
            typed.substr(start, last ? std::string_view::npos : sep - start);
        if (!part_is_valid(part)) raise_failure(bad_file_name);
        path.append(part.data(), part.size());
        if (last) break;
        path.push_back('/');
        start = sep + 1;
    }
    return path;
}

}  // namespace fernapp
