// What the settings ask to be done with the written application file, checked
// before anything is touched, and the line that tells the sysop how each
// delivery went. No input or output here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "delivery/binkd_config.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/flow_file.hpp"
#include "delivery/ftn_address.hpp"
#include "session/settings.hpp"

namespace fernapp {

// The exit status of a run in which a delivery failed.
constexpr int delivery_failed_exit_status = 3;

// Whether the settings ask for any delivery at all.
bool wants_file_attach(const Settings& settings);
bool wants_mail(const Settings& settings);

struct FileAttachPlan {
    FtnAddress node;             // where the file goes
    FlowFileLocation where;      // that node's flow file in the outbound
    std::string base;            // the outbound's base directory
    std::string copy_directory;  // base/fernapp: the copies that the mailer sends
};

// The destination node and its flow file, where binkd reads them. With
// binkd's configuration (`config`, which must have FERNAPP_OUTBOUND as the
// base of a domain, and whose zone FERNAPP_OUTBOUND_ZONE must then agree
// with), the queue of the node's zone as binkd_queue finds it; without one,
// FERNAPP_OUTBOUND serving FERNAPP_OUTBOUND_ZONE, or at last the zone of the
// temporary node. Throws DeliveryError naming the setting that is wrong or
// what the configuration lacks.
FileAttachPlan plan_file_attach(const Settings& settings,
                                const std::optional<BinkdConfig>& config = std::nullopt);

// Where `node`'s files lie in the outbound of the settings (binkd's
// configuration read as binkd_config_of reads it), for what else is queued
// there for a node (the coordinator's held netmail). Throws DeliveryError
// naming the setting that is wrong.
FlowFileLocation outbound_location(const Settings& settings, const FtnAddress& node);

// Checks the mail settings: sendmail must be an absolute path (never looked
// up in the applicant's directory) and the coordinator's address an address.
// Throws DeliveryError naming the setting that is wrong.
void check_mail_settings(const Settings& settings);

// The lines below the completion screen. `file_name` is the one the
// screens show. In the hosted mode (`hosted`) they name no path of the
// server's: the outbound's directory is left out, and a reason is given
// without the paths it names.
std::string queued_line(std::string_view file_name, const FileAttachPlan& plan,
                        bool hosted = false);
std::string mailed_line(std::string_view file_name, std::string_view address);
std::string not_queued_line(std::string_view file_name, std::string_view reason);
std::string not_mailed_line(std::string_view file_name, std::string_view reason);
std::string not_queued_line(std::string_view file_name, const DeliveryError& error, bool hosted);
std::string not_mailed_line(std::string_view file_name, const DeliveryError& error, bool hosted);

// A text from outside the form (a path, an address, a system message) made
// fit for the screen: anything but printable ASCII becomes "?".
std::string screen_safe(std::string_view text);

}  // namespace fernapp
