#include "webserver/session.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <csignal>

#include "webserver/metrics.hpp"
#include "webserver/server_settings.hpp"
#include "webserver/web_server.hpp"

namespace fernapp::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// The longest line the program reports on: a file's name and its word.
constexpr std::size_t longest_report = 1024;

// A file's name as the spool holds it: one part, no control bytes.
bool spool_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// A report's text for the log: printable ASCII, the rest as "?".
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return out;
}

std::string wait_status_text(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

Session::Session(WebServer& server, WebSocket socket, HostedProcess process, std::string client)
    : server_(server),
      socket_(std::move(socket)),
      pid_(process.pid),
      client_(std::move(client)),
      number_(server.next_session_number()),
      keys_(executor(), process.keys.release()),
      screens_(executor(), process.screens.release()),
      reports_(executor(), process.reports.release()),
      pause_(executor()),
      kill_timer_(executor()),
      time_limit_(executor()),
      allowance_(static_cast<double>(server.settings().input_burst)),
      allowance_at_(std::chrono::steady_clock::now()) {}

void Session::start() {
    server_metrics().session_started();
    log_line("session " + std::to_string(number_) + " start: client " + client_ + ", pid " +
             std::to_string(pid_));
    time_limit_.expires_after(server_.settings().session_limit);
    time_limit_.async_wait([self = shared_from_this()](error_code error) {
        if (error || self->ended_) return;
        self->hang_up("limit");
        self->close_socket(websocket::close_code::normal);
    });
    // Beast's own: a ping after the ping time without a byte from the
    // visitor, the socket closed when as long again passes without one.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = header_time;
    timeouts.idle_timeout = 2 * server_.settings().ping_after;
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    // The session counts each message's size itself: Beast's own limit
    // sends its 1009 but then tears the connection down under the rest of
    // the message, so that the visitor never hears why (1006).
    socket_.read_message_max(0);
    // A control frame costs input as a key does; a flood of them, far past
    // what the allowance lets through, ends the session.
    socket_.control_callback([this](websocket::frame_type, boost::beast::string_view) {
        spend(static_cast<double>(frame_cost));
        if (allowance_ < -static_cast<double>(server_.settings().input_burst) && !closing_) {
            log_line("session " + std::to_string(number_) +
                     ": control frames beyond the input rate, closed (1008)");
            hang_up("too fast");
            close_socket(websocket::close_code::policy_error);
        }
    });
    read_keys();
    read_screens();
    read_reports();
}

void Session::read_keys() {
    // A piece at a time: the message's size is counted here, so that one
    // over the limit is closed with 1009 as a close handshake (the visitor
    // hears why) while the rest of it is read and dropped.
    socket_.async_read_some(
        asio::buffer(key_bytes_), [self = shared_from_this()](error_code error, std::size_t bytes) {
            if (error) {
                const std::string number = std::to_string(self->number_);
                if (error == beast::error::timeout) {
                    log_line("session " + number + ": no answer to a ping for " +
                             std::to_string(self->server_.settings().ping_after.count()) + " s");
                    self->hang_up("left");
                } else {
                    // The visitor left or closed the socket: the program is ended.
                    self->hang_up("left");
                }
                return;
            }
            self->message_bytes_ += bytes;
            if (self->message_bytes_ > largest_message) return self->too_large();
            // Each message's frame costs its share, an empty one too.
            const bool ended = self->socket_.is_message_done();
            if (ended) self->message_bytes_ = 0;
            self->on_keys(bytes, ended ? frame_cost : 0);
        });
}

void Session::too_large() {
    log_line("session " + std::to_string(number_) + ": a message over " +
             std::to_string(largest_message) + " bytes, closed (1009)");
    hang_up("message too large");
    close_socket(websocket::close_code::too_big);
    drain();
}

void Session::drain() {
    socket_.async_read_some(asio::buffer(key_bytes_),
                            [self = shared_from_this()](error_code error, std::size_t) {
                                if (!error) self->drain();
                            });
}

void Session::spend(double bytes) {
    // The allowance grows at the input rate up to the burst; the bytes
    // spend it.
    const ServerSettings& s = server_.settings();
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - allowance_at_).count();
    allowance_ = std::min(static_cast<double>(s.input_burst),
                          allowance_ + seconds * static_cast<double>(s.input_rate));
    allowance_at_ = now;
    allowance_ -= bytes;
}

void Session::on_keys(std::size_t bytes, std::size_t framing) {
    // Beyond the allowance the socket is read again only once it is back.
    spend(static_cast<double>(bytes + framing));
    if (bytes == 0) return wait_for_allowance();
    asio::async_write(keys_, asio::buffer(key_bytes_.data(), bytes),
                      [self = shared_from_this()](error_code error, std::size_t) {
                          // A program that takes no more keys has ended or is ending:
                          // its screens' end or its reaping ends the session.
                          if (error) return;
                          self->wait_for_allowance();
                      });
}

void Session::wait_for_allowance() {
    if (allowance_ >= 0) {
        read_keys();
        return;
    }
    const double wait = -allowance_ / static_cast<double>(server_.settings().input_rate);
    pause_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(wait)));
    pause_.async_wait([self = shared_from_this()](error_code waited) {
        if (!waited && !self->ended_) self->read_keys();
    });
}

void Session::read_screens() {
    screens_.async_read_some(asio::buffer(screen_bytes_), [self = shared_from_this()](
                                                              error_code error, std::size_t bytes) {
        if (error) {
            // The program has closed its output: it has ended, or is ending.
            self->screens_ended_ = true;
            self->close_socket(websocket::close_code::normal);
            self->hang_up(nullptr);
            return;
        }
        if (self->closing_) {
            self->read_screens();
            return;
        }
        self->socket_.async_write(asio::buffer(self->screen_bytes_.data(), bytes),
                                  [self](error_code written, std::size_t) {
                                      // A visitor who has gone takes nothing more; the
                                      // read side ends the session.
                                      if (written) {
                                          self->hang_up("left");
                                          return;
                                      }
                                      self->read_screens();
                                  });
    });
}

void Session::read_reports() {
    reports_.async_read_some(asio::buffer(report_bytes_),
                             [self = shared_from_this()](error_code error, std::size_t bytes) {
                                 if (error) {
                                     // The program and all it started have closed it.
                                     self->reports_ended_ = true;
                                     self->finish_if_done();
                                     return;
                                 }
                                 for (std::size_t i = 0; i < bytes; ++i) {
                                     const char c = self->report_bytes_[i];
                                     if (c == '\n') {
                                         self->on_report_line(self->report_line_);
                                         self->report_line_.clear();
                                     } else if (self->report_line_.size() < longest_report) {
                                         self->report_line_ += c;
                                     }
                                 }
                                 self->read_reports();
                             });
}

void Session::on_report_line(const std::string& line) {
    constexpr std::string_view landed_word = "landed ";
    constexpr std::string_view not_landed_word = "not-landed ";
    if (line == "idle") {
        idle_ = true;
    } else if (line.compare(0, landed_word.size(), landed_word) == 0 && landed_.empty()) {
        const std::string name = line.substr(landed_word.size());
        if (!spool_name(name)) {
            log_line("session " + std::to_string(number_) +
                     ": a report names no file of the spool");
            return;
        }
        landed_ = name;
        log_line("session " + std::to_string(number_) + " landed: " + name + ", client " + client_);
        server_metrics().file_landed();
        server_.file_landed(client_, name);
    } else if (line.compare(0, not_landed_word.size(), not_landed_word) == 0 && landed_.empty() &&
               !not_landed_) {
        // The program could not write the file: the visitor has it, the
        // operator hears why.
        not_landed_ = true;
        log_line("session " + std::to_string(number_) + " not landed: " +
                 printable(line.substr(not_landed_word.size())) + ", client " + client_);
        server_metrics().write_failed();
    }
}

void Session::close_socket(std::uint16_t code) {
    if (closing_) return;
    closing_ = true;
    socket_.async_close(websocket::close_reason(code), [self = shared_from_this()](error_code) {});
}

void Session::hang_up(const char* reason) {
    // Once the program has closed its output, the socket closing after it
    // is no visitor leaving.
    const bool after_end =
        screens_ended_ && reason != nullptr && std::string_view(reason) == "left";
    if (reason_ == nullptr && reason != nullptr && !ended_ && !after_end) reason_ = reason;
    if (hung_up_ || ended_) return;
    hung_up_ = true;
    // The end of its input ends the program too, where the signal is held.
    error_code ignored;
    keys_.close(ignored);
    pause_.cancel();
    ::kill(pid_, SIGHUP);
    kill_timer_.expires_after(hangup_grace);
    kill_timer_.async_wait([self = shared_from_this()](error_code error) {
        if (!error && !self->ended_) ::kill(self->pid_, SIGKILL);
    });
}

void Session::stop() {
    hang_up("server stopped");
    close_socket(websocket::close_code::going_away);
}

void Session::reaped(int status) {
    ended_ = true;
    status_ = status;
    kill_timer_.cancel();
    time_limit_.cancel();
    pause_.cancel();
    error_code ignored;
    keys_.close(ignored);
    // What the program wrote before it ended is still read from its pipes:
    // its last screen and file reach the page, its report the log.
    finish_if_done();
}

void Session::finish_if_done() {
    if (!ended_ || !reports_ended_ || finished_) return;
    finished_ = true;
    std::string why;
    if (reason_ != nullptr && std::string_view(reason_) != "left")
        why = reason_;
    else if (!landed_.empty())
        why = "completed";
    else if (not_landed_)
        why = "not landed";
    else if (idle_)
        why = "idle";
    else if (reason_ != nullptr)
        why = reason_;
    else
        why = "ended";
    log_line("session " + std::to_string(number_) + " end: " + why + " (" +
             wait_status_text(status_) + "), client " + client_);
    server_metrics().session_ended(why);
    server_.release(client_);
}

}  // namespace fernapp::web
