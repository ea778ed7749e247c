// The page's fixed files, read into memory once at start: each served by its
// name under "/" with its content type, and nothing else ever.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fernapp::web {

struct PageFile {
    std::string content_type;
    std::string bytes;
};

class PageFiles {
  public:
    // Reads every regular file of `dir` whose type is known; throws
    // std::runtime_error with the reason when the directory cannot be read or
    // holds no index.html.
    static PageFiles load(const std::string& dir);

    // The file a request target names ("/" is index.html); none for any other.
    const PageFile* find(std::string_view target) const;

  private:
    std::map<std::string, PageFile, std::less<>> files_;
};

// The headers every answer carries, as the page has always been served.
struct SecurityHeader {
    const char* name;
    const char* value;
};
extern const SecurityHeader security_headers[3];

}  // namespace fernapp::web
