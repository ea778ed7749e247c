#include "coordinator/node_announcement.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "coordinator/binkd_node_lines.hpp"
#include "coordinator/held_netmail.hpp"
#include "coordinator/node_notice.hpp"
#include "coordinator/nodelist_entry.hpp"
#include "coordinator/nodelist_segment.hpp"
#include "coordinator/segment_file.hpp"
#include "coordinator/session_password.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/mail_message.hpp"
#include "delivery/sendmail.hpp"

#ifndef FERNAPP_VERSION
#error "FERNAPP_VERSION is set by the build"
#endif

namespace fernapp {

namespace {

constexpr std::string_view email_label = "Email addr   : ";
constexpr std::string_view packet_password_label = "Areamgr PW   : ";
constexpr std::string_view url_label = "BBS Url addr : ";
constexpr std::string_view program_id = "fernapp " FERNAPP_VERSION;

// The local time's offset from UTC at `when`.
std::chrono::seconds utc_offset_at(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    if (!::localtime_r(&t, &parts)) return std::chrono::seconds(0);
    return std::chrono::seconds(parts.tm_gmtoff);
}

// One run of the steps for one node file.
class Announcement {
  public:
    Announcement(Program& p, const WrittenFile& node_file, const ApplicationDetails& details)
        : p_(p),
          settings_(p.settings),
          entry_(node_file.bytes),
          node_file_(node_file),
          details_(details) {
        while (!entry_.empty() && (entry_.back() == '\n' || entry_.back() == '\r'))
            entry_.pop_back();
        fields_ = nodelist_fields(entry_);
    }

    bool run() {
        const bool netmail = wants_file_attach(settings_);
        const bool mail = wants_mail(settings_);
        const bool node_lines = !settings_.binkd_nodes.empty();
        // The node lines need the password before anything is written; the
        // notices alone come after the segment, as a step of their own.
        std::optional<NodeNotice> notice;
        if (node_lines) {
            notice = make_notice();
            if (!notice) return false;
        }
        if (!write_files(notice ? &*notice : nullptr)) return false;
        if (!notice && (netmail || mail)) {
            notice = make_notice();
            if (!notice) return false;
        }
        if (!notice) return ok_;
        // The e-mail first, so that the netmail says truly whether it took the password.
        const bool mailed = mail && mail_notice(*notice);
        if (notice->route == PasswordRoute::mail && !mailed)
            notice->route = PasswordRoute::coordinator;
        const bool held = netmail && hold(*notice);
        const std::string line = binkd_node_line(notice->address, host_, notice->password);
        if (!node_lines) {
            // The coordinator's binkd learns the node from the line shown.
            if (held || mailed) show(line);
        } else if (notice->route != PasswordRoute::packet_password && !mailed) {
            show(password_not_sent_line(notice->address));
            show(line);
        }
        return ok_;
    }

  private:
    void show(const std::string& line) {
        p_.console.write_line(line);
        FrontEnd& front_end = p_.console.front_end();
        if (front_end.is_console()) front_end.present(p_.console.screen());
    }
    bool refuse(const std::string& line) {
        show(line);
        ok_ = false;
        return false;
    }
    std::string_view field(std::size_t i) const {
        return i < fields_.size() ? fields_[i] : std::string_view();
    }
    std::string_view node_text() const { return field(1); }
    std::string detail(std::string_view label) const {
        return application_detail(details_.bytes, label);
    }

    // The net the new node joins: the temporary node's.
    std::optional<FtnAddress> net_address() {
        const auto temp = parse_ftn_address(settings_.temp_node);
        if (!temp) {
            refuse("FERNAPP_TEMP_NODE: not a zone:net/node[.point] address");
            return std::nullopt;
        }
        return temp;
    }

    // The address, the coordinator's node and the session password: the
    // applicant's own packet password where it can be one, else a random
    // one that only the e-mail carries.
    std::optional<NodeNotice> make_notice() {
        const auto temp = net_address();
        if (!temp) return std::nullopt;
        NodeNotice notice;
        const auto number = nodelist_number(node_text());
        const auto coordinator = parse_ftn_address(settings_.rc_node);
        try {
            if (!number || *number == 0)
                throw DeliveryError{"node number " + std::string(node_text()) +
                                    " is not a number from 1 to " +
                                    std::to_string(max_nodelist_number)};
            if (!coordinator)
                throw DeliveryError{"FERNAPP_RC_NODE: not a zone:net/node[.point] address"};
            if (auto own = usable_session_password(detail(packet_password_label))) {
                notice.password = *own;
                notice.route = PasswordRoute::packet_password;
            } else {
                notice.password = session_password();
                const bool mailable = wants_mail(settings_) && details_.error.empty() &&
                                      looks_like_mail_address(detail(email_label));
                notice.route = mailable ? PasswordRoute::mail : PasswordRoute::coordinator;
            }
        } catch (const DeliveryError& error) {
            refuse(not_held_line(FtnAddress{temp->zone, temp->net, number.value_or(0), 0},
                                 error.reason));
            return std::nullopt;
        }
        notice.network_name = p_.record.network_name;
        notice.board_name = without_control_codes(field(2));
        notice.sysop_name = sysop_name_of(field(4));
        notice.address = FtnAddress{temp->zone, temp->net, *number, 0};
        notice.coordinator = *coordinator;
        host_ = binkd_host_of(fields_, detail(url_label));
        return notice;
    }

    // The segment and binkd's node lines, both checked under their locks
    // before either is replaced, so that a refusal of one leaves both as
    // they were.
    bool write_files(const NodeNotice* notice) {
        std::optional<LockedFile> segment;
        std::optional<LockedFile> node_lines;
        SegmentInsertion insertion;
        NodeLineAddition addition;
        TimeSource& time = p_.console.front_end().time();
        if (!settings_.segment.empty()) {
            const auto temp = net_address();
            if (!temp) return false;
            const std::string& path = settings_.segment;
            try {
                std::optional<int> hub;
                if (!settings_.hub.empty()) {
                    hub = nodelist_number(settings_.hub);
                    if (!hub || *hub == 0) throw DeliveryError{"FERNAPP_HUB: not a node number"};
                }
                segment.emplace(path, "FERNAPP_SEGMENT", time);
                insertion =
                    insert_segment_entry(segment->bytes(), temp->zone, temp->net, entry_, hub);
            } catch (const DeliveryError& error) {
                return refuse(not_added_line(node_text(), path, error.reason));
            }
            for (const SegmentMatch& match : insertion.matches) show(match_line(match));
            switch (insertion.outcome) {
                case SegmentInsertion::Outcome::number_taken:
                    return refuse(number_taken_line(node_text(), insertion.reason, path));
                case SegmentInsertion::Outcome::refused:
                    return refuse(not_added_line(node_text(), path, insertion.reason));
                case SegmentInsertion::Outcome::added:
                    break;
            }
        }
        if (notice && !settings_.binkd_nodes.empty()) {
            const std::string& path = settings_.binkd_nodes;
            try {
                node_lines.emplace(path, "FERNAPP_BINKD_NODES", time);
            } catch (const DeliveryError& error) {
                return refuse(node_line_refused_line(notice->address, path, error.reason));
            }
            addition =
                add_binkd_node_line(node_lines->bytes(), notice->address,
                                    binkd_node_line(notice->address, host_, notice->password));
            if (!addition.added)
                return refuse(already_listed_line(notice->address, path, addition.listed));
            try {
                node_lines->replace_for_group(addition.bytes);
            } catch (const DeliveryError& error) {
                return refuse(node_line_refused_line(notice->address, path, error.reason));
            }
        }
        if (segment) {
            try {
                segment->replace(insertion.bytes);
            } catch (const DeliveryError& error) {
                if (node_lines) {
                    // The node is not in the segment: binkd is not told of it either.
                    try {
                        node_lines->replace_for_group(node_lines->bytes());
                    } catch (const DeliveryError&) {
                    }
                }
                return refuse(not_added_line(node_text(), settings_.segment, error.reason));
            }
            show(added_line(node_text(), settings_.segment));
        }
        if (node_lines) show(node_line_added_line(notice->address, settings_.binkd_nodes));
        return true;
    }

    // The netmail, held for the new node's own address: it holds no
    // password, so a caller who collects it learns nothing to pass as the node.
    bool hold(const NodeNotice& notice) {
        try {
            Netmail mail;
            mail.from_node = notice.coordinator;
            mail.to_node = notice.address;
            mail.from_name = notice.network_name + " coordinator";
            mail.to_name = notice.sysop_name;
            mail.subject = notice_subject(notice);
            mail.text = notice_text(notice, "\r", false);
            mail.msgid_serial = random_serial();
            mail.program = std::string(program_id);
            mail.written = std::chrono::system_clock::now();
            mail.utc_offset = utc_offset_at(mail.written);
            const std::string directory =
                hold_netmail(settings_, mail, p_.console.front_end().time());
            show(held_line(notice.address, directory));
            return true;
        } catch (const DeliveryError& error) {
            refuse(not_held_line(notice.address, error.reason));
            return false;
        }
    }

    bool mail_notice(const NodeNotice& notice) {
        if (!details_.error.empty()) {
            refuse(notice_not_mailed_line(p_.record.file_name +
                                          " could not be read: " + details_.error));
            return false;
        }
        const std::string to = detail(email_label);
        if (!looks_like_mail_address(to)) {
            show(notice_not_mailed_line("the application gives no plain e-mail address"));
            return false;
        }
        try {
            check_mail_settings(settings_);
            MailFields fields;
            fields.to = to;
            fields.subject = dos_text_as_utf8(notice_subject(notice));
            // Line by line: the DOS glyphs stand for control codes, line ends too.
            const std::string text = notice_text(notice, "\r", true);
            for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
                end = std::min(text.find('\r', start), text.size());
                fields.body += dos_text_as_utf8(text.substr(start, end - start)) + "\n";
            }
            // The new node's entry goes with it.
            fields.attachment_name = node_file_.dos_name;
            send_with_sendmail(settings_.sendmail, mime_message(fields, node_file_.bytes,
                                                                std::chrono::system_clock::now()));
            show(notice_mailed_line(to));
            return true;
        } catch (const DeliveryError& error) {
            refuse(notice_not_mailed_line(error.reason));
            return false;
        }
    }

    Program& p_;
    const Settings& settings_;
    std::string entry_;
    std::vector<std::string_view> fields_;
    const WrittenFile& node_file_;
    const ApplicationDetails& details_;
    std::string host_ = "-";
    bool ok_ = true;
};

}  // namespace

bool announcement_reads_details(const Settings& s) {
    return !s.binkd_nodes.empty() || wants_file_attach(s) || wants_mail(s);
}

bool announce_node(Program& program, const WrittenFile& node_file,
                   const ApplicationDetails& details) {
    const Settings& s = program.settings;
    if (s.segment.empty() && !announcement_reads_details(s)) return true;
    return Announcement(program, node_file, details).run();
}

}  // namespace fernapp
