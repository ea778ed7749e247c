/*
 * Turns a typed name into a path, and derives numbered variants of a name. Resolving trims
 * trailing blanks, rules out empty names, drives and devices in that order, then checks the parts
 * between separators one at a time while copying them with "/" between. The order decides which
 * failure is raised, since a colon that passes the drive and device tests is still a forbidden
 * character. Numbering works on text alone and doesn't look at the disk.
 */
#include "dosfile/file_name.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "dosfile/path_text.hpp"
#include "failure/failure.hpp"

namespace fernapp {

namespace {

constexpr std::array<std::string_view, 9> dos_devices{"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                      "LPT1", "LPT2", "LPT3", "PIPE"};

constexpr std::string_view forbidden_chars = "\"+,:;<=>[]|*?";

bool names_device(std::string_view name) {
    // The colon must be the fifth character, so a bare "COM1" is an ordinary name.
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
    // The two searches differ only when there are at least two dots; with none, both give npos.
    if (part.find('.') != part.rfind('.')) return false;
    for (char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || forbidden_chars.find(ch) != std::string_view::npos) return false;
    }
    return true;
}

// The bytes that the first `count` characters of `text` take: UTF-8
// sequences count as one character when the text is valid UTF-8 (a name in
// the locale's encoding), single bytes otherwise (the DOS code page).
std::size_t bytes_of_characters(std::string_view text, std::size_t count) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that cannot begin a sequence: a stray continuation byte or a lead
        // that is never valid.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xf0 ? 4
                                   : lead >= 0xe0 ? 3
                                   : lead >= 0xc2 ? 2
                                                  : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        // One bad sequence anywhere makes the whole text count by bytes, even the characters
        // already passed.
        if (!valid) return std::min(count, text.size());
        starts.push_back(i);
        i += length;
    }
    // The start of the first character left out is the length of those kept: for "Müller" and 5,
    // starts[5] is 6, the bytes of "Mülle".
    return count < starts.size() ? starts[count] : text.size();
}

}  // namespace

std::string numbered_name(std::string_view name, int number) {
    const std::size_t dot = name.rfind('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    const std::string tail = std::string("~").append(std::to_string(number));
    // A seven-digit number makes a tail of 8, leaving no room for the base; six digits leave one
    // character.
    if (tail.size() >= 8) return {};
    const std::size_t kept = bytes_of_characters(base, 8 - tail.size());
    if (kept == 0) return {};
    return std::string(base.substr(0, kept)) + tail + std::string(extension);
}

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
        // An empty part fails here, so a doubled or trailing separator, or "/" alone, is a bad
        // file name.
        if (!part_is_valid(part)) raise_failure(bad_file_name);
        path.append(part.data(), part.size());
        if (last) break;
        path.push_back('/');
        start = sep + 1;
    }
    return path;
}

}  // namespace fernapp
