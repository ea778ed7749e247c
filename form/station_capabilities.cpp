#include "form/station_capabilities.hpp"

#include <cstddef>
#include <initializer_list>
#include <iterator>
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

struct MailerScreen {
    std::string_view title;
    std::initializer_list<std::string_view> body;  // from row 3; "" is an empty line
    std::string_view prompt;
    std::string_view flag;
};

const MailerScreen mailer_screens[] = {
    {"               Mailer Type",
     {"Do you use one of the following Mailers.......", "", "Front Door 1.99b and lower",
      "Front Door 2.01 and higher", "Dutchie 2.9c", "Binkley 21. and higher",
      "D'Bridge 1.2 and lower", "Shotgun (SGmail)", ""},
     "Enter y/n   n for more mailers",
     "XA"},
    {"               More Mailers",
     {"Do you use one of the following Mailers.......", "", "BinkleyTerm 2.0 or Dutchie 2.90b", ""},
     "Enter y/n    n for more mailers",
     "XB"},
    {"               More Mailers",
     {"Do you use OPUS 1.1", "", ""},
     "Enter y/n    n for more mailers",
     "XC"},
    {"               More Mailers",
     {"Do you use SeaDog", "", ""},
     "Enter y/n    n for more mailers",
     "XP"},
    {"               More Mailers",
     {"Do you use OPUS 1.03", "", ""},
     "Enter y/n    n for more mailers",
     "XR"},
    {"               More Mailers",
     {"Do you use FIDO 12N or higher or TABBY", "", ""},
     "Enter y/n    n for more mailers",
     "XW"},
    {"               More Mailers",
     {"Do you use ", "", "D'Bridge 1.30", "FrontDoor 1.99c-2.00", "InterMail 2.01 and higher", ""},
     "Enter y/n    n for mailer not listed",
     "XX"},
};

// After an answer that is not no the next screen follows; after a no the
// screen `next_after_no` does (the end of the table: none).
struct ProtocolScreen {
    std::string_view question;
    std::string ApplicationRecord::*field;
    std::string_view value;
    std::size_t next_after_no;
};

const ProtocolScreen protocol_screens[] = {
    {"Do you have.... V.32", &ApplicationRecord::flag_v32, "V32", 6},
    {"Do you have.... V.32b", &ApplicationRecord::flag_v32b, "V32b", 6},
    {"Do you have.... V.42", &ApplicationRecord::flag_v42, "V42", 6},
    {"Do you have.... V.42b", &ApplicationRecord::flag_v42b, "V42b", 6},
    {"Do you have.... V.FC", &ApplicationRecord::flag_vfc, "VFC", 6},
    {"Do you have.... V.34", &ApplicationRecord::flag_v34, "V34", 6},
    {"Do you have.... MNP5", &ApplicationRecord::flag_mnp, "MNP", 7},
};

constexpr std::string_view protocol_title = "                  CCITT protocols";

void draw_screen(Step& p, std::string_view title, std::initializer_list<std::string_view> body) {
    Console& c = p.console;
    c.clear_screen();
    c.locate(1, 1);
    c.set_colours(9, 0);
    c.write_line(title);
    c.set_colours(11, 0);
    c.write_line("");
    for (std::string_view line : body) c.write_line(line);
}

// Writes the prompt and reads one text item into `answer`, on the same row.
void read_answer(Step& p, std::string_view prompt) {
    p.console.write(prompt);
    p.record.answer = p.console.read_text_item("");
}

bool answered_yes(const Step& p) {
    return p.record.answer == "y" || p.record.answer == "Y";
}
bool answered_no(const Step& p) {
    return p.record.answer == "n" || p.record.answer == "N";
}

}  // namespace

void ask_station_capabilities(Console& console, ApplicationRecord& record) {
    ask_node_status(console, record);
    ask_mailer_type(console, record);
    ask_modem_protocols(console, record);
}

void ask_node_status(Console& console, ApplicationRecord& record) {
    Step p{console, record};
    draw_screen(p, "                  Node Status", {});
    read_answer(p, "Is your system Continuous Mail (y/n) ");
    if (answered_yes(p)) p.record.flag_cm = "CM";
    read_answer(p, "Is your system Mail only (y/n)");
    if (answered_yes(p)) p.record.flag_mo = "MO";
}

void ask_mailer_type(Console& console, ApplicationRecord& record) {
    Step p{console, record};
    for (const MailerScreen& screen : mailer_screens) {
        draw_screen(p, screen.title, screen.body);
        read_answer(p, screen.prompt);
        if (answered_yes(p)) {
            p.record.mailer_flag = screen.flag;
            return;
        }
    }
    p.record.mailer_flag = "??";
}

void ask_modem_protocols(Console& console, ApplicationRecord& record) {
    Step p{console, record};
    // The CCITT screens run until the first no; the MNP5 screen always follows.
    std::size_t i = 0;
    while (i < std::size(protocol_screens)) {
        const ProtocolScreen& screen = protocol_screens[i];
        draw_screen(p, protocol_title, {screen.question, ""});
        read_answer(p, "Enter y/n   ");
        if (answered_no(p)) {
            i = screen.next_after_no;
        } else {
            p.record.*screen.field = screen.value;
            ++i;
        }
    }
}

}  // namespace fernapp
