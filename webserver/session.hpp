// One visitor's session: the WebSocket on one side, the hosted program's
// pipes on the other. Keys are read at most at the input rate (beyond it the
// socket is not read); screens are read from the program only as fast as the
// visitor takes them. The session ends when either side goes: the program
// gets SIGHUP, then SIGKILL after a grace, and is reaped by the server.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "webserver/hosted_process.hpp"

namespace fernapp::web {

class WebServer;

using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(WebServer& server, WebSocket socket, HostedProcess process, std::string client);

    void start();
    // The program has ended with this wait status.
    void reaped(int status);
    // The server stops: the session ends as a visitor's leaving does.
    void stop();

  private:
    void read_keys();
    void on_keys(std::size_t bytes);
    // A message over the limit: closed with 1009, the rest read and dropped.
    void too_large();
    void drain();
    void read_screens();
    void read_reports();
    void on_report_line(const std::string& line);
    void close_socket(std::uint16_t code);
    // A ping after the ping time (--ping-seconds) without a frame from the
    // visitor, the socket closed when as long again passes unanswered.
    void watch_silence();
    // Ends the program: SIGHUP now, SIGKILL after the grace.
    void hang_up(const char* reason);
    // Logs the end and gives the place back, once the program is reaped and
    // its report read to the end.
    void finish_if_done();

    WebServer& server_;
    WebSocket socket_;
    pid_t pid_;
    std::string client_;
    unsigned number_;
    boost::asio::posix::stream_descriptor keys_;
    boost::asio::posix::stream_descriptor screens_;
    boost::asio::posix::stream_descriptor reports_;
    boost::asio::steady_timer pause_;                 // the input rate's wait
    boost::asio::steady_timer kill_timer_;            // SIGKILL after SIGHUP
    boost::asio::steady_timer time_limit_;            // FERNAPP_SESSION_MINUTES
    boost::asio::steady_timer silence_;               // the ping's check
    std::chrono::steady_clock::time_point heard_;     // the last frame from the visitor
    std::chrono::steady_clock::time_point pinged_{};  // the ping unanswered, if any
    std::array<char, 4096> key_bytes_{};
    std::size_t message_bytes_ = 0;  // of the message being read
    std::array<char, 4096> screen_bytes_{};
    std::array<char, 256> report_bytes_{};
    std::string report_line_;
    double allowance_;  // bytes the visitor may send now
    std::chrono::steady_clock::time_point allowance_at_;
    const char* reason_ = nullptr;  // why the session ends, once known
    std::string landed_;            // the file's name in the spool
    bool not_landed_ = false;       // the program could not write the file
    bool idle_ = false;
    bool closing_ = false;
    bool screens_ended_ = false;
    bool hung_up_ = false;
    bool ended_ = false;  // the program has been reaped
    bool reports_ended_ = false;
    bool finished_ = false;
    int status_ = 0;
};

}  // namespace fernapp::web
