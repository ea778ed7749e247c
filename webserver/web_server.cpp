#include "webserver/web_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "platform/fd_io.hpp"
#include "webserver/metrics.hpp"
#include "webserver/request_checks.hpp"
#include "webserver/session.hpp"

extern char** environ;

namespace fernapp::web {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr auto a_day = std::chrono::hours(24);
// The spool is counted again after this; files landed meanwhile are added.
constexpr auto spool_count_age = std::chrono::seconds(1);

[[noreturn]] void raise_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The peer as the log and the limits name it.
std::string peer_text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return text;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return normal_address(text);
    }
    return "unix";
}

// Drops times older than `age` from the front; how many are left.
std::size_t within(std::deque<std::chrono::steady_clock::time_point>& times,
                   std::chrono::steady_clock::duration age) {
    const auto since = std::chrono::steady_clock::now() - age;
    while (!times.empty() && times.front() < since) times.pop_front();
    return times.size();
}

}  // namespace

UniqueFd open_listener(const ServerSettings& settings) {
    if (!settings.listen_socket.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (settings.listen_socket.size() >= sizeof address.sun_path)
            throw std::system_error(ENAMETOOLONG, std::generic_category(), settings.listen_socket);
        std::memcpy(address.sun_path, settings.listen_socket.c_str(),
                    settings.listen_socket.size() + 1);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) raise_errno("socket");
        // A socket left by an earlier run is replaced; nothing else is.
        struct stat st {};
        if (::lstat(settings.listen_socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(settings.listen_socket.c_str());
        const mode_t before = ::umask(0117);
        const int bound =
            ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::umask(before);
        if (bound != 0) raise_errno(settings.listen_socket);
        return fd;
    }
    error_code error;
    const auto ip = asio::ip::make_address(settings.address, error);
    if (error)
        throw std::system_error(EINVAL, std::generic_category(),
                                "--address " + settings.address + ": not an address");
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ip.is_v4()) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(settings.port));
        const auto bytes = ip.to_v4().to_bytes();
        std::memcpy(&v4.sin_addr, bytes.data(), bytes.size());
        length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(settings.port));
        const auto bytes = ip.to_v6().to_bytes();
        std::memcpy(&v6.sin6_addr, bytes.data(), bytes.size());
        v6.sin6_scope_id = ip.to_v6().scope_id();
        length = sizeof v6;
    }
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) raise_errno("socket");
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        raise_errno("cannot listen on " + settings.address + " port " +
                    std::to_string(settings.port));
    return fd;
}

WebServer::WebServer(ServerSettings settings, PageFiles page, HostedCommand command,
                     UniqueFd listener)
    : settings_(std::move(settings)),
      page_(std::move(page)),
      command_(std::move(command)),
      contexts_([this] {
          std::vector<std::unique_ptr<asio::io_context>> contexts;
          const unsigned count = thread_count(settings_);
          for (unsigned i = 0; i < count; ++i)
              contexts.push_back(std::make_unique<asio::io_context>(1));
          return contexts;
      }()),
      acceptor_(main_context()),
      protocol_(
          settings_.listen_socket.empty()
              ? Protocol(settings_.address.find(':') == std::string::npos ? AF_INET : AF_INET6,
                         IPPROTO_TCP)
              : Protocol(AF_UNIX, 0)),
      stop_signals_(main_context(), SIGTERM, SIGINT),
      child_signals_(main_context(), SIGCHLD),
      stop_deadline_(main_context()),
      accept_pause_(main_context()),
      spool_health_(settings_.spool) {
    for (auto& context : contexts_) working_.push_back(asio::make_work_guard(*context));
    allowed_hosts_ = settings_.allow_hosts;
    if (allowed_hosts_.empty()) allowed_hosts_ = {settings_.address, "localhost", "127.0.0.1"};
    if (::listen(listener.get(), SOMAXCONN) != 0) raise_errno("cannot listen");
    acceptor_.assign(protocol_, listener.release());
}

WebServer::~WebServer() {
    for (auto& context : contexts_) context->stop();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void WebServer::run() {
    stop_signals_.async_wait([this](error_code error, int) {
        if (!error) stop();
    });
    on_child_signal();
    accept();
    for (std::size_t i = 1; i < contexts_.size(); ++i)
        threads_.emplace_back([context = contexts_[i].get()] { context->run(); });
    main_context().run();
    for (auto& context : contexts_) context->stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void WebServer::accept() {
    acceptor_.async_wait(asio::socket_base::wait_read, [this](error_code error) {
        if (stopping_ || error == asio::error::operation_aborted) return;
        take_connections();
    });
}

void WebServer::take_connections() {
    // Every connection waiting, each to the next thread in turn.
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&address),
                                 &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the connections wait in the backlog.
                if (!accept_short_logged_)
                    log_line(std::string("cannot take a connection: ") + std::strerror(errno) +
                             " (the open-file limit); connections wait");
                accept_short_logged_ = true;
                accept_pause_.expires_after(std::chrono::milliseconds(100));
                accept_pause_.async_wait([this](error_code waited) {
                    if (!waited) accept();
                });
                return;
            }
            break;  // EAGAIN, or a connection gone before it was taken
        }
        accept_short_logged_ = false;
        if (address.ss_family != AF_UNIX) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        asio::io_context& context = *contexts_[next_context_];
        next_context_ = (next_context_ + 1) % contexts_.size();
        asio::post(context, [this, &context, fd, peer = peer_text(address)]() mutable {
            error_code error;
            Socket socket(context);
            socket.assign(protocol_, fd, error);
            if (error) {
                ::close(fd);
                return;
            }
            serve_connection(*this, std::move(socket), std::move(peer));
        });
    }
    accept();
}

std::optional<Refusal> WebServer::admit(const std::string& address) {
    const std::string client = client_key(address);
    const std::lock_guard lock(mutex_);
    if (open_ >= settings_.maxforks)
        return Refusal{close_all_taken, "every place taken (--maxforks)"};
    const auto here = per_client_.find(client);
    if (here != per_client_.end() && here->second >= settings_.per_client)
        return Refusal{close_too_many_here, "too many sessions from this address (--per-client)"};
    const auto now = std::chrono::steady_clock::now();
    const double most = settings_.per_client_rate;
    auto grown = [&](const Allowance& a) {
        const double minutes = std::chrono::duration<double, std::ratio<60>>(now - a.at).count();
        return std::min(most, a.sessions + minutes * most);
    };
    const auto begun = begun_.find(client);
    const double left = begun == begun_.end() ? most : grown(begun->second);
    if (left < 1)
        return Refusal{close_too_many_here,
                       "too many sessions begun from this address (--per-client-rate)"};
    if (spool_files() >= settings_.spool_max)
        return Refusal{close_no_more_files, "the spool is full (--spool-max)"};
    if (landed_today(client) >= settings_.per_client_files)
        return Refusal{close_no_more_files, "files from this address today (--per-client-files)"};
    ++per_client_[client];
    begun_[client] = Allowance{left - 1, now};
    ++open_;
    // Clients whose allowance has grown back whole are forgotten, a few at
    // each admission.
    std::size_t looked = 0;
    for (auto it = begun_.begin(); it != begun_.end() && looked < 4; ++looked) {
        if (it->first != client && grown(it->second) >= most)
            it = begun_.erase(it);
        else
            ++it;
    }
    return std::nullopt;
}

void WebServer::release(const std::string& address) {
    const std::string client = client_key(address);
    bool last = false;
    {
        const std::lock_guard lock(mutex_);
        if (open_ > 0) --open_;
        const auto found = per_client_.find(client);
        if (found != per_client_.end() && --found->second == 0) per_client_.erase(found);
        last = open_ == 0;
    }
    if (stopping_ && last) asio::post(main_context(), [this] { finish(); });
}

unsigned WebServer::open_sessions() {
    const std::lock_guard lock(mutex_);
    return open_;
}

bool WebServer::begin_request(const std::string& peer) {
    if (peer_trusted(peer, settings_.trust_proxy)) return true;  // the proxy's to limit
    const std::string client = client_key(peer);
    const std::lock_guard lock(mutex_);
    unsigned& count = unfinished_[client];
    if (count >= settings_.per_client_requests) return false;
    ++count;
    return true;
}

void WebServer::end_request(const std::string& peer) {
    if (peer_trusted(peer, settings_.trust_proxy)) return;
    const std::string client = client_key(peer);
    const std::lock_guard lock(mutex_);
    const auto found = unfinished_.find(client);
    if (found != unfinished_.end() && --found->second == 0) unfinished_.erase(found);
}

std::optional<HostedPipes> WebServer::reserve_pipes() {
    try {
        HostedPipes pipes = HostedCommand::make_pipes();
        const std::lock_guard lock(mutex_);
        pipes_short_logged_ = false;
        return pipes;
    } catch (const std::system_error& error) {
        const std::lock_guard lock(mutex_);
        if (!pipes_short_logged_)
            log_line(std::string("refusing visitors: no descriptor free for a session (") +
                     error.what() + "; the open-file limit)");
        pipes_short_logged_ = true;
        return std::nullopt;
    }
}

std::optional<HostedProcess> WebServer::start_process(HostedPipes pipes) {
    try {
        return command_.start(std::move(pipes));
    } catch (const std::system_error& error) {
        log_line(std::string("cannot start a session: ") + error.what());
        server_metrics().refused("cannot start");
        return std::nullopt;
    }
}

template <typename Keep>
std::optional<int> WebServer::register_child(pid_t pid, Keep keep) {
    const std::lock_guard lock(mutex_);
    if (const auto early = reaped_early_.find(pid); early != reaped_early_.end()) {
        const int status = early->second;
        reaped_early_.erase(early);
        return status;
    }
    keep();
    return std::nullopt;
}

void WebServer::session_started(pid_t pid, std::shared_ptr<Session> session) {
    const std::optional<int> status = register_child(pid, [&] { sessions_.emplace(pid, session); });
    if (status) asio::post(session->executor(), [session, s = *status] { session->reaped(s); });
}

std::size_t WebServer::spool_files() {
    const auto now = std::chrono::steady_clock::now();
    if (spool_counted_ != std::chrono::steady_clock::time_point{} &&
        now - spool_counted_ < spool_count_age)
        return spool_count_;
    const std::size_t count = count_spool_files(DirectoryStream::open(settings_.spool.c_str()));
    spool_count_ = count;
    spool_counted_ = now;
    return count;
}

unsigned WebServer::landed_today(const std::string& client) {
    const auto found = landed_.find(client);
    if (found == landed_.end()) return 0;
    const std::size_t count = within(found->second, a_day);
    if (count == 0) landed_.erase(found);
    return static_cast<unsigned>(count);
}

void WebServer::file_landed(const std::string& address, const std::string& name) {
    {
        const std::lock_guard lock(mutex_);
        landed_[client_key(address)].push_back(std::chrono::steady_clock::now());
        ++spool_count_;
    }
    if (!settings_.notify.empty()) notify(settings_.spool + "/" + name);
}

namespace {

std::string notify_failure(const std::string& program, int status, const std::string& path) {
    return "notify failed: " + program + " " +
           (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                              : "killed by signal " + std::to_string(WTERMSIG(status))) +
           ", for " + path;
}

}  // namespace

void WebServer::notify(const std::string& path) {
    // The command alone, with the path as its one argument: no shell. Its
    // output goes to the log; it holds no descriptor of the server's but
    // its three.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    close_from_on_spawn(&actions, STDERR_FILENO + 1);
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
    const std::optional<int> status = register_child(pid, [&] { notifying_.emplace(pid, path); });
    if (status && (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0))
        log_line(notify_failure(settings_.notify, *status, path));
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
        std::shared_ptr<Session> session;
        std::optional<std::string> notified;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = sessions_.find(pid); found != sessions_.end()) {
                session = std::move(found->second);
                sessions_.erase(found);
            } else if (const auto run = notifying_.find(pid); run != notifying_.end()) {
                notified = std::move(run->second);
                notifying_.erase(run);
            } else {
                // Started on another thread a moment ago, not yet registered.
                reaped_early_[pid] = status;
            }
        }
        if (session)
            asio::post(session->executor(), [session, status] { session->reaped(status); });
        if (notified && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
            log_line(notify_failure(settings_.notify, status, *notified));
    }
}

void WebServer::stop() {
    if (stopping_.exchange(true)) return;
    std::vector<std::shared_ptr<Session>> open;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [pid, session] : sessions_) open.push_back(session);
    }
    log_line("stopping: " + std::to_string(open.size()) + " session(s) to end");
    error_code ignored;
    acceptor_.close(ignored);
    if (!settings_.listen_socket.empty()) ::unlink(settings_.listen_socket.c_str());
    for (auto& session : open) asio::post(session->executor(), [session] { session->stop(); });
    stop_deadline_.expires_after(stop_deadline);
    stop_deadline_.async_wait([this](error_code error) {
        if (error) return;
        std::vector<pid_t> pids;
        {
            const std::lock_guard lock(mutex_);
            for (auto& [pid, session] : sessions_) pids.push_back(pid);
        }
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        for (pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        finish();
    });
    if (open_sessions() == 0) finish();
}

void WebServer::finish() {
    if (finished_.exchange(true)) return;
    log_line("stopped");
    for (auto& guard : working_) guard.reset();
    for (auto& context : contexts_) context->stop();
}

}  // namespace fernapp::web
