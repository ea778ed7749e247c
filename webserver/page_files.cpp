#include "webserver/page_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.hpp"

namespace fernapp::web {

namespace {

struct ContentType {
    const char* suffix;
    const char* type;
};

// The types the page's files have always been served with.
constexpr ContentType content_types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".ttf", "font/ttf"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".png", "image/png"},
};

const char* type_of(std::string_view name) {
    for (const ContentType& t : content_types) {
        const std::string_view suffix = t.suffix;
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return t.type;
    }
    return nullptr;
}

// The largest file the page holds (the font is the largest, under 1 MiB).
constexpr off_t largest_page_file = 16 * 1024 * 1024;

std::string read_whole(int dir, const std::string& name) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw std::runtime_error(name + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest_page_file)
        throw std::runtime_error(name + ": not a page file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(name + ": " + std::strerror(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

const SecurityHeader security_headers[3] = {
    {"Content-Security-Policy",
     "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

PageFiles PageFiles::load(const std::string& dir_path) {
    UniqueFd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) throw std::runtime_error(dir_path + ": the page is missing");
    // fdopendir takes the descriptor over; a copy keeps `dir` for openat.
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr) throw std::runtime_error(dir_path + ": " + std::strerror(errno));
    PageFiles page;
    try {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            const char* type = type_of(name);
            if (type == nullptr) continue;
            page.files_.emplace(name, PageFile{type, read_whole(dir.get(), name)});
        }
    } catch (...) {
        ::closedir(listing);
        throw;
    }
    ::closedir(listing);
    if (page.files_.find("index.html") == page.files_.end())
        throw std::runtime_error(dir_path + ": the page is missing (no index.html)");
    return page;
}

const PageFile* PageFiles::find(std::string_view target) const {
    const std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/') return nullptr;
    const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    const auto found = files_.find(name);
    return found == files_.end() ? nullptr : &found->second;
}

}  // namespace fernapp::web
