// fernapp-web's command line and the one setting it takes from the
// environment, each limit with its default.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp::web {

struct ServerSettings {
    std::string spool;
    unsigned port = 8080;
    std::string address = "127.0.0.1";
    unsigned maxforks = 64;   // sessions at once
    unsigned per_client = 4;  // sessions at once from one address
    // The proxies whose X-Forwarded-For and X-Forwarded-Proto are believed:
    // addresses, or "unix" for a peer on the Unix socket (--listen).
    std::vector<std::string> trust_proxy;
    std::string listen_socket;             // a Unix socket's path in place of the port
    unsigned threads = 0;                  // 0: one for each core the process may use
    unsigned per_client_rate = 20;         // sessions begun from one client a minute
    unsigned per_client_requests = 16;     // unfinished requests from one client
    std::vector<std::string> allow_hosts;  // empty: the address, localhost, 127.0.0.1
    std::string notify;                    // run with each landed file's path
    std::string group;                     // the landed files' group
    std::string user;                      // the user to run as when started as root
    unsigned spool_max = 10000;            // files in the spool
    unsigned per_client_files = 20;        // files landed from one address a day
    std::size_t input_rate = 4096;         // bytes a second a session may send
    std::size_t input_burst = 16384;       // bytes it may send at once beyond that
    std::chrono::milliseconds session_limit = std::chrono::minutes(60);
    // A visitor silent this long is pinged, and closed when as long again
    // passes without an answer.
    std::chrono::seconds ping_after = std::chrono::seconds(60);
    // The addresses /metrics is answered to (the socket's own, never one a
    // proxy names); empty: /metrics is not served.
    std::vector<std::string> metrics_allow = {"127.0.0.1", "::1"};
};

// The fixed limits of the protocol: not settings.
constexpr std::size_t largest_message = 64 * 1024;
constexpr std::size_t largest_header = 8 * 1024;
// What each WebSocket frame costs of the input allowance beyond its bytes:
// a ping or an empty frame is never free.
constexpr std::size_t frame_cost = 64;
constexpr std::chrono::seconds header_time{10};
constexpr std::chrono::seconds hangup_grace{5};
constexpr std::chrono::seconds stop_deadline{8};

// What parsing the command line came to.
struct ParsedCommandLine {
    enum class Outcome { run, help, fault } outcome = Outcome::run;
    ServerSettings settings;
    std::string complaint;  // for a fault: what was wrong, or empty for the usage alone
};

ParsedCommandLine parse_command_line(int argc, char** argv);

// The threads to run: --threads, or one for each core this process may run
// on (its affinity mask), or the hardware's count where that is unknown.
unsigned thread_count(const ServerSettings& settings);
void print_usage(std::FILE* to);

// FERNAPP_SESSION_MINUTES: a positive number of minutes (decimals allowed)
// up to a day; none for any other text.
std::optional<std::chrono::milliseconds> parse_session_minutes(std::string_view text);

// --metrics-allow's value: "none", or addresses joined by ",", each in the
// form the server writes it (the IPv6 ones shortened); none when one is not
// an address.
std::optional<std::vector<std::string>> parse_address_list(std::string_view text);

}  // namespace fernapp::web
