// FidoNet-technology node addresses, zone:net/node with an optional .point,
// as the settings give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernapp {

struct FtnAddress {
    int zone = 0;
    int net = 0;
    int node = 0;
    int point = 0;  // 0 for the node itself

    bool operator==(const FtnAddress&) const = default;
};

// The largest zone, net, node and point an address can name (16 bits each),
// and the largest zone an outbound can name: its directory extension has
// three hexadecimal digits (outbound.fff).
constexpr int max_zone = 0xffff;
constexpr int max_net_node_point = 0xffff;
constexpr int max_outbound_zone = 0xfff;

// The address in `text`: decimal numbers, zone 1 and up, nothing else on
// either side. ".0" names the node itself. A zone above max_outbound_zone is
// an address all the same, only one that no outbound directory can name.
std::optional<FtnAddress> parse_ftn_address(std::string_view text);

// A zone number on its own (1 to max_zone), as FERNAPP_OUTBOUND_ZONE gives it.
std::optional<int> parse_zone(std::string_view text);

// zone:net/node, and .point when there is one.
std::string to_string(const FtnAddress& address);

}  // namespace fernapp
