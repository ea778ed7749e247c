#include "coordinator/node_announcement.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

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
#include "dosfile/input_file.hpp"

namespace fernapp {

namespace {

// The most of an application file read for its details.
constexpr std::size_t max_details = 1 << 16;
constexpr std::string_view email_label = "Email addr   : ";

// One run of the steps for one node file.
class Announcement {
  public:
    Announcement(Program& p, const WrittenFile& node_file)
        : p_(p), settings_(p.settings), entry_(node_file.bytes), node_file_(node_file) {
        while (!entry_.empty() && (entry_.back() == '\n' || entry_.back() == '\r'))
            entry_.pop_back();
        fields_ = nodelist_fields(entry_);
    }

    bool run() {
        if (!settings_.segment.empty() && !add_to_segment()) return false;
        const bool netmail = wants_file_attach(settings_);
        const bool mail = wants_mail(settings_);
        if (!netmail && !mail) return ok_;
        const auto notice = make_notice();
        if (!notice) return false;
        bool sent = false;
        if (netmail) sent = hold(*notice) || sent;
        if (mail) sent = mail_notice(*notice) || sent;
        if (sent) show(binkd_node_line(notice->address, notice->password));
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

    // The net the new node joins: the temporary node's.
    std::optional<FtnAddress> net_address() {
        const auto temp = parse_ftn_address(settings_.temp_node);
        if (!temp) {
            refuse("FERNAPP_TEMP_NODE: not a zone:net/node[.point] address");
            return std::nullopt;
        }
        return temp;
    }

    bool add_to_segment() {
        const auto temp = net_address();
        if (!temp) return false;
        const std::string& segment = settings_.segment;
        try {
            LockedSegment file(segment, p_.console.front_end().time());
            const SegmentInsertion insertion =
                insert_segment_entry(file.bytes(), temp->zone, temp->net, entry_);
            for (const SegmentMatch& match : insertion.matches) show(match_line(match));
            switch (insertion.outcome) {
                case SegmentInsertion::Outcome::number_taken:
                    return refuse(number_taken_line(node_text(), insertion.reason, segment));
                case SegmentInsertion::Outcome::refused:
                    return refuse(not_added_line(node_text(), segment, insertion.reason));
                case SegmentInsertion::Outcome::added:
                    break;
            }
            file.replace(insertion.bytes);
        } catch (const DeliveryError& error) {
            return refuse(not_added_line(node_text(), segment, error.reason));
        }
        show(added_line(node_text(), segment));
        return true;
    }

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
            notice.password = session_password();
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
        return notice;
    }

    bool hold(const NodeNotice& notice) {
        try {
            Netmail mail;
            mail.from_node = notice.coordinator;
            mail.to_node = *parse_ftn_address(settings_.temp_node);
            mail.from_name = notice.network_name + " coordinator";
            mail.to_name = notice.sysop_name;
            mail.subject = notice_subject(notice);
            mail.text = notice_text(notice, "\r");
            mail.msgid_serial = random_serial();
            mail.written = std::chrono::system_clock::now();
            const std::string directory =
                hold_netmail(settings_, mail, p_.console.front_end().time());
            show(held_line(notice.address, mail.to_node, directory));
            return true;
        } catch (const DeliveryError& error) {
            refuse(not_held_line(notice.address, error.reason));
            return false;
        }
    }

    // The application's e-mail address, from its detail lines.
    std::string applicant_address() {
        try {
            InputFile file = InputFile::open(settings_.disk_path(p_.record.file_name));
            std::string bytes;
            for (int c; bytes.size() < max_details && (c = file.get()) != InputFile::end;)
                bytes += static_cast<char>(c);
            return application_detail(bytes, email_label);
        } catch (const Failure&) {
            return {};
        }
    }

    bool mail_notice(const NodeNotice& notice) {
        const std::string to = applicant_address();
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
            const std::string text = notice_text(notice, "\r");
            for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
                end = std::min(text.find('\r', start), text.size());
                fields.body += dos_text_as_utf8(text.substr(start, end - start)) + "\n";
            }
            // The new node's entry goes with it, as the segment has it.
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
    bool ok_ = true;
};

}  // namespace

bool announce_node(Program& program, const WrittenFile& node_file) {
    const Settings& s = program.settings;
    if (s.segment.empty() && !wants_file_attach(s) && !wants_mail(s)) return true;
    return Announcement(program, node_file).run();
}

}  // namespace fernapp
