#include "webserver/request_checks.hpp"

#include <boost/asio/ip/address.hpp>

namespace fernapp::web {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A host name or address as a Host header may carry it.
bool host_characters(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                        c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string host_of(std::string_view header) {
    std::string text = lower(trimmed(header));
    std::string host;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return "";
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return "";
    } else {
        const auto colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) return "";
        host = text.substr(0, colon);
    }
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host_characters(host) ? host : "";
}

bool host_allowed(std::string_view header, const std::vector<std::string>& allowed) {
    const std::string host = host_of(header);
    if (host.empty()) return false;
    for (const std::string& name : allowed)
        if (lower(name) == host) return true;
    return false;
}

bool origin_matches(std::string_view origin, std::string_view host_header,
                    std::string_view scheme) {
    if (origin.empty()) return true;
    const std::string host = lower(trimmed(host_header));
    if (host_of(host).empty()) return false;
    return lower(trimmed(origin)) == std::string(scheme) + "://" + host;
}

std::optional<unsigned> port_of(std::string_view header) {
    const std::string text = lower(trimmed(header));
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return 0u;
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon);
    }
    if (rest.empty()) return std::nullopt;
    rest.remove_prefix(1);  // the colon
    if (rest.empty() || rest.size() > 5) return 0u;
    unsigned port = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0u;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    return port <= 65535 ? port : 0u;
}

bool host_port_matches(std::string_view header, unsigned port, std::string_view scheme) {
    const std::optional<unsigned> named = port_of(header);
    return named.value_or(scheme == "https" ? 443u : 80u) == port;
}

std::string request_scheme(std::string_view forwarded_proto, bool from_trusted_proxy) {
    if (!from_trusted_proxy) return "http";
    const auto comma = forwarded_proto.rfind(',');
    const std::string_view last =
        comma == std::string_view::npos ? forwarded_proto : forwarded_proto.substr(comma + 1);
    return lower(trimmed(last)) == "https" ? "https" : "http";
}

std::string normal_address(std::string_view text) {
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(std::string(trimmed(text)), error);
    if (error) return "";
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

bool peer_trusted(std::string_view peer, const std::vector<std::string>& proxies) {
    for (const std::string& proxy : proxies)
        if (proxy == peer) return true;
    return false;
}

std::string client_address(std::string_view peer, std::string_view last_forwarded_for,
                           bool from_trusted_proxy) {
    if (from_trusted_proxy && !last_forwarded_for.empty()) {
        const auto comma = last_forwarded_for.rfind(',');
        const std::string address =
            normal_address(comma == std::string_view::npos ? last_forwarded_for
                                                           : last_forwarded_for.substr(comma + 1));
        if (!address.empty()) return address;
    }
    return std::string(peer);
}

std::string client_key(std::string_view text) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(std::string(text), error);
    if (error || !address.is_v6()) return std::string(text);
    auto bytes = address.to_v6().to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace fernapp::web
