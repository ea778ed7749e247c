#include "console/terminal_families.hpp"

#include <cstdlib>

namespace fernapp {

namespace {

struct Family {
    std::string_view name;
    CursorStyle cursor;
};

// By $TERM_PROGRAM, which a terminal sets for what runs in it.
constexpr Family programs[] = {
    {"tmux", CursorStyle::decscusr},    {"iTerm.app", CursorStyle::decscusr},
    {"WezTerm", CursorStyle::decscusr}, {"vscode", CursorStyle::decscusr},
    {"ghostty", CursorStyle::decscusr},
};

// By $TERM: the name itself, or the name and a variant after a hyphen
// ("xterm-256color").
constexpr Family terms[] = {
    {"xterm", CursorStyle::decscusr},        {"tmux", CursorStyle::decscusr},
    {"rxvt-unicode", CursorStyle::decscusr}, {"alacritty", CursorStyle::decscusr},
    {"foot", CursorStyle::decscusr},         {"linux", CursorStyle::linux_console},
};

// GNOME's terminal library has taken DECSCUSR since 0.39.
constexpr long vte_first_decscusr = 3900;

bool names_family(std::string_view term, std::string_view family) {
    return term.starts_with(family) && (term.size() == family.size() || term[family.size()] == '-');
}

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// $VTE_VERSION as a number; -1 when it is not all digits.
long vte_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return -1;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

CursorStyle family_cursor_style(const TerminalNames& names) {
    if (!names.term_program.empty()) {
        for (const Family& f : programs)
            if (names.term_program == f.name) return f.cursor;
    }
    if (!names.vte_version.empty())
        return vte_number(names.vte_version) >= vte_first_decscusr ? CursorStyle::decscusr
                                                                   : CursorStyle::none;
    for (const Family& f : terms)
        if (names_family(names.term, f.name)) return f.cursor;
    return CursorStyle::none;
}

TerminalNames terminal_names_from_environment() {
    return {variable("TERM"), variable("TERM_PROGRAM"), variable("VTE_VERSION")};
}

}  // namespace fernapp
