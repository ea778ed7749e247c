#include "form/identification_screen.hpp"

#include "pruner/pruner_dialogue.hpp"
#include "session/program.hpp"

namespace fernapp {

void show_identification_screen(Program& p) {
    Console& c = p.console;
    c.locate(1, 1);
    c.set_colours(14, 0);
    c.write("              ");
    c.write(p.record.network_name);
    c.write_line(",  An Application Program");
    c.set_colours(11, 0);
    c.write_line("Written By Tamsel");
    c.set_colours(9, 0);
    c.write_line("");
    c.write_line("");
    c.write_line("BBS Name         ");
    c.write_line("City Located at  ");
    c.write_line("State (Prov or Country)");
    c.write_line("Sysop First Name ");
    c.write_line("Sysop last Name  ");
    c.write_line("BBS Phone Number ");
    c.write_line("Maximum BPS Rate ");
    c.set_colours(11, 0);
    ask_board_name(p);
    ask_city(p);
    ask_state(p);
    ask_sysop_name(p);
    ask_phone(p);
    ask_max_bps(p);
}

void ask_board_name(Program& p) {
    p.console.locate(5, 30);
    p.record.board_name = p.console.read_line("");
    if (p.settings.pruner_reachable &&
        (p.record.board_name == "prune" || p.record.board_name == "PRUNE"))
        run_pruner(p);
}

void ask_city(Program& p) {
    p.console.locate(6, 30);
    p.record.city = p.console.read_line("");
}

void ask_state(Program& p) {
    p.console.locate(7, 30);
    p.record.state = p.console.read_line("");
    p.console.locate(15, 1);
    p.console.write_line(p.record.blank_line);
}

void ask_sysop_name(Program& p) {
    p.console.locate(8, 30);
    p.record.sysop_first = p.console.read_line("");
    p.console.locate(9, 30);
    p.record.sysop_last = p.console.read_line("");
}

void ask_phone(Program& p) {
    // A refused number is asked again in a loop, as often as it takes.
    do {
        p.console.locate(10, 30);
        p.record.phone = p.console.read_line("");
    } while (!check_phone(p));
    p.console.locate(15, 1);
    p.console.write_line(p.record.blank_line);
    p.console.locate(10, 29);
}

bool check_phone(Program& p) {
    if (p.record.phone.size() >= min_phone_length) return true;
    Console& c = p.console;
    c.sound_tone(400, 50);
    c.locate(20, 1);
    c.write_line("Please enter phone number '1-xxx-xxx-xxxx'");
    c.write_line("If a non-US number, enter a number format to satisfy the program.");
    c.write_line("Instructions will follow later.");
    return false;
}

void ask_max_bps(Program& p) {
    p.console.locate(11, 30);
    p.record.max_bps = p.console.read_line("");
}

}  // namespace fernapp
