#include "form/review_screen.hpp"

#include "form/identification_screen.hpp"
#include "session/program.hpp"

namespace fernapp {

namespace {

void draw_review_screen(Program& p) {
    Console& c = p.console;
    const ApplicationRecord& r = p.record;
    c.clear_screen();
    c.locate(1, 1);
    c.set_colours(9, 0);
    c.write("               ");
    c.write(r.network_name);
    c.write_line(", An Application Program");
    c.write_line("");
    c.write_line("");
    c.write_line("");
    c.write_line("1) BBS Name         ");
    c.write_line("2) City Located at  ");
    c.write_line("3) State (Prov or Country)");
    c.write_line("4) Sysop First Name ");
    c.write_line("   Sysop Last Name  ");
    c.write_line("5) BBS Phone Number ");
    c.write_line("6) Maximum BPS Rate ");
    c.set_colours(14, 0);
    const std::string* values[] = {&r.board_name, &r.city,  &r.state,  &r.sysop_first,
                                   &r.sysop_last, &r.phone, &r.max_bps};
    int row = 5;
    for (const std::string* value : values) {
        c.locate(row++, 30);
        c.write_line(*value);
    }
    c.write_line("");
    c.set_colours(11, 0);
    c.write_line("Non US and Canadian Numbers may edit the text file created");
    c.write_line("to correct the Phone number after completing the application");
    c.write_line("if your phone number differs from the above required format.");
    c.write_line("");
    c.write_line("Enter 1-6 to correct, or 7 to continue ");
}

}  // namespace

void review_identification(Program& p) {
    // The corrections by number; the choice is compared exactly, without rounding.
    using Question = void (*)(Program&);
    static constexpr Question corrections[] = {ask_board_name, ask_city,  ask_state,
                                               ask_sysop_name, ask_phone, ask_max_bps};
    for (;;) {
        draw_review_screen(p);
        p.record.review_choice = p.console.read_number_item("");
        for (int choice = 1; choice <= 6; ++choice)
            if (p.record.review_choice == static_cast<float>(choice)) corrections[choice - 1](p);
        if (p.record.review_choice == 7.0f) return;
    }
}

}  // namespace fernapp
