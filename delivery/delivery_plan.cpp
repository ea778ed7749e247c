#include "delivery/delivery_plan.hpp"

#include "delivery/delivery_error.hpp"
#include "delivery/mail_message.hpp"

namespace fernapp {

namespace {

FtnAddress node_setting(const char* name, const std::string& value) {
    if (const auto address = parse_ftn_address(value)) return *address;
    throw DeliveryError{std::string(name) + ": not a zone:net/node[.point] address"};
}

// The zone that the outbound's base directory serves.
int base_zone(const Settings& s, const std::optional<ConfiguredZone>& configured) {
    std::optional<int> set;
    if (!s.outbound_zone.empty()) {
        set = parse_zone(s.outbound_zone);
        if (!set)
            throw DeliveryError{"FERNAPP_OUTBOUND_ZONE: not a zone number from 1 to " +
                                std::to_string(max_zone)};
    }
    if (configured) {
        if (set && *set != configured->zone) {
            const std::string disagreement =
                "FERNAPP_OUTBOUND_ZONE " + std::to_string(*set) + " disagrees with zone " +
                std::to_string(configured->zone) + " of binkd's domain " + configured->domain;
            throw DeliveryError{disagreement + " in " + configured->config_path, disagreement};
        }
        return configured->zone;
    }
    if (set) return *set;
    return node_setting("FERNAPP_TEMP_NODE", s.temp_node).zone;
}

// The node that the settings send the file to.
FtnAddress destination(const Settings& s) {
    if (s.send_to.empty() || s.send_to == "rc") return node_setting("FERNAPP_RC_NODE", s.rc_node);
    if (s.send_to == "forward") return node_setting("FERNAPP_FORWARD_NODE", s.forward_node);
    throw DeliveryError{"FERNAPP_SEND_TO: neither rc nor forward"};
}

}  // namespace

bool wants_file_attach(const Settings& settings) {
    return !settings.outbound.empty();
}

bool wants_mail(const Settings& settings) {
    return !settings.sendmail.empty();
}

FileAttachPlan plan_file_attach(const Settings& settings,
                                const std::optional<ConfiguredZone>& configured) {
    FileAttachPlan plan;
    plan.node = destination(settings);
    const int zone = base_zone(settings, configured);
    if (!has_outbound_directory(zone, plan.node.zone))
        throw DeliveryError{"zone " + std::to_string(plan.node.zone) +
                            " has no outbound directory name"};
    // The flow file lists the copy by its absolute path.
    if (!fits_on_flow_line(settings.outbound))
        throw DeliveryError{"FERNAPP_OUTBOUND: not an absolute path"};
    plan.base = settings.outbound;
    while (plan.base.size() > 1 && plan.base.back() == '/') plan.base.pop_back();
    plan.where = flow_file_location(plan.base, zone, plan.node);
    plan.copy_directory = plan.base + (plan.base == "/" ? "" : "/") + "fernapp";
    return plan;
}

FlowFileLocation outbound_location(const Settings& settings, const FtnAddress& node) {
    const int zone = base_zone(settings, configured_zone(settings.binkd_config, settings.outbound));
    if (!has_outbound_directory(zone, node.zone))
        throw DeliveryError{"zone " + std::to_string(node.zone) +
                            " has no outbound directory name"};
    return flow_file_location(settings.outbound, zone, node);
}

void check_mail_settings(const Settings& settings) {
    if (settings.sendmail.front() != '/')
        throw DeliveryError{"FERNAPP_SENDMAIL: not an absolute path"};
    if (!looks_like_mail_address(settings.coordinator_email))
        throw DeliveryError{"FERNAPP_COORDINATOR_EMAIL: not an e-mail address"};
}

std::string queued_line(std::string_view file_name, const FileAttachPlan& plan, bool hosted) {
    std::string line = std::string(file_name) + " queued for " + to_string(plan.node);
    if (!hosted) line += " in " + screen_safe(plan.where.directory);
    return line + ".";
}

std::string mailed_line(std::string_view file_name, std::string_view address) {
    return std::string(file_name) + " mailed to " + screen_safe(address) + ".";
}

std::string not_queued_line(std::string_view file_name, std::string_view reason) {
    return std::string(file_name) + " not queued: " + screen_safe(reason);
}

std::string not_mailed_line(std::string_view file_name, std::string_view reason) {
    return std::string(file_name) + " not mailed: " + screen_safe(reason);
}

namespace {

const std::string& shown_reason(const DeliveryError& error, bool hosted) {
    return hosted && !error.reason_without_paths.empty() ? error.reason_without_paths
                                                         : error.reason;
}

}  // namespace

std::string not_queued_line(std::string_view file_name, const DeliveryError& error, bool hosted) {
    return not_queued_line(file_name, shown_reason(error, hosted));
}

std::string not_mailed_line(std::string_view file_name, const DeliveryError& error, bool hosted) {
    return not_mailed_line(file_name, shown_reason(error, hosted));
}

std::string screen_safe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return out;
}

}  // namespace fernapp
