#include "delivery/deliver_application.hpp"

#include <unistd.h>

#include <chrono>
#include <string>

#include "delivery/binkd_config.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/mail_message.hpp"
#include "delivery/outbound_queue.hpp"
#include "delivery/sendmail.hpp"
#include "platform/fd_io.hpp"

namespace fernapp {

namespace {

// The name the file has on disk, in UTF-8 for the mail: the locale's
// charset read back into DOS text, then each DOS character as its glyph.
std::string disk_name_as_utf8(const Settings& settings, const WrittenFile& file) {
    return dos_text_as_utf8(settings.name_from_disk(file.disk_name));
}

// Where strangers fill in the form the screen's line leaves out what names
// the server's paths; the operator's log (standard error, which the server
// keeps) gets the whole reason.
std::string failure_line(const Settings& settings, const std::string& shown,
                         const std::string& whole) {
    if (settings.hosted) write_fully(STDERR_FILENO, "fernapp: " + whole + "\n");
    return shown;
}

// Queues a copy of the bytes written in the outbound; gives the line that
// tells how it went.
std::string attach_file(const Settings& settings, const WrittenFile& file, TimeSource& time,
                        bool& failed) {
    try {
        const FileAttachPlan plan =
            plan_file_attach(settings, binkd_config_of(settings.binkd_config, settings.outbound));
        OutboundWaits waits;
        waits.lock_wait = settings.lock_wait;
        queue_file_copy(plan.base, plan.where, plan.copy_directory, file.disk_name, file.bytes,
                        time, waits);
        return queued_line(file.dos_name, plan, settings.hosted);
    } catch (const DeliveryError& error) {
        failed = true;
        return failure_line(settings, not_queued_line(file.dos_name, error, settings.hosted),
                            not_queued_line(file.dos_name, error, false));
    }
}

// Mails the file to the coordinator; gives the line that tells how it went.
// The attachment is the bytes written, never the file read back by its name.
std::string mail_file(const Settings& settings, const ApplicationRecord& record,
                      const WrittenFile& file, bool& failed) {
    try {
        check_mail_settings(settings);
        MailFields fields =
            mail_fields(record, settings.coordinator_email, disk_name_as_utf8(settings, file));
        fields.message_id = new_message_id();
        send_with_sendmail(settings.sendmail,
                           mime_message(fields, file.bytes, std::chrono::system_clock::now()));
        return mailed_line(file.dos_name, fields.to);
    } catch (const DeliveryError& error) {
        failed = true;
        return failure_line(settings, not_mailed_line(file.dos_name, error, settings.hosted),
                            not_mailed_line(file.dos_name, error, false));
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
