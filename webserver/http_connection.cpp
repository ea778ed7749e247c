// One accepted connection: requests with a bounded header read in bounded
// time, the page's files, the health answer, and the upgrade of "/" to a
// session, each refusal its own status or close code.
#include <boost/asio/ip/tcp.hpp>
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
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Request = http::request<http::empty_body>;

std::string peer_address(const tcp::socket& socket) {
    error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) return "?";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(WebServer& server, tcp::socket socket)
        : server_(server), peer_(peer_address(socket)), stream_(std::move(socket)) {}

    void read_request() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(largest_header));
        parser_->body_limit(0);
        stream_.expires_after(header_time);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code error, std::size_t) {
                             // A header too long, too slow, or not HTTP: the connection closes.
                             if (error) return self->drop();
                             self->on_request(self->parser_->release());
                         });
    }

  private:
    void drop() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    template <typename Body>
    void send(std::shared_ptr<http::response<Body>> response, bool keep_alive) {
        response->keep_alive(keep_alive);
        for (const SecurityHeader& h : security_headers) response->set(h.name, h.value);
        response->prepare_payload();
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](error_code error, std::size_t) {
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
        const ServerSettings& s = server_.settings();
        const std::string client =
            client_address(peer_, std::string(request["X-Forwarded-For"]), s.trust_proxy);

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
        if (websocket::is_upgrade(request)) {
            if (path != "/") return send_status(request, http::status::not_found, "Not found.");
            const std::string scheme = request_scheme(request["X-Forwarded-Proto"], s.trust_proxy);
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

    void upgrade(Request request, const std::string& client) {
        const std::optional<Refusal> refusal =
            server_.stopping() ? std::optional<Refusal>(Refusal{close_all_taken, "stopping"})
                               : server_.admit(client);
        if (refusal) {
            log_line("refused: client " + client + ", " + refusal->limit);
            server_metrics().refused(refusal->limit);
        }
        // The stream's own deadline gives way to the WebSocket's timeouts.
        stream_.expires_never();
        auto socket = std::make_shared<WebSocket>(std::move(stream_));
        // The handshakes are Beast's to time; the session keeps the pings
        // itself (Beast's idle timer is set again at every read).
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = header_time;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        socket->set_option(timeouts);
        // The session counts each message's size itself (Beast's own limit
        // would drop the connection without reading the rest).
        socket->read_message_max(0);
        socket->binary(true);
        socket->auto_fragment(false);
        auto& server = server_;
        socket->async_accept(request, [socket, refusal, client, &server](error_code error) {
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
            std::optional<HostedProcess> process = server.start_process();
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
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{largest_header + 1024};
    std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void serve_connection(WebServer& server, tcp::socket socket) {
    std::make_shared<HttpConnection>(server, std::move(socket))->read_request();
}

}  // namespace fernapp::web
