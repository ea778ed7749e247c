#include "delivery/binkd_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "delivery/bounded_read.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/ftn_address.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// binkd compares its keywords apart from case.
bool keyword_is(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(word[i]) != keyword[i]) return false;
    return true;
}

// A zone as binkd takes it: a decimal number from 1 to 65535.
int parse_config_zone(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    int zone = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        zone = zone * 10 + (c - '0');
    }
    return zone <= 0xffff ? zone : 0;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// The domain of a `domain` line's words (the keyword first), or a reason.
std::string read_domain(const std::vector<std::string>& words, BinkdDomain& domain) {
    if (words.size() < 4) return "domain: not enough arguments";
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].empty()) return "domain: an empty argument";
    domain.name = words[1];
    if (keyword_is(words[2], "alias-for")) {
        if (words.size() != 4) return "domain: too many arguments";
        domain.alias_for = words[3];
        return "";
    }
    if (words.size() > 5) return "domain: too many arguments";
    domain.path = without_trailing_slashes(words[2]);
    domain.zone = parse_config_zone(words[3]);
    if (domain.zone == 0) return "domain " + domain.name + ": not a zone from 1 to 65535";
    return "";
}

// The zone and domain of one word of an `address` line (zone:net/node,
// .point and @domain as binkd writes them); nothing for another word.
std::optional<BinkdAddress> read_address(std::string_view word) {
    const std::size_t at = word.find('@');
    const auto address = parse_ftn_address(word.substr(0, at));
    if (!address) return std::nullopt;
    BinkdAddress parsed;
    parsed.zone = address->zone;
    if (at != std::string_view::npos) parsed.domain = std::string(word.substr(at + 1));
    return parsed;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The domain named `name` (binkd compares names apart from case).
const BinkdDomain* find_domain(const BinkdConfig& config, std::string_view name) {
    for (const BinkdDomain& domain : config.domains)
        if (same_name(domain.name, name)) return &domain;
    return nullptr;
}

// The domain with a base that `name` stands for, an alias followed.
const BinkdDomain* base_domain(const BinkdConfig& config, std::string_view name) {
    const BinkdDomain* domain = find_domain(config, name);
    for (std::size_t hops = 0; domain != nullptr && !domain->alias_for.empty(); ++hops) {
        if (hops > config.domains.size()) return nullptr;
        domain = find_domain(config, domain->alias_for);
    }
    return domain;
}

// The first domain with a base of its own that serves `zone`.
const BinkdDomain* domain_serving(const BinkdConfig& config, int zone) {
    for (const BinkdDomain& domain : config.domains)
        if (domain.alias_for.empty() && domain.zone == zone) return &domain;
    return nullptr;
}

// Gives every address without a domain the one binkd gives it, in order.
void give_addresses_domains(BinkdConfig& config) {
    for (std::size_t i = 0; i < config.addresses.size(); ++i) {
        BinkdAddress& address = config.addresses[i];
        if (!address.domain.empty()) continue;
        if (const BinkdDomain* serving = domain_serving(config, address.zone)) {
            address.domain = serving->name;
            continue;
        }
        for (std::size_t j = 0; j < i && address.domain.empty(); ++j)
            if (config.addresses[j].zone == address.zone)
                address.domain = config.addresses[j].domain;
        if (address.domain.empty() && i > 0) address.domain = config.addresses[0].domain;
        if (address.domain.empty() && !config.domains.empty())
            address.domain = config.domains.front().name;
    }
}

struct Reader {
    BinkdConfig config;

    const BinkdDomain* find(const std::string& name) const {
        for (const BinkdDomain& domain : config.domains)
            if (domain.name == name) return &domain;
        return nullptr;
    }

    void read(const std::string& path, int depth) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd.valid()) {
            // The mailer's own passwords, kept from every other user.
            if (depth > 0 && errno == EACCES) return;
            throw system_error(path, errno);
        }
        const BinkdConfigText text = parse_binkd_config_text(read_regular_file(fd.get(), path));
        if (!text.error.empty()) throw path_error(path, text.error);
        // Domains, addresses and includes count in the order of their lines.
        std::size_t next_domain = 0;
        std::size_t next_include = 0;
        std::size_t next_address = 0;
        const auto add_addresses = [&] {
            while (next_address < text.addresses.size() &&
                   text.addresses[next_address].after_includes == next_include)
                config.addresses.push_back(text.addresses[next_address++]);
        };
        for (const BinkdConfigText::Line line : text.order) {
            add_addresses();
            if (line == BinkdConfigText::Line::domain) {
                add(path, text.domains[next_domain++]);
                continue;
            }
            if (depth + 1 > max_binkd_include_depth)
                throw path_error(path, "includes nested too deep");
            read(relative_to(path, text.includes[next_include++]), depth + 1);
        }
        add_addresses();
    }

    void add(const std::string& path, const BinkdDomain& domain) {
        if (find(domain.name)) throw path_error(path, domain.name + ": domain defined twice");
        if (!domain.alias_for.empty() && !find(domain.alias_for))
            throw path_error(path, domain.name + ": alias for " + domain.alias_for +
                                       ", which is not defined before it");
        config.domains.push_back(domain);
    }

    static std::string relative_to(const std::string& including, const std::string& path) {
        if (!path.empty() && path.front() == '/') return path;
        const std::size_t slash = including.rfind('/');
        return slash == std::string::npos ? path : including.substr(0, slash + 1) + path;
    }
};

}  // namespace

std::vector<std::string> binkd_config_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') return words;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            const char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i < line.size()) {
                word += line[i++];
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
}

BinkdConfigText parse_binkd_config_text(std::string_view text) {
    BinkdConfigText parsed;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const auto fail = [&](const std::string& reason) {
            parsed.error = "line " + std::to_string(number) + ": " + reason;
        };
        if (line.size() > max_binkd_config_line) {
            fail("longer than " + std::to_string(max_binkd_config_line) + " characters");
            return parsed;
        }
        const std::vector<std::string> words = binkd_config_words(line);
        if (words.empty()) continue;
        if (keyword_is(words[0], "domain")) {
            BinkdDomain domain;
            if (const std::string reason = read_domain(words, domain); !reason.empty()) {
                fail(reason);
                return parsed;
            }
            parsed.domains.push_back(std::move(domain));
            parsed.order.push_back(BinkdConfigText::Line::domain);
        } else if (keyword_is(words[0], "include")) {
            if (words.size() != 2 || words[1].empty()) {
                fail("include: one file name expected");
                return parsed;
            }
            parsed.includes.push_back(words[1]);
            parsed.order.push_back(BinkdConfigText::Line::include);
        } else if (keyword_is(words[0], "address")) {
            for (std::size_t i = 1; i < words.size(); ++i)
                if (auto address = read_address(words[i])) {
                    address->after_includes = parsed.includes.size();
                    parsed.addresses.push_back(std::move(*address));
                }
        }
    }
    return parsed;
}

BinkdConfig read_binkd_config(const std::string& path) {
    Reader reader;
    reader.config.path = path;
    reader.read(path, 0);
    give_addresses_domains(reader.config);
    return std::move(reader.config);
}

const BinkdDomain* domain_of_outbound(const BinkdConfig& config, const std::string& outbound) {
    const std::string wanted = without_trailing_slashes(outbound);
    struct stat want {};
    const bool on_disk = ::stat(wanted.c_str(), &want) == 0;
    for (const BinkdDomain& domain : config.domains) {
        if (domain.path.empty()) continue;
        if (domain.path == wanted) return &domain;
        struct stat st {};
        if (on_disk && ::stat(domain.path.c_str(), &st) == 0 && st.st_dev == want.st_dev &&
            st.st_ino == want.st_ino)
            return &domain;
    }
    return nullptr;
}

std::optional<BinkdConfig> binkd_config_of(const std::string& config_path,
                                           const std::string& outbound) {
    if (!config_path.empty()) return read_binkd_config(config_path);
    struct stat st {};
    if (::lstat(default_binkd_config, &st) != 0 && errno == ENOENT) return std::nullopt;
    BinkdConfig config = read_binkd_config(default_binkd_config);
    if (domain_of_outbound(config, outbound) == nullptr) return std::nullopt;
    return config;
}

std::optional<BinkdQueue> binkd_queue(const BinkdConfig& config, int zone, std::string& missing) {
    const std::string where = " in " + config.path;
    if (const BinkdDomain* serving = domain_serving(config, zone))
        return BinkdQueue{serving->path, serving->zone, serving->name};
    // binkd's match: its own address in the zone, else its main address.
    const BinkdAddress* matched = nullptr;
    for (const BinkdAddress& address : config.addresses)
        if (address.zone == zone) {
            matched = &address;
            break;
        }
    if (matched == nullptr && !config.addresses.empty()) matched = &config.addresses.front();
    if (matched == nullptr) {
        missing = "no domain of zone " + std::to_string(zone) + " and no address line" + where;
        return std::nullopt;
    }
    const BinkdDomain* domain = base_domain(config, matched->domain);
    if (domain == nullptr) {
        missing = "no domain " + matched->domain + " for the address of zone " +
                  std::to_string(matched->zone) + where;
        return std::nullopt;
    }
    return BinkdQueue{domain->path, domain->zone, domain->name};
}

}  // namespace fernapp
