#include "delivery/delivery_plan.hpp"

#include "delivery/delivery_error.hpp"
#include "delivery/mail_message.hpp"

namespace fernapp {

namespace {

FtnAddress node_setting(const char* name, const std::string& value) {
    if (const auto address = parse_ftn_address(value)) return *address;
    throw DeliveryError{std::string(name) + ": not a zone:net/node[.point] address"};
}

// The zone FERNAPP_OUTBOUND_ZONE names, if it is set.
std::optional<int> zone_setting(const Settings& s) {
    if (s.outbound_zone.empty()) return std::nullopt;
    if (const auto zone = parse_zone(s.outbound_zone)) return zone;
    throw DeliveryError{"FERNAPP_OUTBOUND_ZONE: not a zone number from 1 to " +
                        std::to_string(max_zone)};
}

// The base directory and the zone it serves where binkd reads `node`'s files.
BinkdQueue queue_of(const Settings& s, const std::optional<BinkdConfig>& config,
                    const FtnAddress& node) {
    const std::optional<int> set = zone_setting(s);
    if (!config) {
        const int zone = set ? *set : node_setting("FERNAPP_TEMP_NODE", s.temp_node).zone;
        return BinkdQueue{s.outbound, zone, ""};
    }
    const BinkdDomain* own = domain_of_outbound(*config, s.outbound);
    if (own == nullptr) {
        const std::string missing =
            "FERNAPP_OUTBOUND " + s.outbound + " is the outbound of no domain of binkd's";
        throw DeliveryError{missing + " in " + config->path,
                            "FERNAPP_OUTBOUND is the outbound "
                            "of no domain of binkd's"};
    }
    if (set && *set != own->zone) {
        const std::string disagreement = "FERNAPP_OUTBOUND_ZONE " + std::to_string(*set) +
                                         " disagrees with zone " + std::to_string(own->zone) +
                                         " of binkd's domain " + own->name;
        throw DeliveryError{disagreement + " in " + config->path, disagreement};
    }
    std::string missing;
    std::optional<BinkdQueue> queue = binkd_queue(*config, node.zone, missing);
    if (!queue)
        throw DeliveryError{
            "binkd's queue for zone " + std::to_string(node.zone) + ": " + missing,
            "binkd's configuration has no queue for zone " + std::to_string(node.zone)};
    if (!fits_on_flow_line(queue->base))
        throw DeliveryError{
            "binkd's domain " + queue->domain + ": " + queue->base + " is not an absolute path",
            "binkd's domain " + queue->domain + ": not an absolute path"};
    return *queue;
}

// The node's flow file in its queue, which must have a directory for its zone.
FlowFileLocation location_in(const BinkdQueue& queue, const FtnAddress& node) {
    if (!has_outbound_directory(queue.base_zone, node.zone))
        throw DeliveryError{"zone " + std::to_string(node.zone) +
                            " has no outbound directory name"};
    return flow_file_location(queue.base, queue.base_zone, node);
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
                                const std::optional<BinkdConfig>& config) {
    FileAttachPlan plan;
    plan.node = destination(settings);
    // The flow file lists the copy by its absolute path.
    if (!fits_on_flow_line(settings.outbound))
        throw DeliveryError{"FERNAPP_OUTBOUND: not an absolute path"};
    BinkdQueue queue = queue_of(settings, config, plan.node);
    while (queue.base.size() > 1 && queue.base.back() == '/') queue.base.pop_back();
    plan.where = location_in(queue, plan.node);
    plan.base = queue.base;
    plan.copy_directory = plan.base + (plan.base == "/" ? "" : "/") + "fernapp";
    return plan;
}

FlowFileLocation outbound_location(const Settings& settings, const FtnAddress& node) {
    const auto config = binkd_config_of(settings.binkd_config, settings.outbound);
    return location_in(queue_of(settings, config, node), node);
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
