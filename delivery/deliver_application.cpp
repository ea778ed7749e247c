#include "delivery/deliver_application.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "app/program.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/mail_message.hpp"
#include "delivery/outbound_queue.hpp"
#include "delivery/sendmail.hpp"
#include "dosfile/fd_io.hpp"
#include "dosfile/file_name.hpp"

namespace fernapp {

namespace {

// The absolute path of the file that write_application_file wrote.
std::string written_file_path(const ApplicationRecord& record) {
    const std::string path = resolve_file_name(record.file_name);
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) throw system_error("the current directory", errno);
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(cwd.find('\0'));
    return absolute_path(cwd, path);
}

std::string read_written_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw system_error(path, errno);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw system_error(path, error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// A failure's line: with its reason, or where strangers see it, without (the
// reason may name paths of this machine) and the reason in the log.
std::string not_delivered_line(Program& p, const std::string& line, const std::string& plain) {
    if (p.settings.show_server_paths) return line;
    const std::string logged = "fernapp: " + line + "\n";
    write_fully(STDERR_FILENO, logged);
    return plain;
}

// Queues the file in the outbound; gives the line that tells how it went.
std::string attach_file(Program& p, bool& failed) {
    const std::string& name = p.record.file_name;
    try {
        const std::string path = written_file_path(p.record);
        const FileAttachPlan plan = plan_file_attach(p.settings, path);
        queue_file_attach(plan.base, plan.where, path, p.console.front_end().time());
        return p.settings.show_server_paths ? queued_line(name, plan)
                                            : queued_line(name, plan.node);
    } catch (const DeliveryError& error) {
        failed = true;
        return not_delivered_line(p, not_queued_line(name, error.reason), name + " not queued.");
    }
}

// Mails the file to the coordinator; gives the line that tells how it went.
std::string mail_file(Program& p, bool& failed) {
    const std::string& name = p.record.file_name;
    try {
        check_mail_settings(p.settings);
        const std::string path = written_file_path(p.record);
        const MailFields fields = mail_fields(p.record, p.settings.coordinator_email, name);
        send_with_sendmail(p.settings.sendmail, mime_message(fields, read_written_file(path),
                                                             std::chrono::system_clock::now()));
        return mailed_line(name, fields.to);
    } catch (const DeliveryError& error) {
        failed = true;
        return not_delivered_line(p, not_mailed_line(name, error.reason), name + " not mailed.");
    }
}

}  // namespace

void deliver_application(Program& p) {
    const bool attach = wants_file_attach(p.settings);
    const bool mail = wants_mail(p.settings);
    if (!attach && !mail) return;
    Console& console = p.console;
    FrontEnd& front_end = console.front_end();
    // A person at the terminal sees the completion screen while the file goes
    // out (a busy outbound can take seconds), and each line as it comes.
    auto show = [&] {
        if (front_end.is_console()) front_end.present(console.screen());
    };
    show();
    bool failed = false;
    if (attach) {
        console.write_line(attach_file(p, failed));
        show();
    }
    if (mail) {
        console.write_line(mail_file(p, failed));
        show();
    }
    if (failed) p.end_program(delivery_failed_exit_status);
}

}  // namespace fernapp
