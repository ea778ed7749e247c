#include "coordinator/binkd_node_lines.hpp"

#include <algorithm>

#include "coordinator/nodelist_entry.hpp"

namespace fernapp {

namespace {

constexpr std::string_view password_marks = "-_.!$%&*+/=?@^~";
constexpr std::size_t max_host = 253;

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// A node line's address, its @domain dropped and a missing zone taken from
// `zone`.
std::optional<FtnAddress> listed_address(std::string_view word, int zone) {
    word = word.substr(0, word.find('@'));
    if (word.find(':') == std::string_view::npos)
        return parse_ftn_address(std::to_string(zone) + ":" + std::string(word));
    return parse_ftn_address(word);
}

// A host name or address: labels of letters, digits and hyphens joined by
// dots, with an optional :port of 1 to 65535.
bool is_host(std::string_view text) {
    const std::size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    if (name.empty() || name.size() > max_host || name.front() == '.' || name.back() == '.' ||
        name.front() == '-' || name.find("..") != std::string_view::npos ||
        name.find('.') == std::string_view::npos)
        return false;
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return is_letter_or_digit(c) || c == '.' || c == '-'; }))
        return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

// The value of a flag `name:value` among the entry's fields (IBN, INA).
std::string_view flag_value(const std::vector<std::string_view>& fields, std::string_view name) {
    for (std::size_t i = 7; i < fields.size(); ++i) {
        const std::string_view flag = fields[i];
        if (flag.size() > name.size() + 1 && flag[name.size()] == ':' &&
            same_apart_from_case(flag.substr(0, name.size()), name))
            return flag.substr(name.size() + 1);
    }
    return {};
}

bool is_port(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string binkd_node_line(const FtnAddress& address, std::string_view host,
                            std::string_view password) {
    return "node " + to_string(address) + " " + std::string(host.empty() ? "-" : host) + " " +
           std::string(password);
}

NodeLineAddition add_binkd_node_line(std::string_view file, const FtnAddress& address,
                                     std::string_view line) {
    NodeLineAddition result;
    std::string_view line_end = "\n";
    std::size_t start = 0;
    bool first = true;
    while (start < file.size()) {
        std::size_t lf = file.find('\n', start);
        if (lf == std::string_view::npos) lf = file.size();
        std::string_view text = file.substr(start, lf - start);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            if (first) line_end = "\r\n";
        }
        first = false;
        const std::vector<std::string_view> words = words_of(text);
        if (words.size() >= 2 && same_apart_from_case(words[0], "node") &&
            listed_address(words[1], address.zone) == address) {
            result.listed = "node " + std::string(words[1]);
            return result;
        }
        start = lf + 1;
    }
    result.bytes = std::string(file);
    if (!result.bytes.empty() && result.bytes.back() != '\n') result.bytes += line_end;
    result.bytes += line;
    result.bytes += line_end;
    result.added = true;
    return result;
}

std::optional<std::string> usable_session_password(std::string_view answer) {
    // A leading "-" would make binkd read the word as one of its options
    // (-md, -nd, -pipe) and the node as one without a password.
    if (answer.empty() || answer.size() > max_binkd_password || answer.front() == '-')
        return std::nullopt;
    for (char c : answer)
        if (!is_letter_or_digit(c) && password_marks.find(c) == std::string_view::npos)
            return std::nullopt;
    return std::string(answer);
}

std::string binkd_host_of(const std::vector<std::string_view>& fields, std::string_view bbs_url) {
    // IBN:host, IBN:host:port or IBN:port, and INA:host for the host.
    const std::string_view ibn = flag_value(fields, "IBN");
    if (!is_port(ibn) && is_host(ibn)) return std::string(ibn);
    const std::string_view ina = flag_value(fields, "INA");
    if (is_host(ina) && ina.find(':') == std::string_view::npos) {
        std::string host(ina);
        if (is_port(ibn)) host.append(":").append(ibn);
        return host;
    }
    std::string_view url = bbs_url;
    while (!url.empty() && is_blank(url.front())) url.remove_prefix(1);
    while (!url.empty() && is_blank(url.back())) url.remove_suffix(1);
    if (url.size() > 8 && same_apart_from_case(url.substr(0, 8), "binkp://")) {
        url.remove_prefix(8);
        if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    } else if (url.find("://") != std::string_view::npos) {
        return "-";  // a web or telnet address names no mailer
    }
    return is_host(url) ? std::string(url) : "-";
}

}  // namespace fernapp
