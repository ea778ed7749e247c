#include "delivery/ftn_address.hpp"

namespace fernapp {

namespace {

// Reads a decimal number of at most five digits from the front of `text`.
std::optional<int> take_number(std::string_view& text, int max) {
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 5) return std::nullopt;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value > max) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

// Takes `separator` from the front of `text`.
bool take(std::string_view& text, char separator) {
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<FtnAddress> parse_ftn_address(std::string_view text) {
    FtnAddress address;
    const auto zone = take_number(text, max_zone);
    if (!zone || *zone == 0 || !take(text, ':')) return std::nullopt;
    const auto net = take_number(text, max_net_node_point);
    if (!net || !take(text, '/')) return std::nullopt;
    const auto node = take_number(text, max_net_node_point);
    if (!node) return std::nullopt;
    address.zone = *zone;
    address.net = *net;
    address.node = *node;
    if (take(text, '.')) {
        const auto point = take_number(text, max_net_node_point);
        if (!point) return std::nullopt;
        address.point = *point;
    }
    if (!text.empty()) return std::nullopt;
    return address;
}

std::optional<int> parse_zone(std::string_view text) {
    const auto zone = take_number(text, max_zone);
    if (!zone || *zone == 0 || !text.empty()) return std::nullopt;
    return zone;
}

std::string to_string(const FtnAddress& a) {
    std::string text =
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) text.append(".").append(std::to_string(a.point));
    return text;
}

}  // namespace fernapp
