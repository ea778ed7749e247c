// One accepted connection: requests with a bounded header read in bounded
// time (and only so many unfinished from one client at once), the page's
// files, the health answer, and the upgrade of "/" to a session, each
// refusal its own status or close code. Every error Beast reports is logged.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>
#include <string>

#include "webserver/metrics.hpp"
#include "webserver/operator_answers.hpp"
#include "webserver/request_checks.hpp"
#include "webserver/session.hpp"
#include "webserver/web_server.hpp"

namespace fernapp::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

using Request = http::request<http::empty_body>;

// The last line of a header the request holds (the nearest proxy's), or
// empty.
std::string last_line(const Request& request, std::string_view name) {
    std::string last;
    for (auto [it, end] = request.equal_range(name); it != end; ++it)
        last = std::string(it->value());
    return last;
}

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(WebServer& server, Socket socket, std::string peer)
        : server_(server),
          peer_(std::move(peer)),
          from_proxy_(peer_trusted(peer_, server.settings().trust_proxy)),
          stream_(std::move(socket)) {}
    ~HttpConnection() { unfinished(false); }

    void read_request() {
        if (!server_.begin_request(peer_)) {
            if (!server_.stopping()) {
                log_line("refused: client " + peer_ +
                         ", too many unfinished requests (--per-client-requests)");
                server_metrics().refused("per-client-requests");
            }
            return drop();
        }
        unfinished_ = true;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(largest_header));
        parser_->body_limit(0);
        stream_.expires_after(header_time);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code error, std::size_t) {
                             self->unfinished(false);
                             // A header too long, too slow, or not HTTP: the connection
                             // closes. A visitor's closing between requests is no error.
                             if (error) {
                                 if (error != http::error::end_of_stream &&
                                     error != asio::error::operation_aborted)
                                     log_line("client " + self->peer_ +
                                              ": request not read: " + error.message());
                                 return self->drop();
                             }
                             self->on_request(self->parser_->release());
                         });
    }

  private:
    void unfinished(bool still) {
        if (unfinished_ && !still) server_.end_request(peer_);
        unfinished_ = still;
    }

    void drop() {
        error_code ignored;
        stream_.socket().shutdown(Socket::shutdown_both, ignored);
        stream_.close();
    }

    template <typename Body>
    void send(std::shared_ptr<http::response<Body>> response, bool keep_alive) {
        response->keep_alive(keep_alive);
        for (const SecurityHeader& h : security_headers) response->set(h.name, h.value);
        response->prepare_payload();
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response](error_code error, std::size_t) {
                if (error)
                    log_line("client " + self->peer_ + ": answer not sent: " + error.message());
                if (error || !response->keep_alive()) return self->drop();
                self->read_request();
            });
    }

    void send_status(const Request& request, http::status status, std::string text) {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        if (request.method() != http::verb::head) response->body() = std::move(text) + "\n";
        send(response, request.keep_alive() && status == http::status::ok);
    }

    // An answer for the operator: never kept in a cache.
    void send_answer(const Request& request, const OperatorAnswer& answer) {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), request.version());
        response->set(http::field::content_type, answer.content_type);
        response->set(http::field::cache_control, "no-store");
        if (request.method() != http::verb::head) response->body() = answer.body;
        send(response, request.keep_alive());
    }

    void on_request(Request request) {
        const std::string target(request.target());
        const std::string path = target.substr(0, target.find('?'));
        const std::string client =
            client_address(peer_, last_line(request, "X-Forwarded-For"), from_proxy_);
        const std::string scheme =
            request_scheme(last_line(request, "X-Forwarded-Proto"), from_proxy_);

        const bool reading =
            request.method() == http::verb::get || request.method() == http::verb::head;
        if (reading && path == "/healthz") return send_answer(request, health_answer(server_));
        if (reading && path == "/metrics") {
            const bool through_proxy =
                request.count("X-Forwarded-For") != 0 || request.count(http::field::forwarded) != 0;
            if (metrics_allowed(server_, peer_, through_proxy))
                return send_answer(request, metrics_answer(server_));
            return send_status(request, http::status::not_found, "Not found.");
        }
        if (!host_allowed(request[http::field::host], server_.allowed_hosts())) {
            log_line("refused: client " + client + ", Host not allowed (--allow-host)");
            server_metrics().refused("(--allow-host)");
            return send_status(request, http::status::misdirected_request,
                               "This host name is not served here.");
        }
        if (!port_served(request, scheme)) {
            log_line("refused: client " + client + ", Host of another port");
            server_metrics().refused("host-port");
            return send_status(request, http::status::misdirected_request,
                               "This port is not served here.");
        }
        if (websocket::is_upgrade(request)) {
            if (path != "/") return send_status(request, http::status::not_found, "Not found.");
            if (!origin_matches(request[http::field::origin], request[http::field::host], scheme)) {
                log_line("refused: client " + client + ", a page of another origin");
                server_metrics().refused("origin");
                return send_status(request, http::status::forbidden,
                                   "Only this server's own page gets a session.");
            }
            return upgrade(std::move(request), client);
        }
        if (!reading) return send_status(request, http::status::method_not_allowed, "Not allowed.");
        const PageFile* file = server_.page().find(target);
        if (file == nullptr) return send_status(request, http::status::not_found, "Not found.");
        if (request.method() == http::verb::head) {
            auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok,
                                                                               request.version());
            response->set(http::field::content_type, file->content_type);
            response->content_length(file->bytes.size());
            response->keep_alive(request.keep_alive());
            for (const SecurityHeader& h : security_headers) response->set(h.name, h.value);
            http::async_write(stream_, *response,
                              [self = shared_from_this(), response](error_code error, std::size_t) {
                                  if (error || !response->keep_alive()) return self->drop();
                                  self->read_request();
                              });
            return;
        }
        using Span = http::span_body<const char>;
        auto response = std::make_shared<http::response<Span>>(http::status::ok, request.version());
        response->set(http::field::content_type, file->content_type);
        response->body() = Span::value_type(file->bytes.data(), file->bytes.size());
        send(response, request.keep_alive());
    }

    // Whether the Host names the port the request came to: the server's own,
    // or through a trusted proxy the one it says it was reached on
    // (X-Forwarded-Port; a proxy that does not say is not asked). A Unix
    // socket has no port to name.
    bool port_served(const Request& request, const std::string& scheme) const {
        const auto host = request[http::field::host];
        if (from_proxy_) {
            const std::string public_port = last_line(request, "X-Forwarded-Port");
            if (public_port.empty()) return true;
            return host_port_matches(host, port_of(":" + public_port).value_or(0), scheme);
        }
        if (!server_.settings().listen_socket.empty()) return true;
        return host_port_matches(host, server_.settings().port, scheme);
    }

    void upgrade(Request request, const std::string& client) {
        std::optional<Refusal> refusal =
            server_.stopping() ? std::optional<Refusal>(Refusal{close_all_taken, "stopping"})
                               : server_.admit(client);
        if (refusal) {
            log_line("refused: client " + client + ", " + refusal->limit);
            server_metrics().refused(refusal->limit);
        }
        // The session's descriptors are taken before the visitor is answered:
        // a server without them refuses as a full one does.
        std::optional<HostedPipes> pipes;
        if (!refusal) {
            pipes = server_.reserve_pipes();
            if (!pipes) {
                server_.release(client);
                refusal = Refusal{close_all_taken, "no descriptor free"};
                server_metrics().refused("descriptors");
            }
        }
        // The stream's own deadline gives way to the WebSocket's timeouts.
        stream_.expires_never();
        auto socket = std::make_shared<WebSocket>(std::move(stream_));
        // The handshakes are Beast's to time; the session sets its pings.
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = header_time;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        socket->set_option(timeouts);
        socket->binary(true);
        socket->auto_fragment(false);
        auto& server = server_;
        auto reserved = std::make_shared<std::optional<HostedPipes>>(std::move(pipes));
        socket->async_accept(request, [socket, refusal, client, &server,
                                       reserved](error_code error) {
            if (error) log_line("client " + client + ": handshake failed: " + error.message());
            if (refusal) {
                if (!error)
                    socket->async_close(websocket::close_reason(refusal->close_code),
                                        [socket](error_code) {});
                return;
            }
            if (error) {
                server.release(client);
                return;
            }
            std::optional<HostedProcess> process = server.start_process(std::move(**reserved));
            if (!process) {
                server.release(client);
                socket->async_close(websocket::close_code::internal_error, [socket](error_code) {});
                return;
            }
            const pid_t pid = process->pid;
            auto session =
                std::make_shared<Session>(server, std::move(*socket), std::move(*process), client);
            server.session_started(pid, session);
            session->start();
        });
    }

    WebServer& server_;
    std::string peer_;
    bool from_proxy_;
    bool unfinished_ = false;
    Stream stream_;
    beast::flat_buffer buffer_{largest_header + 1024};
    std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void serve_connection(WebServer& server, Socket socket, std::string peer) {
    std::make_shared<HttpConnection>(server, std::move(socket), std::move(peer))->read_request();
}

}  // namespace fernapp::web
