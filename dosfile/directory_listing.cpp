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

namespace fernapp {

namespace {

bool ends_with_ignoring_case(const char* name, std::size_t length, const std::string& tail) {
    if (length < tail.size()) return false;
    const char* start = name + length - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char a = start[i], b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string name_key(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

DirectoryListing list_directory(const std::string& extension) {
    DirectoryListing listing;
    char cwd[PATH_MAX];
    listing.directory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";

    DIR* dir = ::opendir(".");
    if (dir == nullptr) raise_os_failure(errno);
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        const std::size_t length = std::char_traits<char>::length(name);
        if (!ends_with_ignoring_case(name, length, extension)) continue;
        struct stat st;
        if (::fstatat(dir_fd, name, &st, 0) != 0) continue;  // gone meanwhile
        listing.entries.push_back(DirectoryEntry{std::string(name, length),
                                                 static_cast<std::uint64_t>(st.st_size),
                                                 st.st_mtime, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    // Sorted by name apart from case, the keys made once.
    std::vector<std::pair<std::string, DirectoryEntry>> keyed;
    keyed.reserve(listing.entries.size());
    for (auto& entry : listing.entries) keyed.emplace_back(name_key(entry.name), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) listing.entries[i] = std::move(keyed[i].second);

    struct statvfs fs;
    if (::statvfs(".", &fs) == 0)
        listing.bytes_free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return listing;
}

}  // namespace fernapp
