#include "console/terminal_caps.hpp"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_table.hpp"
#include "console/terminal_families.hpp"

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

std::uint64_t expansions = 0;  // through tiparm, for terminfo_expansions()

// The cursor move of terminfo's ANSI entries (xterm, the Linux console,
// screen, tmux, rxvt, putty): the ANSI one without padding, known without
// expanding it.
constexpr std::string_view ansi_cup = "\x1b[%i%p1%d;%p2%dH";

// Whether terminfo's cursor move is the ANSI one without padding: then the
// move is made without tparm and tputs, which cost more than the rest of
// drawing a typed character. Any other form is tried at the corners and in
// between.
bool cup_is_plain_ansi(const std::string& cup) {
    if (cup == ansi_cup) return true;
    for (auto [row, col] : {std::pair{0, 0}, {0, 79}, {9, 4}, {24, 0}, {24, 79}, {12, 40}}) {
        ++expansions;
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

// terminfo's entry for $TERM, set up once: later calls for the same $TERM
// take the entry already read (reading it costs more than the rest of
// drawing the first screen). False, with setupterm's error, when terminfo
// will not set it up.
bool set_up_terminfo(int fd, int& error) {
    static std::optional<std::string> set_up_for;  // the $TERM of the entry, "\n" when unset
    static bool set_up = false;
    static int set_up_error = 0;
    const char* term = std::getenv("TERM");
    const std::string name = term ? term : "\n";
    if (set_up_for != name) {
        if (cur_term != nullptr) del_curterm(cur_term);
        set_up_error = 0;
        set_up = setupterm(nullptr, fd, &set_up_error) == OK;
        set_up_for = name;
    }
    error = set_up_error;
    return set_up;
}

// The capability as it is to be written, or empty when the entry lacks it.
std::string string_of(const char* name) {
    return with_terminfo_padding(capability(name));
}

// The cursor's two shapes and its reset, by the first way the terminal has:
// the Linux console's own form (DECSCUSR prints garbage there), terminfo's
// Ss and Se, the family's (DECSCUSR or the console's form), and last the
// very visible cursor for insert mode where the entry has one.
void take_cursor_shapes(TerminalCaps& caps, bool linux_console, const std::string& normal,
                        const std::string& very_visible) {
    CursorStyle style = linux_console ? CursorStyle::linux_console : CursorStyle::none;
    const std::string ss = linux_console ? std::string() : capability("Ss");
    if (!linux_console && !ss.empty()) {
        caps.cursor_low = expand_terminfo(ss, 3);
        caps.cursor_tall = expand_terminfo(ss, 1);
        const std::string se = capability("Se");
        caps.cursor_reset = se.empty() ? expand_terminfo(ss, 0) : through_tputs(se.c_str());
        return;
    }
    if (!linux_console) style = family_cursor_style(terminal_names_from_environment());
    // The family's strings go out through tputs as terminfo's do.
    switch (style) {
        case CursorStyle::linux_console:
            caps.cursor_low = through_tputs("\x1b[?2c");
            caps.cursor_tall = through_tputs("\x1b[?6c");
            caps.cursor_reset = through_tputs("\x1b[?0c");
            return;
        case CursorStyle::decscusr:
            caps.cursor_low = through_tputs("\x1b[3 q");
            caps.cursor_tall = through_tputs("\x1b[1 q");
            caps.cursor_reset = through_tputs("\x1b[0 q");
            return;
        case CursorStyle::none:
            break;
    }
    if (!normal.empty() && !very_visible.empty() && normal != very_visible) {
        caps.cursor_low = normal;
        caps.cursor_tall = very_visible;
    }
}

// Whether `bytes` are the SS3 string of a keypad key of the table.
bool is_keypad_ss3(const std::string& bytes) {
    if (bytes.size() != 3 || bytes.compare(0, 2, "\x1bO") != 0) return false;
    for (const KeyRow& row : key_rows())
        if (row.keypad && row.ss3 == bytes[2]) return true;
    return false;
}

// A key string as terminfo gives it, kept when it is an escape sequence: a
// key that sends a plain control byte (kbs and the like) is decoded as that
// byte. A keypad key's SS3 string keeps that key's meaning whatever the
// entry calls it: vt100's entry names the keypad's 1 key (ESC O q) ka1 by
// its place in the cursor block, and its 7 key (ESC O w) kf9.
void take_key(TerminalCaps& caps, const std::string& name, Key key) {
    std::string bytes = capability(name.c_str());
    if (bytes.size() < 2 || bytes[0] != '\x1b' || is_keypad_ss3(bytes)) return;
    caps.keys.push_back({std::move(bytes), key});
}

// The terminal's own strings for the keys of the key table: plain, with
// Shift, and with Ctrl in terminfo's extended names.
void take_keys(TerminalCaps& caps) {
    for (const KeyRow& row : key_rows()) {
        if (row.cap == nullptr) continue;
        take_key(caps, row.cap, row.plain);
        if (row.shift_cap) take_key(caps, row.shift_cap, with_modifier(row, 2));
        // Of the numbered names only Ctrl's (5): each lookup costs as much as
        // drawing a character, and the entries that have the others (3, 4,
        // 6, 7) give them xterm's forms, which the fixed forms hold.
        if (row.modified_cap)
            take_key(caps, std::string("k") + row.modified_cap + "5", with_modifier(row, 5));
    }
}

}  // namespace

std::string expand_terminfo(const std::string& format, int a) {
    if (format.empty()) return {};
    ++expansions;
    const char* result = tiparm(format.c_str(), a);
    return result ? through_tputs(result) : std::string();
}

std::uint64_t terminfo_expansions() {
    return expansions;
}

std::string TerminalCaps::move(int row, int col) const {
    const std::string ansi =
        "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    std::string move = ansi;
    if (cup_from_terminfo) {
        ++expansions;
        if (const char* result = tiparm(cup_format.c_str(), row, col)) move = through_tputs(result);
    }
    // The ANSI form may leave out a column of 1, and a row of 1 with it.
    if (col == 0 && move == ansi)
        move = row == 0 ? "\x1b[H" : "\x1b[" + std::to_string(row + 1) + "H";
    return move;
}

TerminalCaps TerminalCaps::ansi(int colours) {
    TerminalCaps caps;
    caps.colours = colours;
    for (int i = 0; i < 8; ++i) {
        caps.foreground.set(i, ansi_colour(30, i));
        caps.foreground.set(i + 8, colours >= 16 ? ansi_colour(90, i) : ansi_colour(30, i));
        caps.background.set(i, ansi_colour(40, i));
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
    if (!set_up_terminfo(fd, error)) {
        TerminalCaps caps = ansi(8);
        take_cursor_shapes(caps, linux_console, {}, {});
        return caps;
    }
    const int colours = tigetnum(const_cast<char*>("colors"));
    TerminalCaps caps = ansi(colours >= 16 ? 16 : 8);
    take(caps.clear, "clear");
    take(caps.clear_to_eol, "el");
    take(caps.attrs_off, "sgr0");
    // Attributes and colours the terminal lacks are left out, not sent in
    // their ANSI forms: the text and its place stay exact all the same.
    caps.bold = string_of("bold");
    caps.blink = string_of("blink");
    // The cursor is hidden only where it can be shown again.
    const std::string shown = string_of("cnorm");
    const std::string very_visible = string_of("cvvis");
    caps.cursor_shown = shown.empty() ? very_visible : shown;
    caps.cursor_hidden = caps.cursor_shown.empty() ? std::string() : string_of("civis");
    caps.keypad_on = string_of("smkx");
    caps.keypad_off = string_of("rmkx");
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
        caps.foreground.clear();
        caps.background.clear();
    } else {
        // With 8 colours the bright ones are their base colour, made bold.
        // Each is expanded when it is first written.
        std::array<int, 16> foregrounds{};
        for (int i = 0; i < 16; ++i) foregrounds[i] = caps.colours >= 16 ? i : i & 7;
        caps.foreground.expand_from(setaf, foregrounds);
        caps.background.expand_from(setab, {0, 1, 2, 3, 4, 5, 6, 7});
    }
    take_cursor_shapes(caps, linux_console, shown, very_visible);
    take_keys(caps);
    return caps;
}

bool terminal_addresses_cursor(int fd) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    int error = 0;
    if (set_up_terminfo(fd, error)) return !capability("cup").empty();
    // Refused: a hardcopy terminal, or a generic entry ("unknown",
    // "network") that terminfo has but will not set up; or no entry at all,
    // which gets the ANSI forms.
    if (error == 1) return false;
    return term == nullptr || !terminfo_has_entry(term);
}

}  // namespace fernapp
