// One visitor's session: the WebSocket on one side, the hosted program's
// pipes on the other. Keys are read at most at the input rate (beyond it the
// socket is not read; every frame, a ping or an empty one too, costs at
// least frame_cost); screens are read from the program only as fast as the
// visitor takes them. The session ends when either side goes: the program
// gets SIGHUP, then SIGKILL after a grace, and is reaped by the server.
// Everything of a session runs on its socket's thread; the server posts to
// it there.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "webserver/hosted_process.hpp"
#include "webserver/web_server.hpp"

namespace fernapp::web {

using Stream = boost::beast::basic_stream<Protocol>;
using WebSocket = boost::beast::websocket::stream<Stream>;

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(WebServer& server, WebSocket socket, HostedProcess process, std::string client);

    void start();
    // The thread the session runs on.
    Stream::executor_type executor() {
        return boost::beast::get_lowest_layer(socket_).get_executor();
    }
    // The program has ended with this wait status.
    void reaped(int status);
    // The server stops: the session ends as a visitor's leaving does.
    void stop();

  private:
    void read_keys();
    // `bytes` of keys read, and `framing` more the frame costs.
    void on_keys(std::size_t bytes, std::size_t framing);
    void wait_for_allowance();
    // A message over the limit: closed with 1009, the rest read and dropped.
    void too_large();
    void drain();
    // Spends `bytes` of the allowance, grown at the input rate since it was
    // last spent.
    void spend(double bytes);
    void read_screens();
    void read_reports();
    void on_report_line(const std::string& line);
    void close_socket(std::uint16_t code);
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
    boost::asio::steady_timer pause_;       // the input rate's wait
    boost::asio::steady_timer kill_timer_;  // SIGKILL after SIGHUP
    boost::asio::steady_timer time_limit_;  // FERNAPP_SESSION_MINUTES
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
