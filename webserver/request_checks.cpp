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

std::string request_scheme(std::string_view forwarded_proto, bool trust_proxy) {
    if (!trust_proxy) return "http";
    std::string_view first = forwarded_proto.substr(0, forwarded_proto.find(','));
    return lower(trimmed(first)) == "https" ? "https" : "http";
}

std::string client_address(std::string_view peer, std::string_view forwarded_for,
                           bool trust_proxy) {
    if (trust_proxy && !forwarded_for.empty()) {
        const auto comma = forwarded_for.rfind(',');
        const std::string_view last = trimmed(
            comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(std::string(last), error);
        if (!error) return address.to_string();
    }
    return std::string(peer);
}

}  // namespace fernapp::web
