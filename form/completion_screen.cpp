#include "form/completion_screen.hpp"

namespace fernapp {

void show_completion_screen(Console& c, const Settings& s, const WrittenFile& file) {
    c.clear_screen();
    c.locate(5, 30);
    c.write(file.dos_name);
    c.write_line(" completed!");
    c.line_end();
    c.write_line("If you have a non-North American phone number format, edit this file");
    c.write(file.dos_name);
    c.write_line(" with a text editor and correct the phone number to match your");
    c.write_line("country's format and save.");
    c.line_end();
    c.set_colours(14, 0);
    c.write_line("Compile the nodelist in your system. Set your node number");
    c.write_line("temporarily to node " + s.temp_node + ".");
    c.write_line("Forward this app file to the regional coordinator in your area");
    c.write_line("as listed in the Fernwire Nodelist, or to " + s.rc_node + " US");
    c.line_end();
    c.write_line("Or FIDO node " + s.forward_node + ". You may also Email attach it to ");
    c.write_line(s.coordinator_email);
    c.line_end();
    c.write_line("A list of echos can be found listed at the top of the nodelist.");
    c.write_line("Welcome to Fernwire!  You'll hear from us shortly.");
    c.set_colours(7, 0);
    c.write_line(" ");
}

}  // namespace fernapp
