// The answers for the host's operator and its balancer: /healthz (whether
// this host takes a visitor and a file now) and /metrics (the counters).
#pragma once

#include <string>

namespace fernapp::web {

class WebServer;

struct OperatorAnswer {
    unsigned status = 200;
    std::string content_type;
    std::string body;
};

// 200 while a place is free and the spool takes a file, 503 otherwise; the
// body says which (JSON: open, free, ok, and the reason when not ok).
OperatorAnswer health_answer(WebServer& server);

// Whether /metrics is answered to `peer` (the socket's own address):
// one of --metrics-allow, and never a request a proxy passed on.
bool metrics_allowed(const WebServer& server, const std::string& peer, bool through_proxy);

OperatorAnswer metrics_answer(WebServer& server);

// A text as a JSON string's contents.
std::string json_text(const std::string& text);

}  // namespace fernapp::web
