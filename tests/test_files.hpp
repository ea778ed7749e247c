// Small file helpers of the whole-program tests: a file's bytes, and the
// names in a directory tree.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fernapp::test {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of every entry beneath `dir`, relative to it, links not followed.
inline std::set<std::string> tree(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        names.insert(it->path().lexically_relative(dir).string());
    return names;
}

}  // namespace fernapp::test
