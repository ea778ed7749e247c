// What the renderer and the key decoder need to know of a terminal: its
// control strings, read from terminfo, with ANSI forms where it has none.
// Every string here is ready to write as it stands: terminfo's padding has
// been through tputs (delays or nothing, never text), and a fixed set such as
// ansi() has none. Only the cursor move is made afresh, in move().
#pragma once

#include <array>
#include <string>
#include <vector>

#include "console/key_decoder.hpp"

namespace fernapp {

struct TerminalCaps {
    std::string clear = "\x1b[H\x1b[2J";
    std::string clear_to_eol = "\x1b[K";
    std::string attrs_off = "\x1b[m";
    std::string bold = "\x1b[1m";
    std::string blink = "\x1b[5m";
    std::string cursor_hidden = "\x1b[?25l";
    std::string cursor_shown = "\x1b[?25h";
    std::string cursor_low = "\x1b[3 q";   // underline, in overwrite mode
    std::string cursor_tall = "\x1b[1 q";  // block, in insert mode
    std::string cursor_reset = "\x1b[0 q";
    std::string keypad_on = "\x1b[?1h\x1b=";
    std::string keypad_off = "\x1b[?1l\x1b>";
    std::string margins_off = "\x1b[?7l";
    std::string margins_on = "\x1b[?7h";
    std::string bell_sound = "\a";
    bool back_colour_erase = true;
    int colours = 8;  // 0 (none: bright text is bold), 8 (bright is bold) or 16
    std::array<std::string, 16> foreground;  // by ANSI colour number
    std::array<std::string, 8> background;
    std::vector<KeyString> keys;  // the terminal's own key strings

    // The cursor move to a row and column counted from 0, ready to write.
    std::string move(int row, int col) const;

    // Plain ANSI strings, for tests and for terminals terminfo does not know.
    static TerminalCaps ansi(int colours);
    // From terminfo for $TERM; ANSI forms where it fails or lacks a string.
    static TerminalCaps from_terminfo(int fd, bool linux_console);

    bool cup_from_terminfo = false;
    std::string cup_format;  // terminfo's cup, for tparm
};

// Whether the terminal on `fd` can place its cursor: false for "dumb" and
// any terminfo entry without cup; true where terminfo does not know $TERM,
// which gets the ANSI forms.
bool terminal_addresses_cursor(int fd);

}  // namespace fernapp
