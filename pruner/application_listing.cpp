#include "pruner/application_listing.hpp"

#include <cstdio>
#include <ctime>

#include "console/screen.hpp"
#include "session/program.hpp"

namespace fernapp {

namespace {

// A number with commas between the thousands, as `dir` shows sizes.
std::string with_commas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    const std::size_t lead = digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (i % 3) == lead % 3) out += ',';
        out += digits[i];
    }
    return out;
}

std::string pad_left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Right-aligned in `width`, with at least one blank before it however long it is.
std::string pad_left_apart(const std::string& text, std::size_t width) {
    return text.size() >= width ? " " + text : pad_left(text, width);
}

std::string pad_right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string entry_time(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    int hour = local.tm_hour % 12;
    if (hour == 0) hour = 12;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
    return text;
}

// The mark at the end of a name cut to fit its row: "»" in the DOS set.
constexpr char cut_mark = '\xaf';

// The entry's row: the name, then its size and time. A name too long for
// the row is cut and marked, so that no part of it wraps onto a row of its
// own, where it would pass for another entry or a line of the listing.
std::string entry_row(const std::string& name, const std::string& size, std::time_t modified) {
    const std::string tail = pad_left(size, 12) + "  " + entry_time(modified);
    const std::size_t room =
        static_cast<std::size_t>(screen_columns) - 1 - tail.size();  // one blank before the size
    if (name.size() <= room) return pad_right(name, 20) + tail;
    return name.substr(0, room - 1) + cut_mark + " " + tail;
}

}  // namespace

std::string listed_name(const DirectoryEntry& entry) {
    return entry.name;
}

std::vector<std::string> format_application_listing(const DirectoryListing& listing) {
    std::vector<std::string> lines;
    lines.push_back(" Directory of " + listing.directory);
    lines.emplace_back();
    if (listing.entries.empty()) {
        lines.push_back("File not found");
        return lines;
    }
    std::uint64_t total = 0;
    for (const DirectoryEntry& entry : listing.entries) {
        const std::string size = entry.is_directory ? "<DIR>" : with_commas(entry.size);
        lines.push_back(entry_row(listed_name(entry), size, entry.modified));
        if (!entry.is_directory) total += entry.size;  // a directory adds nothing, as on DOS
    }
    const std::string files = pad_left(std::to_string(listing.entries.size()), 9) + " file(s)";
    lines.push_back(files + pad_left_apart(with_commas(total), 15) + " bytes");
    lines.push_back(pad_left_apart(with_commas(listing.bytes_free), 32) + " bytes free");
    return lines;
}

void list_application_files(Program& p) {
    DirectoryListing listing = list_directory(".app");
    // Names on disk are in the locale's charset; the screen shows DOS text.
    listing.directory = p.settings.name_from_disk(listing.directory);
    for (DirectoryEntry& entry : listing.entries)
        entry.name = p.settings.name_from_disk(entry.name);
    // Names are a stranger's bytes: shown as glyphs, none of them acted on.
    for (const std::string& line : format_application_listing(listing)) {
        p.console.write_glyphs(line);
        p.console.line_end();
    }
}

}  // namespace fernapp
