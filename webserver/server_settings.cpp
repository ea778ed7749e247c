#include "webserver/server_settings.hpp"

#include <arpa/inet.h>
#include <getopt.h>
#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/minutes.hpp"
#include "webserver/request_checks.hpp"

namespace fernapp::web {

namespace {

enum OptionValue {
    spool_option = 256,
    port_option,
    address_option,
    maxforks_option,
    per_client_option,
    trust_proxy_option,
    allow_host_option,
    notify_option,
    group_option,
    user_option,
    spool_max_option,
    per_client_files_option,
    input_rate_option,
    input_burst_option,
    ping_seconds_option,
    metrics_allow_option,
    threads_option,
    per_client_rate_option,
    per_client_requests_option,
    listen_option,
};

constexpr option long_options[] = {
    {"spool", required_argument, nullptr, spool_option},
    {"port", required_argument, nullptr, port_option},
    {"address", required_argument, nullptr, address_option},
    {"maxforks", required_argument, nullptr, maxforks_option},
    {"per-client", required_argument, nullptr, per_client_option},
    {"trust-proxy", required_argument, nullptr, trust_proxy_option},
    {"threads", required_argument, nullptr, threads_option},
    {"per-client-rate", required_argument, nullptr, per_client_rate_option},
    {"per-client-requests", required_argument, nullptr, per_client_requests_option},
    {"listen", required_argument, nullptr, listen_option},
    {"allow-host", required_argument, nullptr, allow_host_option},
    {"notify", required_argument, nullptr, notify_option},
    {"group", required_argument, nullptr, group_option},
    {"user", required_argument, nullptr, user_option},
    {"spool-max", required_argument, nullptr, spool_max_option},
    {"per-client-files", required_argument, nullptr, per_client_files_option},
    {"input-rate", required_argument, nullptr, input_rate_option},
    {"input-burst", required_argument, nullptr, input_burst_option},
    {"ping-seconds", required_argument, nullptr, ping_seconds_option},
    {"metrics-allow", required_argument, nullptr, metrics_allow_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A whole number of at most nine digits from `lowest` to `highest`.
std::optional<unsigned> whole_number(const char* text, unsigned lowest, unsigned highest) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 9) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end != text + length) return std::nullopt;
    if (value < lowest || value > highest) return std::nullopt;
    return value;
}

// A name given on the command line: printable ASCII, no blank.
bool plain_name(const char* text) {
    if (*text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) <= ' ' || static_cast<unsigned char>(*c) >= 0x7f)
            return false;
    return true;
}

struct NumberOption {
    int value;
    const char* name;
    unsigned lowest;
    unsigned highest;
};

constexpr NumberOption number_options[] = {
    {port_option, "--port", 1, 65535},
    {maxforks_option, "--maxforks", 1, 100000},
    {per_client_option, "--per-client", 1, 100000},
    {spool_max_option, "--spool-max", 1, 100000000},
    {per_client_files_option, "--per-client-files", 1, 100000000},
    {input_rate_option, "--input-rate", 1, 999999999},
    {input_burst_option, "--input-burst", 1, 999999999},
    {ping_seconds_option, "--ping-seconds", 1, 3600},
    {threads_option, "--threads", 1, 1024},
    {per_client_rate_option, "--per-client-rate", 1, 100000000},
    {per_client_requests_option, "--per-client-requests", 1, 100000},
};

void set_number(ServerSettings& s, int option, unsigned value) {
    switch (option) {
        case port_option:
            s.port = value;
            break;
        case maxforks_option:
            s.maxforks = value;
            break;
        case per_client_option:
            s.per_client = value;
            break;
        case spool_max_option:
            s.spool_max = value;
            break;
        case per_client_files_option:
            s.per_client_files = value;
            break;
        case input_rate_option:
            s.input_rate = value;
            break;
        case input_burst_option:
            s.input_burst = value;
            break;
        case ping_seconds_option:
            s.ping_after = std::chrono::seconds(value);
            break;
        case threads_option:
            s.threads = value;
            break;
        case per_client_rate_option:
            s.per_client_rate = value;
            break;
        case per_client_requests_option:
            s.per_client_requests = value;
            break;
        default:
            break;
    }
}

}  // namespace

void print_usage(std::FILE* to) {
    std::fputs(
        "usage: fernapp-web --spool DIR [--port PORT] [--address ADDR] [--listen unix:PATH]\n"
        "                   [--threads N] [--maxforks N] [--per-client N]\n"
        "                   [--per-client-rate N] [--per-client-requests N]\n"
        "                   [--trust-proxy ADDRESS[,ADDRESS]...] [--allow-host NAME]...\n"
        "                   [--notify COMMAND] [--group NAME] [--user NAME]\n"
        "                   [--spool-max N] [--per-client-files N]\n"
        "                   [--input-rate BYTES] [--input-burst BYTES] [--ping-seconds N]\n"
        "                   [--metrics-allow ADDRESS[,ADDRESS...]|none]\n"
        "\n"
        "  --spool DIR             where the application files land (an existing directory)\n"
        "  --port PORT             the HTTP port to listen on (default 8080)\n"
        "  --address ADDR          the address to listen on (default 127.0.0.1)\n"
        "  --listen unix:PATH      listen on this Unix socket (mode 0660) instead of a port\n"
        "  --threads N             threads the sessions are spread over (default one for\n"
        "                          each core the process may use)\n"
        "  --maxforks N            how many visitors at once (default 64); more are refused\n"
        "  --per-client N          visitors at once from one address, or IPv6 /64 (default 4)\n"
        "  --per-client-rate N     sessions begun from one address a minute (default 20)\n"
        "  --per-client-requests N unfinished requests from one address (default 16)\n"
        "  --trust-proxy ADDRESS[,ADDRESS]...\n"
        "                          from these proxies (or unix, the Unix socket's peers)\n"
        "                          take the client's address from X-Forwarded-For and the\n"
        "                          scheme from X-Forwarded-Proto\n"
        "  --allow-host NAME       a Host the page is served as (repeatable; default the\n"
        "                          listen address, localhost and 127.0.0.1)\n"
        "  --notify COMMAND        run with each landed file's path as its one argument\n"
        "  --group NAME            landed files are 0640 of this group\n"
        "  --user NAME             started as root: the user to run as\n"
        "  --spool-max N           files in the spool before new visitors are refused\n"
        "                          (default 10000)\n"
        "  --per-client-files N    files landed from one address a day (default 20)\n"
        "  --input-rate BYTES      bytes a second one visitor's input is read at (4096)\n"
        "  --input-burst BYTES     bytes read at once beyond that rate (16384)\n"
        "  --ping-seconds N        a silent visitor is pinged after N seconds, and closed\n"
        "                          after N more without an answer (default 60)\n"
        "  --metrics-allow LIST    the addresses /metrics answers (default 127.0.0.1,::1;\n"
        "                          none: not served); never through a proxy\n"
        "\n"
        "The FERNAPP_* settings of the environment reach every session;\n"
        "FERNAPP_SESSION_MINUTES (default 60) ends a session whatever it does.\n",
        to);
}

unsigned thread_count(const ServerSettings& settings) {
    if (settings.threads > 0) return settings.threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int cores = CPU_COUNT(&set);
        if (cores > 0) return static_cast<unsigned>(cores);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

std::optional<std::chrono::milliseconds> parse_session_minutes(std::string_view text) {
    return parse_minutes(text);
}

std::optional<std::vector<std::string>> parse_address_list(std::string_view text) {
    std::vector<std::string> addresses;
    if (text == "none") return addresses;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string entry(text.substr(0, comma));
        unsigned char binary[sizeof(in6_addr)];
        char written[INET6_ADDRSTRLEN];
        if (::inet_pton(AF_INET, entry.c_str(), binary) == 1)
            addresses.emplace_back(::inet_ntop(AF_INET, binary, written, sizeof written));
        else if (::inet_pton(AF_INET6, entry.c_str(), binary) == 1)
            addresses.emplace_back(::inet_ntop(AF_INET6, binary, written, sizeof written));
        else
            return std::nullopt;
        if (comma == std::string_view::npos) return addresses;
        text.remove_prefix(comma + 1);
    }
}

ParsedCommandLine parse_command_line(int argc, char** argv) {
    ParsedCommandLine parsed;
    ServerSettings& s = parsed.settings;
    auto fault = [&](std::string complaint) {
        parsed.outcome = ParsedCommandLine::Outcome::fault;
        parsed.complaint = std::move(complaint);
        return parsed;
    };
    opterr = 1;
    optind = 1;
    for (;;) {
        const int option = ::getopt_long(argc, argv, "h", long_options, nullptr);
        if (option == -1) break;
        if (option == 'h') {
            parsed.outcome = ParsedCommandLine::Outcome::help;
            return parsed;
        }
        if (option == '?') return fault("");
        bool numeric = false;
        for (const NumberOption& n : number_options) {
            if (n.value != option) continue;
            numeric = true;
            const auto value = whole_number(optarg, n.lowest, n.highest);
            if (!value)
                return fault(std::string(n.name) + " must be a number from " +
                             std::to_string(n.lowest) + " to " + std::to_string(n.highest));
            set_number(s, option, *value);
        }
        if (numeric) continue;
        switch (option) {
            case spool_option:
                s.spool = optarg;
                break;
            case address_option:
                if (*optarg == '\0') return fault("--address must not be empty");
                s.address = optarg;
                break;
            case trust_proxy_option: {
                const std::string list = optarg;
                std::size_t from = 0;
                for (;;) {
                    const std::size_t comma = list.find(',', from);
                    const std::string item = list.substr(from, comma - from);
                    const std::string address = item == "unix" ? item : normal_address(item);
                    if (address.empty())
                        return fault(
                            "--trust-proxy must name the proxies' addresses, "
                            "separated by commas (or unix)");
                    s.trust_proxy.push_back(address);
                    if (comma == std::string::npos) break;
                    from = comma + 1;
                }
                break;
            }
            case listen_option: {
                const std::string_view text = optarg;
                if (text.substr(0, 5) != "unix:" || text.size() < 7 || text[5] != '/' ||
                    text.size() > 100)
                    return fault("--listen must be unix: and an absolute path");
                s.listen_socket = std::string(text.substr(5));
                break;
            }
            case allow_host_option:
                if (!plain_name(optarg)) return fault("--allow-host must be a host name");
                s.allow_hosts.emplace_back(optarg);
                break;
            case notify_option:
                if (*optarg == '\0') return fault("--notify must name a program");
                s.notify = optarg;
                break;
            case group_option:
                if (!plain_name(optarg)) return fault("--group must be a group's name");
                s.group = optarg;
                break;
            case metrics_allow_option: {
                auto addresses = parse_address_list(optarg);
                if (!addresses)
                    return fault("--metrics-allow must be addresses joined by \",\", or none");
                s.metrics_allow = std::move(*addresses);
                break;
            }
            case user_option:
                if (!plain_name(optarg)) return fault("--user must be a user's name");
                s.user = optarg;
                break;
            default:
                return fault("");
        }
    }
    if (optind != argc || s.spool.empty()) return fault("");
    if (const char* text = std::getenv("FERNAPP_SESSION_MINUTES");
        text != nullptr && *text != '\0') {
        const auto limit = parse_session_minutes(text);
        if (!limit)
            return fault(
                "FERNAPP_SESSION_MINUTES must be a number of minutes from above 0 to 1440");
        s.session_limit = *limit;
    }
    return parsed;
}

}  // namespace fernapp::web
