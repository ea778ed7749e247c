/*
 * Scans the current directory once, keeps the visible entries whose names match the ending, and
 * looks each up for size, time and kind. The survivors are then sorted through lower-case keys,
 * and the free space of the same file system is added last. An unreadable directory raises a
 * failure, while a failed lookup of the path or free space leaves a fallback value.
 */
#include "dosfile/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "dosfile/os_failure.hpp"
#include "dosfile/path_text.hpp"
#include "platform/directory_stream.hpp"

namespace fernapp {

DirectoryListing list_directory(const std::string& extension) {
    DirectoryListing listing;
    char cwd[PATH_MAX];
    listing.directory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";

    DirectoryStream dir = DirectoryStream::open(".");
    if (!dir.valid()) raise_os_failure(errno);
    const int dir_fd = dir.fd();
    while (const dirent* entry = dir.next()) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        const std::string_view entry_name(name);
        if (!ends_with_ignoring_case(entry_name, extension)) continue;
        struct stat st;
        // Flag 0 follows symbolic links, so size, time and kind are the target's, and a dangling
        // link is left out.
        if (::fstatat(dir_fd, name, &st, 0) != 0) continue;  // gone meanwhile
        listing.entries.push_back(DirectoryEntry{std::string(entry_name),
                                                 static_cast<std::uint64_t>(st.st_size),
                                                 st.st_mtime, S_ISDIR(st.st_mode)});
    }
    // Sorted by name apart from case, the keys made once.
    std::vector<std::pair<std::string, DirectoryEntry>> keyed;
    keyed.reserve(listing.entries.size());
    for (auto& entry : listing.entries)
        keyed.emplace_back(lower_case_key(entry.name), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Names equal apart from case fall back to their exact bytes, which keeps the order fixed
        // whatever order the directory gave.
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) listing.entries[i] = std::move(keyed[i].second);

    struct statvfs fs;
    // On failure bytes_free stays 0.
    if (::statvfs(".", &fs) == 0)
        listing.bytes_free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return listing;
}

}  // namespace fernapp
