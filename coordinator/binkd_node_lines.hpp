// The coordinator's binkd told of a new node: the `node` line with its
// address, host and session password, added to the file of node lines that
// binkd's configuration includes (FERNAPP_BINKD_NODES), and where the host
// and the password come from in the application's answers. No input or
// output here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/ftn_address.hpp"

namespace fernapp {

// The longest session password binkd keeps.
constexpr std::size_t max_binkd_password = 40;

// "node 77:100/123 bbs.example.org Secret1": `host` "-" when none.
std::string binkd_node_line(const FtnAddress& address, std::string_view host,
                            std::string_view password);

struct NodeLineAddition {
    bool added = false;
    // Not added: the start of the line that lists the address already
    // ("node 77:100/123@fernwire"), without its password.
    std::string listed;
    std::string bytes;  // added: the whole file with the line
};

// Adds the node's line at the end of the node-lines file `file`, with the
// file's own line end; refused when a `node` line there lists the address
// already (with or without its zone or @domain).
NodeLineAddition add_binkd_node_line(std::string_view file, const FtnAddress& address,
                                     std::string_view line);

// The answer to "areamgr/packet password" as a session password binkd can
// hold: 1 to 40 letters, digits and the marks - _ . ! $ % & * + / = ? @ ^ ~,
// not beginning with "-" (which binkd reads as none, or as an option);
// nothing otherwise.
std::optional<std::string> usable_session_password(std::string_view answer);

// The host the new node's mailer answers on, from its entry's IBN or INA
// flag or its "BBS Url addr" answer when that is binkp://host[:port] or a
// bare host name; "-" when the answers name none.
std::string binkd_host_of(const std::vector<std::string_view>& entry_fields,
                          std::string_view bbs_url);

}  // namespace fernapp
