// What the settings ask to be done with the written application file, checked
// before anything is touched, and the line that tells the sysop how each
// delivery went. No input or output here.
#pragma once

#include <string>
#include <string_view>

#include "delivery/flow_file.hpp"
#include "delivery/ftn_address.hpp"
#include "form/settings.hpp"

namespace fernapp {

// The exit status of a run in which a delivery failed.
constexpr int delivery_failed_exit_status = 3;

// Whether the settings ask for any delivery at all.
bool wants_file_attach(const Settings& settings);
bool wants_mail(const Settings& settings);

struct FileAttachPlan {
    FtnAddress node;         // where the file goes
    FlowFileLocation where;  // that node's flow file in the outbound
    std::string base;        // the outbound's base directory
};

// The destination node and its flow file for the file at the absolute
// `path`. Throws DeliveryError naming the setting that is wrong.
FileAttachPlan plan_file_attach(const Settings& settings, std::string_view path);

// Checks the mail settings: sendmail must be an absolute path (never looked
// up in the applicant's directory) and the coordinator's address an address.
// Throws DeliveryError naming the setting that is wrong.
void check_mail_settings(const Settings& settings);

// The absolute form of `path` (as the file layer resolved it) seen from the
// directory `cwd`: "." parts and repeated slashes dropped, ".." kept.
std::string absolute_path(std::string_view cwd, std::string_view path);

// The lines below the completion screen. `file_name` is the record's.
std::string queued_line(std::string_view file_name, const FileAttachPlan& plan);
// The same without the outbound's directory, for strangers.
std::string queued_line(std::string_view file_name, const FtnAddress& node);
std::string mailed_line(std::string_view file_name, std::string_view address);
std::string not_queued_line(std::string_view file_name, std::string_view reason);
std::string not_mailed_line(std::string_view file_name, std::string_view reason);

// A text from outside the form (a path, an address, a system message) made
// fit for the screen: anything but printable ASCII becomes "?".
std::string screen_safe(std::string_view text);

}  // namespace fernapp
