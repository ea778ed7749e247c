// What a request's headers are checked for before anything is served: the
// Host it names, the page Origin of an upgrade, and the visitor's address.
// Every header is the visitor's text (or a proxy's, when trusted).
#pragma once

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

// The scheme a request came by: "https" only when a trusted proxy says so.
std::string request_scheme(std::string_view forwarded_proto, bool trust_proxy);

// The visitor's address: the peer's own, or with `trust_proxy` the last
// address of X-Forwarded-For (the one the proxy added) when it is one.
std::string client_address(std::string_view peer, std::string_view forwarded_for, bool trust_proxy);

}  // namespace fernapp::web
