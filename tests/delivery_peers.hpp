// The real mailers of the delivery tests, set up alike wherever a test needs
// them: binkd's configuration for one node on loopback, and an SMTP server
// on loopback that msmtp hands the messages to, read back with Python's
// email package.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/peer_process.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp::test {

// Debian's binkd, where a user's PATH may not reach.
inline const std::string binkd_program = "/usr/sbin/binkd";
inline const std::string python_program = "/usr/bin/python3";  // the one with Debian's modules
inline const std::string peers_directory = std::string(FERNAPP_SOURCE_DIR) + "/tests/peers/";

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of a log that hold `text`.
inline std::string log_lines_with(const std::string& log, const std::string& text) {
    std::string out;
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Whether a running binkd logging to `log` has read its configuration again
// since `file` changed: its client manager and its server manager each.
inline bool binkd_reread(const std::filesystem::path& log, const std::filesystem::path& file) {
    const std::string changed = log_lines_with(read_file(log), file.string() + " changed!");
    return std::count(changed.begin(), changed.end(), '\n') >= 2;
}

// Debian's domains: fidonet's base serves zone 2, fernwire another name of it.
inline std::string debian_domains(const std::filesystem::path& outbound) {
    return "domain fidonet " + outbound.string() + " 2\ndomain fernwire alias-for fidonet\n";
}

// A binkd configuration: `domains` (its `domain` lines), one address, its own
// log; `extra` adds lines.
inline std::string binkd_config_text(const std::string& domains, const std::string& address,
                                     const std::filesystem::path& inbound, int port,
                                     const std::filesystem::path& log, const std::string& extra) {
    return domains + "address " + address +
           "\nsysname \"Fernwire test\"\nsysop \"Tester\"\nlocation \"Loopback\"\n"
           "nodeinfo 115200,TCP,BINKP\nlisten 127.0.0.1:" +
           std::to_string(port) + "\ninbound " + inbound.string() + "\ninbound-nonsecure " +
           inbound.string() + "\nlog " + log.string() + "\nloglevel 6\nconlog 0\n" + extra;
}

// The same with one domain, fernwire, whose base serves `zone`.
inline std::string binkd_config(const std::string& address, const std::filesystem::path& outbound,
                                int zone, const std::filesystem::path& inbound, int port,
                                const std::filesystem::path& log, const std::string& extra) {
    return binkd_config_text(
        "domain fernwire " + outbound.string() + " " + std::to_string(zone) + "\n",
        address + "@fernwire", inbound, port, log, extra);
}

// An SMTP server on loopback that stores what it receives in `mail`, and
// msmtp configured in `home` to hand messages to it.
class MailSink {
  public:
    // Starts the server; empty error() once it listens.
    MailSink(const std::filesystem::path& mail, const std::filesystem::path& log) : mail_(mail) {
        std::filesystem::create_directories(mail);
        server_ = std::make_unique<Daemon>(
            std::vector<std::string>{python_program, peers_directory + "smtp_sink.py",
                                     mail.string()},
            log);
        wait_until([&] { return std::filesystem::exists(mail / "port") || !server_->running(); },
                   30s);
        if (server_->running()) port_ = std::stoi(fernapp::test::read_file(mail / "port"));
    }
    int port() const { return port_; }

    // msmtp's own configuration in the home directory `home`, for `port`.
    static void configure_msmtp(const std::filesystem::path& home, int port) {
        std::filesystem::create_directories(home);
        const std::filesystem::path rc = home / ".msmtprc";
        std::ofstream(rc) << "defaults\nauth off\ntls off\n"
                          << "account default\nhost 127.0.0.1\nport " << port
                          << "\nfrom fernapp@localhost\n";
        std::filesystem::permissions(
            rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // Message `n` as read by tests/peers/read_mail.py: its fields one a row
    // (To, From, Reply-To, Subject, Message-ID, the attachment's file name,
    // type, charset and encoding, then the body), the attachment's bytes
    // into `attachment`. Empty rows, with the reason in `error`, when the
    // strict parse finds a defect.
    ShellResult read(int n, const std::filesystem::path& attachment) const {
        return run_shell(python_program + " " + peers_directory + "read_mail.py '" +
                         (mail_ / (std::to_string(n) + ".eml")).string() + "' '" +
                         attachment.string() + "'");
    }
    bool arrived(int n) const {
        return wait_until(
            [&] { return std::filesystem::exists(mail_ / (std::to_string(n) + ".eml")); }, 30s);
    }

  private:
    std::filesystem::path mail_;
    std::unique_ptr<Daemon> server_;
    int port_ = 0;
};

}  // namespace fernapp::test
