// binkd's own configuration, as far as delivery needs it: the domains, each
// an outbound base directory and the zone it serves (`domain NAME PATH ZONE`)
// or another name of one (`domain NAME alias-for OTHER`), and binkd's own
// addresses (`address`), in the file and in the files it includes. Every
// other line is binkd's business and is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp {

// Where binkd's configuration is looked for when FERNAPP_BINKD_CONFIG is not
// set (Debian's place); a file that is not there means no configuration.
inline constexpr const char* default_binkd_config = "/etc/binkd/binkd.cfg";

struct BinkdDomain {
    std::string name;
    std::string path;       // the outbound base, trailing slashes dropped; empty for an alias
    int zone = 0;           // the zone of the base; 0 for an alias
    std::string alias_for;  // for an alias, the domain it is another name of

    bool operator==(const BinkdDomain&) const = default;
};

// One of binkd's own addresses as far as the outbound needs it: its zone and
// its domain (empty where the address names none).
struct BinkdAddress {
    int zone = 0;
    std::string domain;
    std::size_t after_includes = 0;  // how many include lines of its file come before it

    bool operator==(const BinkdAddress&) const = default;
};

// What one file of the configuration says, in the order of its lines.
struct BinkdConfigText {
    enum class Line { domain, include };
    std::vector<Line> order;  // which of the two lists each line that matters adds to
    std::vector<BinkdDomain> domains;
    std::vector<std::string> includes;  // the files that `include` lines name
    std::vector<BinkdAddress>
        addresses;      // of the `address` lines; one that is no address is skipped
    std::string error;  // "line N: ..." for the first malformed line; else empty
};

// The longest line binkd reads, and how deep includes may nest (as binkd).
constexpr std::size_t max_binkd_config_line = 1024;
constexpr int max_binkd_include_depth = 8;

// The words of one line as binkd splits them: blanks between, a word in
// double quotes may hold blanks, "\" takes the next character as it is, and
// a "#" that starts a word starts a comment.
std::vector<std::string> binkd_config_words(std::string_view line);

// Parses the text of one configuration file. No input or output.
BinkdConfigText parse_binkd_config_text(std::string_view text);

struct BinkdConfig {
    std::string path;                  // the file read first
    std::vector<BinkdDomain> domains;  // of it and its includes, in binkd's order
    // binkd's own addresses, the main one first; each with its domain as
    // binkd gives it one: the address's own, else that of the domain serving
    // its zone, of an earlier address in its zone, of the main address, or
    // at last the first domain.
    std::vector<BinkdAddress> addresses;
};

// Reads the configuration at `path` with the files it includes (a relative
// include is taken from the including file's directory): each a regular
// file of at most 1 MiB, read without blocking. An include that this user
// may not read is skipped: Debian's binkd.inc holds the mailer's session
// passwords, readable by its user only. Throws DeliveryError for anything
// else that cannot be read, a malformed domain line, a domain defined
// twice, or an alias of a domain that is not defined before it.
BinkdConfig read_binkd_config(const std::string& path);

// The domain (never an alias) whose base directory is `outbound`: the same
// path, trailing slashes apart, or the same directory on disk. Null when
// binkd serves no such base.
const BinkdDomain* domain_of_outbound(const BinkdConfig& config, const std::string& outbound);

// The configuration of the binkd that reads `outbound`: the file at
// `config_path`, or at default_binkd_config when that is empty and the file
// is there. Nothing when there is no configuration, or when the default one
// serves no such base (it is another binkd's, or none of its domains is
// read). Throws DeliveryError as read_binkd_config.
std::optional<BinkdConfig> binkd_config_of(const std::string& config_path,
                                           const std::string& outbound);

// Where binkd queues the mail of a zone: the base directory of a domain and
// the zone that base serves (the flow files of another zone lie in base.zzz).
struct BinkdQueue {
    std::string base;
    int base_zone = 0;
    std::string domain;
};

// binkd's queue for `zone`: the base of the first domain whose zone it is
// (5D), else the base of the domain that binkd matches the zone to: that of
// its own address in the zone, else of its main address (4D: base.zzz).
// Sets `missing` (what the configuration lacks) and gives nothing where it
// cannot say.
std::optional<BinkdQueue> binkd_queue(const BinkdConfig& config, int zone, std::string& missing);

}  // namespace fernapp
