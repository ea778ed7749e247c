#include "webserver/metrics.hpp"

namespace fernapp::web {

namespace {

template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    return N - 1;  // "other", the last
}

// A label's value as the format takes it: spaces as underscores (the names
// hold nothing that needs escaping).
std::string label_value(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == ' ' || c == '-') c = '_';
    return out;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void sample(std::string& out, const char* name, std::uint64_t value, std::string_view label = {},
            std::string_view label_text = {}) {
    out.append(name);
    if (!label.empty())
        out.append("{").append(label).append("=\"").append(label_value(label_text)).append("\"}");
    out.append(" ").append(std::to_string(value)).append("\n");
}

}  // namespace

std::string_view refusal_label(std::string_view limit) {
    const std::size_t open = limit.find("(--");
    if (open != std::string_view::npos) {
        const std::size_t close = limit.find(')', open);
        if (close != std::string_view::npos) limit = limit.substr(open + 3, close - open - 3);
    }
    return refusal_limits[index_of(refusal_limits, limit)];
}

void Metrics::session_ended(std::string_view reason) {
    ended_[index_of(end_reasons, reason)].fetch_add(1, std::memory_order_relaxed);
}

void Metrics::refused(std::string_view limit) {
    refused_[index_of(refusal_limits, refusal_label(limit))].fetch_add(1,
                                                                       std::memory_order_relaxed);
}

std::uint64_t Metrics::sessions_open() const {
    std::uint64_t ended = 0;
    for (const auto& count : ended_) ended += count.load(std::memory_order_relaxed);
    const std::uint64_t started = sessions_started_.load(std::memory_order_relaxed);
    return started > ended ? started - ended : 0;
}

std::string Metrics::text(unsigned places, bool spool_takes_files) const {
    std::string out;
    family(out, "fernapp_web_sessions_started_total", "counter",
           "Sessions whose program was started.");
    sample(out, "fernapp_web_sessions_started_total", sessions_started_.load());
    family(out, "fernapp_web_sessions_ended_total", "counter", "Sessions ended, by reason.");
    for (std::size_t i = 0; i < end_reasons.size(); ++i)
        sample(out, "fernapp_web_sessions_ended_total", ended_[i].load(), "reason", end_reasons[i]);
    family(out, "fernapp_web_sessions_open", "gauge", "Sessions whose program runs now.");
    sample(out, "fernapp_web_sessions_open", sessions_open());
    family(out, "fernapp_web_places", "gauge", "Sessions allowed at once (--maxforks).");
    sample(out, "fernapp_web_places", places);
    family(out, "fernapp_web_files_landed_total", "counter",
           "Application files landed in the spool.");
    sample(out, "fernapp_web_files_landed_total", files_landed_.load());
    family(out, "fernapp_web_write_failures_total", "counter",
           "Application files that could not be written in the spool (the visitor kept them).");
    sample(out, "fernapp_web_write_failures_total", write_failures_.load());
    family(out, "fernapp_web_refusals_total", "counter", "Visitors refused, by limit.");
    for (std::size_t i = 0; i < refusal_limits.size(); ++i)
        sample(out, "fernapp_web_refusals_total", refused_[i].load(), "limit", refusal_limits[i]);
    family(out, "fernapp_web_spool_takes_files", "gauge",
           "1 when the spool could take a file at the last look, else 0.");
    sample(out, "fernapp_web_spool_takes_files", spool_takes_files ? 1 : 0);
    return out;
}

Metrics& server_metrics() {
    static Metrics metrics;
    return metrics;
}

}  // namespace fernapp::web
