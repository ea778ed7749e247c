// binkd's configuration as delivery reads it: any text parses without a
// fault; each address has a zone; each domain it finds is complete (a
// name, and either a base with a zone from 1 to 65535 or the domain it is
// an alias of); and the domains written out again as lines of their own
// parse back to the same domains (each path with a slash after it, which
// binkd drops: a path "alias-for//" is a path, never the keyword).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/binkd_config.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

// A word as a line of binkd's configuration holds it: quoted, with "\"
// before every quote and backslash.
std::string quoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool has_line_end(const std::string& word) {
    return word.find('\n') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const BinkdConfigText text = parse_binkd_config_text(input);
    FUZZ_CHECK(text.order.size() == text.domains.size() + text.includes.size());
    std::string written;
    bool lines_fit = true;
    for (const BinkdDomain& domain : text.domains) {
        const bool is_alias = !domain.alias_for.empty();
        FUZZ_CHECK(!domain.name.empty() || is_alias || !domain.path.empty());
        FUZZ_CHECK(is_alias ? domain.path.empty() && domain.zone == 0
                            : domain.zone >= 1 && domain.zone <= 0xffff);
        FUZZ_CHECK(!has_line_end(domain.name) && !has_line_end(domain.path) &&
                   !has_line_end(domain.alias_for));
        const std::string line =
            "domain " + quoted(domain.name) + " " +
            (is_alias ? "alias-for " + quoted(domain.alias_for)
                      : quoted(domain.path + "/") + " " + std::to_string(domain.zone));
        lines_fit = lines_fit && line.size() <= max_binkd_config_line;
        written += line + "\n";
    }
    for (const std::string& include : text.includes) FUZZ_CHECK(!include.empty());
    // binkd's own addresses: a zone each, in the order of the lines.
    std::size_t includes_before = 0;
    for (const BinkdAddress& address : text.addresses) {
        FUZZ_CHECK(address.zone >= 1 && address.zone <= 0xffff);
        FUZZ_CHECK(address.after_includes >= includes_before);
        FUZZ_CHECK(address.after_includes <= text.includes.size());
        includes_before = address.after_includes;
    }
    if (text.error.empty() && lines_fit) {
        const BinkdConfigText again = parse_binkd_config_text(written);
        FUZZ_CHECK(again.error.empty());
        FUZZ_CHECK(again.domains == text.domains);
    }
    return 0;
}
