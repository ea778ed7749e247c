#include "webserver/web_server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "platform/fd_io.hpp"
#include "webserver/metrics.hpp"
#include "webserver/session.hpp"

extern char** environ;

namespace fernapp::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto a_day = std::chrono::hours(24);
// The spool is counted again after this; files landed meanwhile are added.
constexpr auto spool_count_age = std::chrono::seconds(1);

}  // namespace

WebServer::WebServer(asio::io_context& io, ServerSettings settings, PageFiles page,
                     HostedCommand command, tcp::acceptor acceptor)
    : io_(io),
      settings_(std::move(settings)),
      page_(std::move(page)),
      command_(std::move(command)),
      acceptor_(std::move(acceptor)),
      stop_signals_(io, SIGTERM, SIGINT),
      child_signals_(io, SIGCHLD),
      stop_deadline_(io),
      spool_health_(settings_.spool) {
    allowed_hosts_ = settings_.allow_hosts;
    if (allowed_hosts_.empty()) allowed_hosts_ = {settings_.address, "localhost", "127.0.0.1"};
}

void WebServer::start() {
    stop_signals_.async_wait([this](error_code error, int) {
        if (!error) stop();
    });
    on_child_signal();
    accept();
}

void WebServer::accept() {
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
        if (stopping_) return;
        if (!error) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            serve_connection(*this, std::move(socket));
        } else if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space) {
            // Out of descriptors: wait a moment rather than spin.
            auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
            timer->async_wait([this, timer](error_code) { accept(); });
            return;
        }
        accept();
    });
}

std::optional<Refusal> WebServer::admit(const std::string& client) {
    if (open_ >= settings_.maxforks)
        return Refusal{close_all_taken, "every place taken (--maxforks)"};
    auto& here = per_client_[client];
    if (here >= settings_.per_client) {
        if (here == 0) per_client_.erase(client);
        return Refusal{close_too_many_here, "too many sessions from this address (--per-client)"};
    }
    if (spool_files() >= settings_.spool_max) {
        if (here == 0) per_client_.erase(client);
        return Refusal{close_no_more_files, "the spool is full (--spool-max)"};
    }
    if (landed_today(client) >= settings_.per_client_files) {
        if (here == 0) per_client_.erase(client);
        return Refusal{close_no_more_files, "files from this address today (--per-client-files)"};
    }
    ++here;
    ++open_;
    return std::nullopt;
}

void WebServer::release(const std::string& client) {
    if (open_ > 0) --open_;
    const auto found = per_client_.find(client);
    if (found != per_client_.end() && --found->second == 0) per_client_.erase(found);
    if (stopping_ && open_ == 0) finish();
}

std::optional<HostedProcess> WebServer::start_process() {
    try {
        return command_.start();
    } catch (const std::system_error& error) {
        log_line(std::string("cannot start a session: ") + error.what());
        server_metrics().refused("cannot start");
        return std::nullopt;
    }
}

void WebServer::session_started(pid_t pid, std::shared_ptr<Session> session) {
    sessions_.emplace(pid, std::move(session));
}

std::size_t WebServer::spool_files() {
    const auto now = std::chrono::steady_clock::now();
    if (spool_counted_ != std::chrono::steady_clock::time_point{} &&
        now - spool_counted_ < spool_count_age)
        return spool_count_;
    std::size_t count = 0;
    if (DIR* dir = ::opendir(settings_.spool.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    spool_count_ = count;
    spool_counted_ = now;
    return count;
}

unsigned WebServer::landed_today(const std::string& client) {
    const auto found = landed_.find(client);
    if (found == landed_.end()) return 0;
    const auto since = std::chrono::steady_clock::now() - a_day;
    auto& times = found->second;
    while (!times.empty() && times.front() < since) times.pop_front();
    if (times.empty()) {
        landed_.erase(found);
        return 0;
    }
    return static_cast<unsigned>(times.size());
}

void WebServer::file_landed(const std::string& client, const std::string& name) {
    landed_[client].push_back(std::chrono::steady_clock::now());
    ++spool_count_;
    if (!settings_.notify.empty()) notify(settings_.spool + "/" + name);
}

void WebServer::notify(const std::string& path) {
    // The command alone, with the path as its one argument: no shell. Its
    // output goes to the log.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t every;
    sigfillset(&every);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &every);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string program = settings_.notify;
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        log_line("notify failed: " + program + ": " + std::strerror(error) + ", for " + path);
        return;
    }
    notifying_.emplace(pid, path);
}

void WebServer::on_child_signal() {
    child_signals_.async_wait([this](error_code error, int) {
        if (error) return;
        reap();
        on_child_signal();
    });
}

void WebServer::reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        if (const auto found = sessions_.find(pid); found != sessions_.end()) {
            const std::shared_ptr<Session> session = std::move(found->second);
            sessions_.erase(found);
            session->reaped(status);
        } else if (const auto run = notifying_.find(pid); run != notifying_.end()) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                log_line("notify failed: " + settings_.notify + " " +
                         (WIFEXITED(status)
                              ? "exited " + std::to_string(WEXITSTATUS(status))
                              : "killed by signal " + std::to_string(WTERMSIG(status))) +
                         ", for " + run->second);
            notifying_.erase(run);
        }
    }
}

void WebServer::stop() {
    if (stopping_) return;
    stopping_ = true;
    log_line("stopping: " + std::to_string(sessions_.size()) + " session(s) to end");
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& [pid, session] : sessions_) session->stop();
    stop_deadline_.expires_after(stop_deadline);
    stop_deadline_.async_wait([this](error_code error) {
        if (error) return;
        for (auto& [pid, session] : sessions_) ::kill(pid, SIGKILL);
        for (auto& [pid, session] : sessions_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        finish();
    });
    if (open_ == 0) finish();
}

void WebServer::finish() {
    log_line("stopped");
    io_.stop();
}

}  // namespace fernapp::web
