// What the renderer and the key decoder need to know of a terminal: its
// control strings, read from terminfo. A string the entry lacks stays empty
// and is never sent, but for the basic ones (clear, the cursor move, the
// attributes), which have ANSI forms; the cursor shapes come from the
// terminal's family where its entry has none (console/terminal_families.hpp).
// Every string here is ready to write as it stands: terminfo's padding has
// been through tputs (delays or nothing, never text), and a fixed set such as
// ansi() has none. Only the cursor move is made afresh, in move(), and the
// colours are expanded from terminfo the first time each is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/key.hpp"

namespace fernapp {

// The terminfo string `format` with the parameter `a`, through tiparm and
// tputs; empty for an empty format.
std::string expand_terminfo(const std::string& format, int a);

// How many terminfo strings expand_terminfo (and the cursor move's check)
// has expanded through tiparm so far in this process: tests count with it
// that nothing is expanded before it is used.
std::uint64_t terminfo_expansions();

// The N strings of one parameterised terminfo string (setaf or setab, for
// each colour), each expanded the first time it is asked for: a run writes
// few of the colours. Or N strings set as they are. The expansion's padding
// is that of the entry set up for the process (from_terminfo keeps one).
template <std::size_t N>
class ExpandedStrings {
  public:
    const std::string& operator[](std::size_t i) const {
        if (!strings_[i]) strings_[i] = expand_terminfo(format_, parameters_[i]);
        return *strings_[i];
    }
    void set(std::size_t i, std::string text) { strings_[i] = std::move(text); }
    // All of them empty: the terminal lacks the string.
    void clear() {
        format_.clear();
        strings_.fill(std::string());
    }
    // String i is `format` with the parameter `parameters[i]`, once asked for.
    void expand_from(std::string format, const std::array<int, N>& parameters) {
        format_ = std::move(format);
        parameters_ = parameters;
        strings_.fill(std::nullopt);
    }
    static constexpr std::size_t size() { return N; }
    bool operator==(const ExpandedStrings& other) const {
        for (std::size_t i = 0; i < N; ++i)
            if ((*this)[i] != other[i]) return false;
        return true;
    }

  private:
    std::string format_;
    std::array<int, N> parameters_{};
    mutable std::array<std::optional<std::string>, N> strings_;
};

struct TerminalCaps {
    std::string clear = "\x1b[H\x1b[2J";
    std::string clear_to_eol = "\x1b[K";
    std::string attrs_off = "\x1b[m";
    std::string bold = "\x1b[1m";
    std::string blink = "\x1b[5m";
    std::string cursor_hidden = "\x1b[?25l";
    std::string cursor_shown = "\x1b[?25h";
    std::string cursor_low;   // underline, in overwrite mode
    std::string cursor_tall;  // block, in insert mode
    std::string cursor_reset;
    std::string keypad_on;  // the keypad in application mode
    std::string keypad_off;
    std::string margins_off = "\x1b[?7l";
    std::string margins_on = "\x1b[?7h";
    std::string bell_sound = "\a";
    bool back_colour_erase = true;
    int colours = 8;                 // 0 (none: bright text is bold), 8 (bright is bold) or 16
    ExpandedStrings<16> foreground;  // by ANSI colour number
    ExpandedStrings<8> background;
    std::vector<KeyString> keys;  // the terminal's own key strings

    // The cursor move to a row and column counted from 0, ready to write.
    std::string move(int row, int col) const;

    // Plain ANSI strings and the cursor shown and hidden (?25), for tests
    // and for terminals terminfo does not know; no cursor shapes, no keypad.
    static TerminalCaps ansi(int colours);
    // From terminfo for $TERM (set up once for the process, and again only
    // when $TERM changes); ansi() where terminfo does not know it. The
    // cursor shapes: the Linux console's own where `linux_console`, else
    // terminfo's Ss, else the family's of $TERM, $TERM_PROGRAM, $VTE_VERSION.
    static TerminalCaps from_terminfo(int fd, bool linux_console);
    // xterm's strings, built in, for a terminal that no terminfo lookup
    // reaches (the hosted page's xterm.js): 16 colours, no padding anywhere.
    static TerminalCaps xterm();

    bool cup_from_terminfo = false;
    std::string cup_format;  // terminfo's cup, for tparm
};

// Whether the terminal on `fd` can place its cursor: false for "dumb" and
// any terminfo entry without cup; true where terminfo does not know $TERM,
// which gets the ANSI forms. The entry it sets up is the one from_terminfo
// takes.
bool terminal_addresses_cursor(int fd);

}  // namespace fernapp
