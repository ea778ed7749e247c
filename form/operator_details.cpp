#include "form/operator_details.hpp"

#include <string_view>

#include "console/console.hpp"
#include "session/application_record.hpp"

namespace fernapp {

namespace {

// What the screens work with: the console and the record.
struct Step {
    Console& console;
    ApplicationRecord& record;
};

struct Question {
    std::string_view text;
    std::string ApplicationRecord::*field;
    int row;
    int answer_row;
    int answer_col;           // 0: the answer follows the question on its row
    std::string_view prompt;  // ":" for the answers read on the row below
    bool masked = false;      // a password: one "*" is echoed per character
};

using R = ApplicationRecord;

const Question board_questions[] = {
    {"What BBS Software do you run", &R::bbs_software, 5, 5, 35, ""},
    {"What mail tosser do you use", &R::mail_tosser, 6, 6, 35, ""},
    {"BBS hours of operation", &R::bbs_hours, 7, 7, 35, ""},
};

const Question personal_questions[] = {
    {"What is your Voice phone number ", &R::voice_phone, 5, 5, 35, ""},
    {"Sex (M/F)", &R::sex, 6, 6, 35, ""},
    {"Birthday  (MM/DD/YY) ", &R::birthday, 7, 7, 35, ""},
    {"FIDO Node number? ", &R::fido_node, 8, 8, 35, ""},
    {"Will you call Long Distance for mail? ", &R::call_ld, 10, 10, 45, ""},
    {"What areamgr/packet password will you use ", &R::areamgr_pw, 11, 11, 45, "", true},
    {"Enter your Transx address if you wish a TRANSX feed ", &R::transx_addr, 12, 13, 5, ":"},
    {"Do you desire an Ftp feed? (y/n) ", &R::desires_ftp, 14, 14, 0, ""},
    {"Enter your Internet Email address ", &R::email_addr, 15, 16, 5, ":"},
    {"Enter your BBS's Homepage url if you have one http://..", &R::bbs_url, 17, 18, 5, ":"},
};

void ask_question(Step& p, const Question& q) {
    Console& c = p.console;
    c.locate(q.row, 1);
    if (q.answer_col == 0) {
        c.write(q.text);
    } else {
        c.write_line(q.text);
        c.locate(q.answer_row, q.answer_col);
    }
    c.set_masked_echo(q.masked);
    p.record.*q.field = c.read_line(q.prompt);
    c.set_masked_echo(false);
}

void draw_heading(Step& p, std::string_view heading) {
    Console& c = p.console;
    c.clear_screen();
    c.locate(1, 1);
    c.set_colours(14, 0);
    c.write(p.record.network_name);
    c.write_line(heading);
}

// The confirmation: true unless the reply is exactly n or N.
bool confirmed(Step& p) {
    p.console.write("Is the above information correct?  (y/n)");
    p.record.answer = p.console.read_text_item("");
    return p.record.answer != "n" && p.record.answer != "N";
}

}  // namespace

void ask_operator_details(Console& console, ApplicationRecord& record) {
    ask_board_details(console, record);
    ask_personal_details(console, record);
}

void ask_board_details(Console& console, ApplicationRecord& record) {
    Step p{console, record};
    do {
        draw_heading(p, ", Application continued.... almost done.....");
        p.console.set_colours(11, 0);
        for (const Question& q : board_questions) ask_question(p, q);
        p.console.write_line("");
        p.console.write_line("");
    } while (!confirmed(p));
}

void ask_personal_details(Console& console, ApplicationRecord& record) {
    Step p{console, record};
    do {
        draw_heading(p, ", Application continued.... really almost done.....");
        p.console.locate(5, 1);
        p.console.set_colours(11, 0);
        for (const Question& q : personal_questions) ask_question(p, q);
        p.console.write_line("");
        p.console.write_line("");
        p.console.set_colours(9, 0);
    } while (!confirmed(p));
}

}  // namespace fernapp
