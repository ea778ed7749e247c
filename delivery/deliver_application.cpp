#include "delivery/deliver_application.hpp"

#include <chrono>
#include <string>

#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/mail_message.hpp"
#include "delivery/outbound_queue.hpp"
#include "delivery/sendmail.hpp"

namespace fernapp {

namespace {

// The absolute path of the file as written; its directory's path the write
// step found from the directory it wrote in.
std::string written_file_path(const WrittenFile& file) {
    std::string path = file.path();
    if (path.empty())
        throw DeliveryError{"the directory of " + screen_safe(file.disk_name) +
                            " cannot be found any more"};
    return path;
}

// Queues the file in the outbound; gives the line that tells how it went.
std::string attach_file(const Settings& settings, const WrittenFile& file, TimeSource& time,
                        bool& failed) {
    try {
        const std::string path = written_file_path(file);
        const FileAttachPlan plan = plan_file_attach(settings, path);
        queue_file_attach(plan.base, plan.where, path, time);
        return queued_line(file.dos_name, plan);
    } catch (const DeliveryError& error) {
        failed = true;
        return not_queued_line(file.dos_name, error.reason);
    }
}

// Mails the file to the coordinator; gives the line that tells how it went.
// The attachment is the bytes written, never the file read back by its name.
std::string mail_file(const Settings& settings, const ApplicationRecord& record,
                      const WrittenFile& file, bool& failed) {
    try {
        check_mail_settings(settings);
        const MailFields fields = mail_fields(record, settings.coordinator_email, file.dos_name);
        send_with_sendmail(settings.sendmail,
                           mime_message(fields, file.bytes, std::chrono::system_clock::now()));
        return mailed_line(file.dos_name, fields.to);
    } catch (const DeliveryError& error) {
        failed = true;
        return not_mailed_line(file.dos_name, error.reason);
    }
}

}  // namespace

bool deliver_application(Console& console, const Settings& settings,
                         const ApplicationRecord& record, const WrittenFile& file) {
    const bool attach = wants_file_attach(settings);
    const bool mail = wants_mail(settings);
    if (!attach && !mail) return true;
    FrontEnd& front_end = console.front_end();
    // A person at the terminal sees the completion screen while the file goes
    // out (a busy outbound can take seconds), and each line as it comes.
    auto show = [&] {
        if (front_end.is_console()) front_end.present(console.screen());
    };
    show();
    bool failed = false;
    if (attach) {
        console.write_line(attach_file(settings, file, front_end.time(), failed));
        show();
    }
    if (mail) {
        console.write_line(mail_file(settings, record, file, failed));
        show();
    }
    return !failed;
}

}  // namespace fernapp
