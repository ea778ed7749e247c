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
int base_zone(const Settings& s) {
    if (s.outbound_zone.empty()) return node_setting("FERNAPP_TEMP_NODE", s.temp_node).zone;
    if (const auto zone = parse_zone(s.outbound_zone)) return *zone;
    throw DeliveryError{"FERNAPP_OUTBOUND_ZONE: not a zone number from 1 to " +
                        std::to_string(max_zone)};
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

FileAttachPlan plan_file_attach(const Settings& settings, std::string_view path) {
    FileAttachPlan plan;
    plan.node = destination(settings);
    const int zone = base_zone(settings);
    plan.base = settings.outbound;
    plan.where = flow_file_location(plan.base, zone, plan.node);
    if (!fits_on_flow_line(path))
        throw DeliveryError{std::string(path) + ": cannot stand on a line of a flow file"};
    return plan;
}

void check_mail_settings(const Settings& settings) {
    if (settings.sendmail.front() != '/')
        throw DeliveryError{"FERNAPP_SENDMAIL: not an absolute path"};
    if (!looks_like_mail_address(settings.coordinator_email))
        throw DeliveryError{"FERNAPP_COORDINATOR_EMAIL: not an e-mail address"};
}

std::string absolute_path(std::string_view cwd, std::string_view path) {
    std::string out = path.empty() || path.front() != '/' ? std::string(cwd) : "";
    while (!out.empty() && out.back() == '/') out.pop_back();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.append("/").append(part);
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

std::string queued_line(std::string_view file_name, const FileAttachPlan& plan) {
    return std::string(file_name) + " queued for " + to_string(plan.node) + " in " +
           screen_safe(plan.where.directory) + ".";
}

std::string queued_line(std::string_view file_name, const FtnAddress& node) {
    return std::string(file_name) + " queued for " + to_string(node) + ".";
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

std::string screen_safe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return out;
}

}  // namespace fernapp
