// fernapp-web's server: the page's files over HTTP, and for each visitor
// who upgrades "/" to a WebSocket one hosted program, its bytes relayed both
// ways in binary frames. Sessions are spread over threads, an io_context
// each, given connections in turn: a connection and its session live on one
// thread, so their own state needs no lock; what the server keeps for all of
// them (the places, the counts per client, the children) is behind one
// mutex. Every limit of ServerSettings is kept here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.hpp"
#include "webserver/hosted_process.hpp"
#include "webserver/log_line.hpp"
#include "webserver/page_files.hpp"
#include "webserver/server_settings.hpp"
#include "webserver/spool_health.hpp"

namespace fernapp::web {

class Session;

using Protocol = boost::asio::generic::stream_protocol;
using Socket = Protocol::socket;

// Close codes the page tells apart: the handshake completes, and the
// socket is closed at once with one of these; no program is started.
constexpr std::uint16_t close_all_taken = 4503;      // --maxforks, no descriptor free
constexpr std::uint16_t close_too_many_here = 4429;  // --per-client, --per-client-rate
constexpr std::uint16_t close_no_more_files = 4507;  // --spool-max, --per-client-files

struct Refusal {
    std::uint16_t close_code;
    const char* limit;  // the setting that refused, for the log
};

// A listening socket, close-on-exec and non-blocking from its creation:
// TCP on the address and port, or the Unix socket's path (mode 0660).
// Throws std::system_error with what failed.
UniqueFd open_listener(const ServerSettings& settings);

class WebServer {
  public:
    WebServer(ServerSettings settings, PageFiles page, HostedCommand command, UniqueFd listener);
    ~WebServer();

    // Accepts and serves on every thread until SIGTERM or SIGINT has ended
    // every session.
    void run();

    const ServerSettings& settings() const { return settings_; }
    const PageFiles& page() const { return page_; }
    const std::vector<std::string>& allowed_hosts() const { return allowed_hosts_; }

    // Takes a place for a visitor from `client`, or says which limit refuses.
    std::optional<Refusal> admit(const std::string& client);
    // Gives a place back (the session ended, or never began).
    void release(const std::string& client);
    // A request from `peer` begins being read: false when that peer has
    // --per-client-requests unfinished already. end_request when it is read.
    bool begin_request(const std::string& peer);
    void end_request(const std::string& peer);
    // The pipes of a session about to be answered; none when no descriptor
    // is free (logged once until one is again).
    std::optional<HostedPipes> reserve_pipes();
    // Starts the hosted program; none (logged) when it cannot be started.
    std::optional<HostedProcess> start_process(HostedPipes pipes);
    void session_started(pid_t pid, std::shared_ptr<Session> session);
    // A file landed in the spool from `client`; runs --notify.
    void file_landed(const std::string& client, const std::string& name);

    unsigned open_sessions();
    SpoolHealth& spool_health() { return spool_health_; }
    unsigned next_session_number() { return ++numbered_; }
    bool stopping() const { return stopping_; }

  private:
    boost::asio::io_context& main_context() { return *contexts_.front(); }
    void accept();
    void take_connections();
    void on_child_signal();
    void reap();
    void stop();
    void finish();
    std::size_t spool_files();
    unsigned landed_today(const std::string& client);
    void notify(const std::string& path);
    // Under the lock: the child's status where it was reaped before it was
    // registered; otherwise `keep` registers it.
    template <typename Keep>
    std::optional<int> register_child(pid_t pid, Keep keep);

    ServerSettings settings_;
    PageFiles page_;
    HostedCommand command_;
    // Declared before the threads' contexts, so that a connection's end
    // when they are destroyed still finds them.
    std::mutex mutex_;  // guards what follows, and sessions_
    unsigned open_ = 0;
    bool pipes_short_logged_ = false;
    std::unordered_map<std::string, unsigned> per_client_;
    // --per-client-rate: the sessions each client may still begin now, which
    // grow back at the rate up to it, and when they were counted.
    struct Allowance {
        double sessions;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Allowance> begun_;
    std::unordered_map<std::string, unsigned> unfinished_;
    std::unordered_map<pid_t, int> reaped_early_;       // reaped before they were registered
    std::unordered_map<pid_t, std::string> notifying_;  // --notify runs, by pid: the file
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> landed_;
    std::size_t spool_count_ = 0;
    std::chrono::steady_clock::time_point spool_counted_{};
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> working_;
    std::vector<std::thread> threads_;
    std::size_t next_context_ = 0;
    boost::asio::basic_socket_acceptor<Protocol> acceptor_;
    Protocol protocol_;
    boost::asio::signal_set stop_signals_;
    boost::asio::signal_set child_signals_;
    boost::asio::steady_timer stop_deadline_;
    boost::asio::steady_timer accept_pause_;
    std::vector<std::string> allowed_hosts_;
    bool accept_short_logged_ = false;  // the main thread's alone
    SpoolHealth spool_health_;          // guards itself

    std::atomic<unsigned> numbered_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    // Guarded by mutex_; declared after the contexts, so that its sessions
    // go before them.
    std::unordered_map<pid_t, std::shared_ptr<Session>> sessions_;
};

// Handles one accepted connection from `peer` (its address, or "unix"):
// its requests, then perhaps its upgrade. Called on the socket's thread.
void serve_connection(WebServer& server, Socket socket, std::string peer);

}  // namespace fernapp::web
