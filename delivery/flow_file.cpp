#include "delivery/flow_file.hpp"

#include <cstdio>

namespace fernapp {

namespace {

std::string hex(int value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// The prefixes that mark a line still to be sent: "^" and "-" delete the file
// afterwards, "#" truncates it, "@" sends it as it is.
constexpr std::string_view waiting_prefixes = "^-#@";

// Whether one line of a flow file (its line end removed) lists `path`.
bool line_lists(std::string_view line, std::string_view path) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == path) return true;
    return !line.empty() && waiting_prefixes.find(line.front()) != std::string_view::npos &&
           line.substr(1) == path;
}

}  // namespace

bool has_outbound_directory(int base_zone, int zone) {
    return zone == base_zone || (zone >= 1 && zone <= max_outbound_zone);
}

FlowFileLocation flow_file_location(std::string_view base, int base_zone, const FtnAddress& node) {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    FlowFileLocation where;
    std::string directory(base);
    if (node.zone != base_zone) {
        directory.append(".").append(hex(node.zone, 3));
        where.directories_to_make.push_back(directory);
    }
    std::string name = hex(node.net, 4) + hex(node.node, 4);
    if (node.point != 0) {
        directory.append("/").append(name).append(".pnt");
        where.directories_to_make.push_back(directory);
        name = "0000" + hex(node.point, 4);
    }
    where.directory = directory;
    where.flow_file = directory + "/" + name + ".flo";
    where.busy_file = directory + "/" + name + ".bsy";
    return where;
}

bool fits_on_flow_line(std::string_view path) {
    return !path.empty() && path.front() == '/' &&
           path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string flow_file_addition(std::string_view existing, std::string_view path,
                               FlowPrefix prefix) {
    std::size_t start = 0;
    while (start < existing.size()) {
        std::size_t end = existing.find('\n', start);
        if (end == std::string_view::npos) end = existing.size();
        if (line_lists(existing.substr(start, end - start), path)) return "";
        start = end + 1;
    }
    // New lines end as the file's lines already do.
    const std::string_view line_end =
        existing.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string addition;
    if (!existing.empty() && existing.back() != '\n')
        addition += existing.back() == '\r' ? "\n" : line_end;
    if (prefix == FlowPrefix::delete_after_sending) addition += '^';
    addition.append(path).append(line_end);
    return addition;
}

}  // namespace fernapp
