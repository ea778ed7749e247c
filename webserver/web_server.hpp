// fernapp-web's server: the page's files over HTTP, and for each visitor
// who upgrades "/" to a WebSocket one hosted program, its bytes relayed both
// ways in binary frames. One thread; every limit of ServerSettings kept here.
#pragma once

#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "webserver/hosted_process.hpp"
#include "webserver/log_line.hpp"
#include "webserver/page_files.hpp"
#include "webserver/server_settings.hpp"
#include "webserver/spool_health.hpp"

namespace fernapp::web {

class Session;

// Close codes the page tells apart: the handshake completes, and the
// socket is closed at once with one of these; no program is started.
constexpr std::uint16_t close_all_taken = 4503;      // --maxforks
constexpr std::uint16_t close_too_many_here = 4429;  // --per-client
constexpr std::uint16_t close_no_more_files = 4507;  // --spool-max, --per-client-files

struct Refusal {
    std::uint16_t close_code;
    const char* limit;  // the setting that refused, for the log
};

class WebServer {
  public:
    WebServer(boost::asio::io_context& io, ServerSettings settings, PageFiles page,
              HostedCommand command, boost::asio::ip::tcp::acceptor acceptor);

    // Starts accepting and handling signals; the io_context's run does the rest.
    void start();

    const ServerSettings& settings() const { return settings_; }
    const PageFiles& page() const { return page_; }
    const std::vector<std::string>& allowed_hosts() const { return allowed_hosts_; }
    boost::asio::io_context& io() { return io_; }

    // Takes a place for a visitor from `client`, or says which limit refuses.
    std::optional<Refusal> admit(const std::string& client);
    // Gives a place back (the session ended, or never began).
    void release(const std::string& client);
    // Starts the hosted program; none (logged) when it cannot be started.
    std::optional<HostedProcess> start_process();
    void session_started(pid_t pid, std::shared_ptr<Session> session);
    // A file landed in the spool from `client`; runs --notify.
    void file_landed(const std::string& client, const std::string& name);

    unsigned open_sessions() const { return open_; }
    SpoolHealth& spool_health() { return spool_health_; }
    unsigned next_session_number() { return ++numbered_; }
    bool stopping() const { return stopping_; }

  private:
    void accept();
    void on_child_signal();
    void reap();
    void stop();
    void finish();
    std::size_t spool_files();
    unsigned landed_today(const std::string& client);
    void notify(const std::string& path);

    boost::asio::io_context& io_;
    ServerSettings settings_;
    PageFiles page_;
    HostedCommand command_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::signal_set stop_signals_;
    boost::asio::signal_set child_signals_;
    boost::asio::steady_timer stop_deadline_;
    std::vector<std::string> allowed_hosts_;
    SpoolHealth spool_health_;

    unsigned open_ = 0;
    unsigned numbered_ = 0;
    bool stopping_ = false;
    std::unordered_map<std::string, unsigned> per_client_;
    std::unordered_map<pid_t, std::shared_ptr<Session>> sessions_;
    std::unordered_map<pid_t, std::string> notifying_;  // --notify runs, by pid: the file
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> landed_;
    std::size_t spool_count_ = 0;
    std::chrono::steady_clock::time_point spool_counted_{};
};

// Handles one accepted connection: its requests, then perhaps its upgrade.
void serve_connection(WebServer& server, boost::asio::ip::tcp::socket socket);

}  // namespace fernapp::web
