// Node addresses from the settings and flow files from binkd's outbound. The
// input's first line is an address: one that parses writes back as a text
// that parses to the same node. The rest is a flow file: the file's line is
// added at most once, after every byte already there, and a second addition
// adds nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/flow_file.hpp"
#include "delivery/ftn_address.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

constexpr std::string_view path = "/home/bbs/Morris.app";

// The lines of `text` that are the path itself, with or without a CR.
int plain_listings(std::string_view text) {
    int count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == path) ++count;
        start = end + 1;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view address_text = input.substr(0, newline);
    if (const auto address = parse_ftn_address(address_text)) {
        FUZZ_CHECK(address->zone >= 1 && address->zone <= max_zone);
        FUZZ_CHECK(address->net <= max_net_node_point && address->node <= max_net_node_point);
        FUZZ_CHECK(address->point <= max_net_node_point);
        FUZZ_CHECK(parse_ftn_address(to_string(*address)) == address);
        // A zone has its outbound directory when its number fits three hex digits.
        FUZZ_CHECK(has_outbound_directory(77, address->zone) == (address->zone <= 0xfff));
        if (has_outbound_directory(77, address->zone)) {
            const FlowFileLocation where = flow_file_location("/out", 77, *address);
            FUZZ_CHECK(where.flow_file.size() > 4 &&
                       where.flow_file.substr(where.flow_file.size() - 4) == ".flo");
            // Another zone's directory: "/out." and three hex digits.
            const std::string& dir = where.directory;
            if (address->zone != 77)
                FUZZ_CHECK(dir.size() >= 8 && dir.compare(0, 5, "/out.") == 0 &&
                           (dir.size() == 8 || dir[8] == '/'));
        }
    }

    const std::string_view existing =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const std::string addition = flow_file_addition(existing, path);
    const std::string merged = std::string(existing) + addition;
    FUZZ_CHECK(flow_file_addition(merged, path).empty());
    if (!addition.empty()) {
        FUZZ_CHECK(addition.back() == '\n');
        FUZZ_CHECK(plain_listings(merged) == plain_listings(existing) + 1);
        // Only the path and line ends are added.
        for (char c : addition) FUZZ_CHECK(c == '\r' || c == '\n' || path.find(c) != path.npos);
    }
    return 0;
}
