// The server's counters, for /metrics in Prometheus's text exposition
// format: sessions started and ended by reason, files landed, files that
// could not be written, refusals by the limit that refused, sessions open.
// Each counter is atomic: sessions on any thread count into them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fernapp::web {

// The reasons a session ends, as the log names them.
constexpr std::array<std::string_view, 9> end_reasons = {
    "completed",         "not landed",     "idle",  "left",  "limit",
    "message too large", "server stopped", "ended", "other",
};

// The limits a visitor is refused by, as the log names them ("--maxforks"),
// and the refusals that are no setting's.
constexpr std::array<std::string_view, 14> refusal_limits = {
    "maxforks",     "per-client",  "spool-max",   "per-client-files",    "per-client-rate",
    "allow-host",   "host-port",   "origin",      "per-client-requests", "stopping",
    "cannot start", "descriptors", "trust-proxy", "other",
};

class Metrics {
  public:
    void session_started() { sessions_started_.fetch_add(1, std::memory_order_relaxed); }
    // `reason` as the log's end line gives it.
    void session_ended(std::string_view reason);
    void file_landed() { files_landed_.fetch_add(1, std::memory_order_relaxed); }
    void write_failed() { write_failures_.fetch_add(1, std::memory_order_relaxed); }
    // `limit` as the log's refusal line gives it: its "(--name)" names the
    // limit, else the text itself ("stopping").
    void refused(std::string_view limit);

    // The counters in the text exposition format; `places` is --maxforks,
    // `spool_takes_files` what the last look at the spool found.
    std::string text(unsigned places, bool spool_takes_files) const;

    std::uint64_t sessions_open() const;

  private:
    std::atomic<std::uint64_t> sessions_started_{0};
    std::array<std::atomic<std::uint64_t>, end_reasons.size()> ended_{};
    std::atomic<std::uint64_t> files_landed_{0};
    std::atomic<std::uint64_t> write_failures_{0};
    std::array<std::atomic<std::uint64_t>, refusal_limits.size()> refused_{};
};

// The one set of counters of this server.
Metrics& server_metrics();

// The label a refusal's text counts under (an entry of refusal_limits).
std::string_view refusal_label(std::string_view limit);

}  // namespace fernapp::web
