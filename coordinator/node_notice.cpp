#include "coordinator/node_notice.hpp"

#include "delivery/delivery_plan.hpp"

namespace fernapp {

std::string notice_subject(const NodeNotice& notice) {
    return "Your " + notice.network_name + " node number";
}

std::string notice_text(const NodeNotice& n, std::string_view line_end, bool with_password) {
    const std::string address = to_string(n.address);
    const std::string coordinator = to_string(n.coordinator);
    const bool own = n.route == PasswordRoute::packet_password;
    const std::string password_line =
        own ? "Your session password is the areamgr/packet password of your application."
        : with_password ? "Your session password is " + n.password + "."
        : n.route == PasswordRoute::mail
            ? "Your session password was sent by e-mail to the address in your application."
            : "Your session password comes from the coordinator, who passes it on to you.";
    const std::string shown_password =
        with_password && !own ? n.password : "<your session password>";
    const std::string lines[] = {
        "Hello " + n.sysop_name + ",",
        "",
        n.board_name + " is now node " + address + " of " + n.network_name + ".",
        password_line,
        "",
        "Give your mailer the address " + address + " and that password for",
        "the coordinator's node " + coordinator + "; in binkd.cfg, for example:",
        "",
        "  address " + address,
        "  node " + coordinator + " <the coordinator's host> " + shown_password,
    };
    std::string text;
    for (const std::string& line : lines) text.append(line).append(line_end);
    return text;
}

std::string without_control_codes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return out;
}

std::string sysop_name_of(std::string_view sysop_field) {
    std::string name = without_control_codes(sysop_field);
    for (char& c : name)
        if (c == '_') c = ' ';
    return name;
}

std::string application_detail(std::string_view bytes, std::string_view label) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(label)) return std::string(line.substr(label.size()));
        start = end + 1;
    }
    return {};
}

std::string added_line(std::string_view node, std::string_view segment) {
    return "Added node " + screen_safe(node) + " to " + screen_safe(segment) + ".";
}

std::string number_taken_line(std::string_view node, std::string_view other_name,
                              std::string_view segment) {
    return "Node " + screen_safe(node) + " is already " + screen_safe(other_name) +
           ": not added to " + screen_safe(segment);
}

std::string not_added_line(std::string_view node, std::string_view segment,
                           std::string_view reason) {
    return "Node " + screen_safe(node) + " not added to " + screen_safe(segment) + ": " +
           screen_safe(reason);
}

std::string match_line(const SegmentMatch& m) {
    const std::string field = m.field == "phone" ? "Phone " : "Sysop ";
    return field + screen_safe(m.value) + " is already " + screen_safe(m.name) + "'s, node " +
           std::to_string(m.net) + "/" + std::to_string(m.node) + ".";
}

std::string held_line(const FtnAddress& address, std::string_view directory) {
    return "Notice for " + to_string(address) + " held in " + screen_safe(directory) + ".";
}

std::string not_held_line(const FtnAddress& address, std::string_view reason) {
    return "Notice for " + to_string(address) + " not queued: " + screen_safe(reason);
}

std::string notice_mailed_line(std::string_view to) {
    return "Notice mailed to " + screen_safe(to) + ".";
}

std::string notice_not_mailed_line(std::string_view reason) {
    return "Notice not mailed: " + screen_safe(reason);
}

std::string node_line_added_line(const FtnAddress& address, std::string_view file) {
    return "Added node " + to_string(address) + " to " + screen_safe(file) + ".";
}

std::string node_line_refused_line(const FtnAddress& address, std::string_view file,
                                   std::string_view reason) {
    return "Node " + to_string(address) + " not added to " + screen_safe(file) + ": " +
           screen_safe(reason);
}

std::string already_listed_line(const FtnAddress& address, std::string_view file,
                                std::string_view listed) {
    return "Node " + to_string(address) + " is already listed in " + screen_safe(file) + " (" +
           screen_safe(listed) + "): nothing changed";
}

std::string password_not_sent_line(const FtnAddress& address) {
    return "No e-mail took the session password of " + to_string(address) +
           ": pass it on yourself.";
}

}  // namespace fernapp
