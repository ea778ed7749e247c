// What a request's headers are checked for before anything is served: the
// Host it names, the page Origin of an upgrade, and the visitor's address.
// Every header is the visitor's text (or a proxy's, when trusted).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp::web {

// The host part of a Host header, lower case, without its port or the
// brackets of an IPv6 address; empty when it is no host.
std::string host_of(std::string_view host_header);

// Whether the Host header names one of `allowed` (compared without case).
bool host_allowed(std::string_view host_header, const std::vector<std::string>& allowed);

// Whether a page of `origin` may open a session at `host_header`, reached by
// `scheme` ("http" or "https"). No Origin (no browser page) is let through.
bool origin_matches(std::string_view origin, std::string_view host_header, std::string_view scheme);

// The port a Host header names: its own, or none when it names none; 0 when
// the port is no port.
std::optional<unsigned> port_of(std::string_view host_header);

// Whether the Host header's port is `port`, the scheme's default standing
// for a Host that names none.
bool host_port_matches(std::string_view host_header, unsigned port, std::string_view scheme);

// The scheme a request came by: "https" only when a trusted proxy says so
// (the last line's last entry, the one the nearest proxy set).
std::string request_scheme(std::string_view forwarded_proto, bool from_trusted_proxy);

// An address as `--trust-proxy` and the log write it (an IPv4 address in
// IPv6 form as IPv4), or empty when the text is no address.
std::string normal_address(std::string_view text);

// Whether the peer is one of the proxies named (addresses as normal_address
// gives them, or "unix" for a peer on the Unix socket).
bool peer_trusted(std::string_view peer, const std::vector<std::string>& proxies);

// The visitor's address: the peer's own, or from a trusted proxy the last
// address of the last X-Forwarded-For line (the one the nearest proxy
// appended; anything before it is the visitor's own text) when it is one.
std::string client_address(std::string_view peer, std::string_view last_forwarded_for,
                           bool from_trusted_proxy);

// What the limits per client count a visitor as: an IPv4 address by itself,
// an IPv6 address by its /64 (one site's network), anything else as it is.
std::string client_key(std::string_view address);

}  // namespace fernapp::web
