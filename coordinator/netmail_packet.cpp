#include "coordinator/netmail_packet.hpp"

#include <cstdio>
#include <ctime>

namespace fernapp {

namespace {

// Product code 0xFE: a program without a code of its own from the FTSC.
constexpr std::uint8_t product_code = 0xfe;
constexpr std::uint16_t capability_type_2_plus = 0x0001;
constexpr std::uint16_t private_attribute = 0x0001;
constexpr std::size_t max_name = 35;
constexpr std::size_t max_subject = 71;

void put_word(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// The broken-down local time: the instant moved by its offset, read as UTC.
std::tm local(std::chrono::system_clock::time_point when, std::chrono::seconds utc_offset) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when + utc_offset);
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    return parts;
}

// A text as a NUL-ended string field of at most `max` characters; NULs in
// it would end it early, so they go.
void put_string(std::string& out, std::string_view text, std::size_t max) {
    std::string field;
    for (char c : text)
        if (c != '\0' && field.size() < max) field += c;
    out += field;
    out += '\0';
}

// "DD Mon YY  HH:MM:SS", the date of FTS-0001.
std::string fts_date(std::chrono::system_clock::time_point when, std::chrono::seconds utc_offset) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = local(when, utc_offset);
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday,
                  months[t.tm_mon % 12], t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string node_text(const FtnAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

std::string kludges(const Netmail& mail) {
    std::string out;
    out += "\x01INTL " + node_text(mail.to_node) + " " + node_text(mail.from_node) + "\r";
    if (mail.from_node.point != 0)
        out +=
            "\x01"
            "FMPT " +
            std::to_string(mail.from_node.point) + "\r";
    if (mail.to_node.point != 0) out += "\x01TOPT " + std::to_string(mail.to_node.point) + "\r";
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(mail.msgid_serial));
    out += "\x01MSGID: " + to_string(mail.from_node) + " " + serial + "\r";
    if (!mail.program.empty()) out += "\x01PID: " + mail.program + "\r";
    out += "\x01TZUTC: " + tzutc_text(mail.utc_offset) + "\r";
    return out;
}

// The offset of the zero word that ends the packet, found by walking its
// messages; nothing when the bytes are not a Type 2 packet that ends there.
std::optional<std::size_t> packet_end_offset(std::string_view p) {
    if (p.size() < packet_header_size + packet_end.size() || p[0x12] != 2 || p[0x13] != 0)
        return std::nullopt;
    std::size_t at = packet_header_size;
    // A NUL-ended string from `at`, of at most `max` bytes with its NUL.
    auto skip_string = [&](std::size_t max) {
        const std::size_t nul = p.find('\0', at);
        if (nul == std::string_view::npos || nul - at >= max) return false;
        at = nul + 1;
        return true;
    };
    for (;;) {
        if (at + 2 > p.size()) return std::nullopt;
        if (p[at] == 0 && p[at + 1] == 0) break;
        if (p[at] != 2 || p[at + 1] != 0 || at + 14 > p.size()) return std::nullopt;
        at += 14;
        if (!skip_string(20) || !skip_string(36) || !skip_string(36) || !skip_string(72) ||
            !skip_string(p.size()))
            return std::nullopt;
    }
    if (at + packet_end.size() != p.size()) return std::nullopt;
    return at;
}

}  // namespace

std::string tzutc_text(std::chrono::seconds utc_offset) {
    const long minutes = static_cast<long>(utc_offset.count()) / 60;
    const long whole = minutes < 0 ? -minutes : minutes;
    char text[8];
    std::snprintf(text, sizeof text, "%s%02ld%02ld", minutes < 0 ? "-" : "", (whole / 60) % 100,
                  whole % 60);
    return text;
}

std::string packet_header(const FtnAddress& from, const FtnAddress& to,
                          std::chrono::system_clock::time_point written,
                          std::chrono::seconds utc_offset) {
    const std::tm t = local(written, utc_offset);
    std::string out;
    // A point sends with net 0xFFFF and its real net in auxNet (FSC-0048).
    const bool from_point = from.point != 0;
    put_word(out, static_cast<unsigned>(from.node));
    put_word(out, static_cast<unsigned>(to.node));
    put_word(out, static_cast<unsigned>(t.tm_year + 1900));
    put_word(out, static_cast<unsigned>(t.tm_mon));  // 0 to 11
    put_word(out, static_cast<unsigned>(t.tm_mday));
    put_word(out, static_cast<unsigned>(t.tm_hour));
    put_word(out, static_cast<unsigned>(t.tm_min));
    put_word(out, static_cast<unsigned>(t.tm_sec));
    put_word(out, 0);  // baud
    put_word(out, 2);  // packet type
    put_word(out, from_point ? 0xffffu : static_cast<unsigned>(from.net));
    put_word(out, static_cast<unsigned>(to.net));
    out += static_cast<char>(product_code);
    out += '\0';                                      // major revision
    out.append(8, '\0');                              // password: none
    put_word(out, static_cast<unsigned>(from.zone));  // the zones as FTS-0001 places them
    put_word(out, static_cast<unsigned>(to.zone));
    put_word(out, from_point ? static_cast<unsigned>(from.net) : 0u);  // auxNet
    // The capability word, and its copy with the bytes swapped.
    put_word(out, ((capability_type_2_plus & 0xff) << 8) | (capability_type_2_plus >> 8));
    out += '\0';  // product code, high byte
    out += '\0';  // minor revision
    put_word(out, capability_type_2_plus);
    put_word(out, static_cast<unsigned>(from.zone));
    put_word(out, static_cast<unsigned>(to.zone));
    put_word(out, static_cast<unsigned>(from.point));
    put_word(out, static_cast<unsigned>(to.point));
    out.append(4, '\0');  // product data
    return out;
}

std::string packed_message(const Netmail& mail) {
    std::string out;
    put_word(out, 2);  // message type
    put_word(out, static_cast<unsigned>(mail.from_node.node));
    put_word(out, static_cast<unsigned>(mail.to_node.node));
    put_word(out, static_cast<unsigned>(mail.from_node.net));
    put_word(out, static_cast<unsigned>(mail.to_node.net));
    put_word(out, private_attribute);
    put_word(out, 0);  // cost
    put_string(out, fts_date(mail.written, mail.utc_offset), 19);
    put_string(out, mail.to_name, max_name);
    put_string(out, mail.from_name, max_name);
    put_string(out, mail.subject, max_subject);
    std::string text = kludges(mail);
    for (char c : mail.text)
        if (c != '\0') text += c;
    out += text;
    out += '\0';
    return out;
}

std::optional<std::string> packet_with_message(std::string_view existing, const Netmail& mail) {
    if (existing.empty())
        return packet_header(mail.from_node, mail.to_node, mail.written, mail.utc_offset) +
               packed_message(mail) + std::string(packet_end);
    const auto end = packet_end_offset(existing);
    if (!end) return std::nullopt;
    std::string out(existing.substr(0, *end));
    out += packed_message(mail);
    out += packet_end;
    return out;
}

}  // namespace fernapp
