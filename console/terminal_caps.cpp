#include "console/terminal_caps.hpp"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace fernapp {

namespace {

std::string ansi_colour(int base, int n) {
    return "\x1b[" + std::to_string(base + n) + "m";
}

// Where tputs puts what it writes: it takes a plain function.
std::string* tputs_target = nullptr;

int put_to_target(int c) {
    tputs_target->push_back(static_cast<char>(c));
    return c;
}

// A terminfo string as it is to be written: tputs turns its padding ($<5>,
// $<50/>) into the terminal's pad characters or into nothing.
std::string through_tputs(const char* value) {
    std::string out;
    tputs_target = &out;
    tputs(value, 1, put_to_target);
    tputs_target = nullptr;
    return out;
}

// A capability's raw string, padding included, or empty when the terminal
// has none.
std::string capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

void take(std::string& field, const char* name) {
    std::string value = capability(name);
    if (!value.empty()) field = through_tputs(value.c_str());
}

std::string with_terminfo_padding(const std::string& value) {
    return value.empty() ? value : through_tputs(value.c_str());
}

std::string with_param(const std::string& format, int a) {
    if (format.empty()) return {};
    const char* result = tiparm(format.c_str(), a);
    return result ? through_tputs(result) : std::string();
}

// Whether terminfo's cursor move is the ANSI one without padding: then the
// move is made without tparm and tputs, which cost more than the rest of
// drawing a typed character. Tried at the corners and in between.
bool cup_is_plain_ansi(const std::string& cup) {
    for (auto [row, col] : {std::pair{0, 0}, {0, 79}, {9, 4}, {24, 0}, {24, 79}, {12, 40}}) {
        const char* result = tiparm(cup.c_str(), row, col);
        std::string ansi("\x1b[");
        ansi.append(std::to_string(row + 1))
            .append(";")
            .append(std::to_string(col + 1))
            .append("H");
        if (result == nullptr || through_tputs(result) != ansi) return false;
    }
    return true;
}

// Whether one of terminfo's directories holds an entry named `name`.
bool terminfo_has_entry(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return false;
    std::vector<std::string> dirs;
    if (const char* own = std::getenv("TERMINFO"); own && *own) dirs.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home && *home)
        dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list && *list) {
        std::string all = list;
        for (std::size_t start = 0; start <= all.size();) {
            const std::size_t colon = std::min(all.find(':', start), all.size());
            if (colon > start) dirs.push_back(all.substr(start, colon - start));
            start = colon + 1;
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        dirs.emplace_back(d);
    for (const std::string& dir : dirs)
        if (::access((dir + "/" + name[0] + "/" + name).c_str(), F_OK) == 0) return true;
    return false;
}

}  // namespace

std::string TerminalCaps::move(int row, int col) const {
    const std::string ansi =
        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    std::string move = ansi;
    if (cup_from_terminfo)
        if (const char* result = tiparm(cup_format.c_str(), row, col)) move = through_tputs(result);
    // The ANSI form may leave out a column of 1, and a row of 1 with it.
    if (col == 0 && move == ansi)
        move = row == 0 ? "\x1b[H" : "\x1b[" + std::to_string(row + 1) + "H";
    return move;
}

TerminalCaps TerminalCaps::ansi(int colours) {
    TerminalCaps caps;
    caps.colours = colours;
    for (int i = 0; i < 8; ++i) {
        caps.foreground[i] = ansi_colour(30, i);
        caps.foreground[i + 8] = colours >= 16 ? ansi_colour(90, i) : ansi_colour(30, i);
        caps.background[i] = ansi_colour(40, i);
    }
    return caps;
}

TerminalCaps TerminalCaps::xterm() {
    // The strings of terminfo's xterm-256color entry that the renderer and the
    // key decoder use, with its 16 colours (setaf 0-7 and 90-97, setab 40-47).
    TerminalCaps caps = ansi(16);
    caps.clear = "\x1b[H\x1b[2J";
    caps.clear_to_eol = "\x1b[K";
    caps.attrs_off = "\x1b(B\x1b[m";
    caps.bold = "\x1b[1m";
    caps.blink = "\x1b[5m";
    caps.cursor_hidden = "\x1b[?25l";
    caps.cursor_shown = "\x1b[?12l\x1b[?25h";
    caps.cursor_low = "\x1b[3 q";
    caps.cursor_tall = "\x1b[1 q";
    caps.cursor_reset = "\x1b[2 q";
    caps.keypad_on = "\x1b[?1h\x1b=";
    caps.keypad_off = "\x1b[?1l\x1b>";
    caps.margins_off = "\x1b[?7l";
    caps.margins_on = "\x1b[?7h";
    caps.bell_sound.assign(1, '\a');
    caps.back_colour_erase = true;
    // The keys in keypad mode (SS3 arrows, Home and End); the decoder's fixed
    // forms cover the rest.
    using N = KeyName;
    const std::pair<const char*, KeyName> keys[] = {
        {"\x1bOD", N::left}, {"\x1bOC", N::right}, {"\x1bOA", N::up},      {"\x1bOB", N::down},
        {"\x1bOH", N::home}, {"\x1bOF", N::end},   {"\x1b[2~", N::insert}, {"\x1b[3~", N::del},
    };
    for (const auto& [bytes, name] : keys) caps.keys.push_back({bytes, Key::named(name)});
    return caps;
}

TerminalCaps TerminalCaps::from_terminfo(int fd, bool linux_console) {
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return ansi(8);
    const int colours = tigetnum(const_cast<char*>("colors"));
    TerminalCaps caps = ansi(colours >= 16 ? 16 : 8);
    take(caps.clear, "clear");
    take(caps.clear_to_eol, "el");
    take(caps.attrs_off, "sgr0");
    // Attributes and colours the terminal lacks are left out, not sent in
    // their ANSI forms: the text and its place stay exact all the same.
    caps.bold = with_terminfo_padding(capability("bold"));
    caps.blink = with_terminfo_padding(capability("blink"));
    take(caps.cursor_hidden, "civis");
    take(caps.cursor_shown, "cnorm");
    take(caps.keypad_on, "smkx");
    take(caps.keypad_off, "rmkx");
    take(caps.margins_off, "rmam");
    take(caps.margins_on, "smam");
    take(caps.bell_sound, "bel");
    caps.back_colour_erase = tigetflag(const_cast<char*>("bce")) > 0;
    caps.cup_format = capability("cup");
    caps.cup_from_terminfo = !caps.cup_format.empty() && !cup_is_plain_ansi(caps.cup_format);

    const std::string setaf = capability("setaf");
    const std::string setab = capability("setab");
    if (colours < 8 || setaf.empty()) {
        // A terminal without colours (vt100, vt220): bright text is bold.
        caps.colours = 0;
        caps.foreground.fill({});
        caps.background.fill({});
    } else {
        // With 8 colours the bright ones are their base colour, made bold.
        for (int i = 0; i < 16; ++i)
            caps.foreground[i] = with_param(setaf, caps.colours >= 16 ? i : i & 7);
        for (int i = 0; i < 8; ++i) caps.background[i] = with_param(setab, i);
    }

    // The cursor shapes: terminfo's Ss where it has one; the Linux console's
    // own form, since DECSCUSR prints garbage there; DECSCUSR elsewhere.
    const std::string ss = capability("Ss");
    if (linux_console) {
        caps.cursor_low = "\x1b[?2c";
        caps.cursor_tall = "\x1b[?6c";
        caps.cursor_reset = "\x1b[?0c";
    } else if (!ss.empty()) {
        caps.cursor_low = with_param(ss, 3);
        caps.cursor_tall = with_param(ss, 1);
        const std::string se = capability("Se");
        caps.cursor_reset = se.empty() ? with_param(ss, 0) : through_tputs(se.c_str());
    }

    struct KeyCap {
        const char* name;
        Key key;
    };
    static const KeyCap key_caps[] = {
        {"kcub1", Key::named(KeyName::left)},
        {"kcuf1", Key::named(KeyName::right)},
        {"kcuu1", Key::named(KeyName::up)},
        {"kcud1", Key::named(KeyName::down)},
        {"khome", Key::named(KeyName::home)},
        {"kend", Key::named(KeyName::end)},
        {"kich1", Key::named(KeyName::insert)},
        {"kdch1", Key::named(KeyName::del)},
        {"kLFT5", Key::named(KeyName::ctrl_left)},
        {"kRIT5", Key::named(KeyName::ctrl_right)},
        {"kEND5", Key::named(KeyName::ctrl_end)},
        {"kHOM5", Key::named(KeyName::ctrl_home)},
        {"kNXT5", Key::named(KeyName::ctrl_page_down)},
        {"kf1", Key::named(KeyName::function)},
        {"kf2", Key::named(KeyName::function)},
        {"kf3", Key::named(KeyName::function)},
        {"kf4", Key::named(KeyName::function)},
        {"kf5", Key::named(KeyName::function)},
        {"kf6", Key::named(KeyName::function)},
        {"kf7", Key::named(KeyName::function)},
        {"kf8", Key::named(KeyName::function)},
        {"kf9", Key::named(KeyName::function)},
        {"kf10", Key::named(KeyName::function)},
        {"kf11", Key::named(KeyName::function)},
        {"kf12", Key::named(KeyName::function)},
    };
    for (const KeyCap& k : key_caps) {
        std::string bytes = capability(k.name);
        // Only escape sequences: a key that sends a plain control byte (kbs
        // and the like) is decoded as that byte.
        if (bytes.size() >= 2 && bytes[0] == '\x1b') caps.keys.push_back({std::move(bytes), k.key});
    }
    return caps;
}

bool terminal_addresses_cursor(int fd) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    // The entry is looked at and let go: the front end sets it up for good.
    TERMINAL* const before = cur_term;
    int error = 0;
    const bool set_up = setupterm(nullptr, fd, &error) == OK;
    const bool addresses = set_up && !capability("cup").empty();
    if (cur_term != nullptr && cur_term != before) {
        del_curterm(cur_term);
        set_curterm(before);
    }
    if (set_up) return addresses;
    // Refused: a hardcopy terminal, or a generic entry ("unknown",
    // "network") that terminfo has but will not set up; or no entry at all,
    // which gets the ANSI forms.
    if (error == 1) return false;
    return term == nullptr || !terminfo_has_entry(term);
}

}  // namespace fernapp
