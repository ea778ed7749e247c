#include "webserver/operator_answers.hpp"

#include <algorithm>
#include <cstdio>

#include "webserver/metrics.hpp"
#include "webserver/web_server.hpp"

namespace fernapp::web {

std::string json_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

OperatorAnswer health_answer(WebServer& server) {
    const ServerSettings& s = server.settings();
    const unsigned open = server.open_sessions();
    const unsigned free = open < s.maxforks ? s.maxforks - open : 0;
    std::string reason;
    const SpoolState spool = server.spool_health().state();
    if (!spool.takes_files)
        reason = "the spool cannot take a file: " + spool.reason;
    else if (free == 0)
        reason = "every place is taken (--maxforks)";
    else if (spool.files >= s.spool_max)
        reason = "the spool holds --spool-max files";
    OperatorAnswer answer;
    answer.status = reason.empty() ? 200 : 503;
    answer.content_type = "application/json";
    answer.body = "{\"open\":" + std::to_string(open) + ",\"free\":" + std::to_string(free) +
                  ",\"ok\":" + (reason.empty() ? "true" : "false");
    if (!reason.empty()) answer.body += ",\"reason\":\"" + json_text(reason) + "\"";
    answer.body += "}\n";
    return answer;
}

bool metrics_allowed(const WebServer& server, const std::string& peer, bool through_proxy) {
    if (through_proxy) return false;
    const auto& allowed = server.settings().metrics_allow;
    return std::find(allowed.begin(), allowed.end(), peer) != allowed.end();
}

OperatorAnswer metrics_answer(WebServer& server) {
    OperatorAnswer answer;
    answer.content_type = "text/plain; version=0.0.4; charset=utf-8";
    answer.body = server_metrics().text(server.settings().maxforks,
                                        server.spool_health().state().takes_files);
    return answer;
}

}  // namespace fernapp::web
