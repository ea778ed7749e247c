#include "console/key_table.hpp"

#include <string>

namespace fernapp {

namespace {

using N = KeyName;

constexpr Key named(KeyName n) {
    return Key::named(n);
}
constexpr Key typed(char c) {
    return Key::character(static_cast<std::uint8_t>(c));
}

// Columns: plain, with Ctrl, Shift gives the plain key, keypad key, terminfo
// name, with Shift, modified stem, CSI final, CSI ~ number, SS3 final.
constexpr KeyRow rows[] = {
    // The grey editing keys.
    {named(N::left), named(N::ctrl_left), true, false, "kcub1", "kLFT", "LFT", 'D', 0, 'D'},
    {named(N::right), named(N::ctrl_right), true, false, "kcuf1", "kRIT", "RIT", 'C', 0, 'C'},
    {named(N::up), named(N::other), true, false, "kcuu1", "kri", "UP", 'A', 0, 'A'},
    {named(N::down), named(N::other), true, false, "kcud1", "kind", "DN", 'B', 0, 'B'},
    {named(N::home), named(N::ctrl_home), true, false, "khome", "kHOM", "HOM", 'H', 1, 'H'},
    {named(N::home), named(N::ctrl_home), true, false, nullptr, nullptr, nullptr, 0, 7, 0},
    {named(N::end), named(N::ctrl_end), true, false, "kend", "kEND", "END", 'F', 4, 'F'},
    {named(N::end), named(N::ctrl_end), true, false, nullptr, nullptr, nullptr, 0, 8, 0},
    {named(N::insert), named(N::other), true, false, "kich1", "kIC", "IC", 0, 2, 0},
    {named(N::del), named(N::other), true, false, "kdch1", "kDC", "DC", 0, 3, 0},
    {named(N::other), named(N::other), true, false, "kpp", "kPRV", "PRV", 0, 5, 0},
    {named(N::other), named(N::ctrl_page_down), true, false, "knp", "kNXT", "NXT", 0, 6, 0},
    // Shift+Tab.
    {named(N::other), named(N::other), false, false, "kcbt", nullptr, nullptr, 'Z', 0, 0},
    // The function keys: F1-F4 are the VT100's PF1-PF4. On a PC Ctrl with a
    // function key is a key of its own, as Shift and Alt with it are: the bell.
    {named(N::function), named(N::other), false, false, "kf1", nullptr, nullptr, 'P', 11, 'P'},
    {named(N::function), named(N::other), false, false, "kf2", nullptr, nullptr, 'Q', 12, 'Q'},
    {named(N::function), named(N::other), false, false, "kf3", nullptr, nullptr, 'R', 13, 'R'},
    {named(N::function), named(N::other), false, false, "kf4", nullptr, nullptr, 'S', 14, 'S'},
    {named(N::function), named(N::other), false, false, "kf5", nullptr, nullptr, 0, 15, 0},
    {named(N::function), named(N::other), false, false, "kf6", nullptr, nullptr, 0, 17, 0},
    {named(N::function), named(N::other), false, false, "kf7", nullptr, nullptr, 0, 18, 0},
    {named(N::function), named(N::other), false, false, "kf8", nullptr, nullptr, 0, 19, 0},
    {named(N::function), named(N::other), false, false, "kf9", nullptr, nullptr, 0, 20, 0},
    {named(N::function), named(N::other), false, false, "kf10", nullptr, nullptr, 0, 21, 0},
    {named(N::function), named(N::other), false, false, "kf11", nullptr, nullptr, 0, 23, 0},
    {named(N::function), named(N::other), false, false, "kf12", nullptr, nullptr, 0, 24, 0},
    // The numeric keypad in application mode: the character printed on the
    // key, keypad Enter as Enter. terminfo's ka1 ... kc3 name the keys by
    // their place on a PC's keypad (7, 9, 5, 1, 3).
    {typed('\r'), named(N::other), false, true, "kent", nullptr, nullptr, 0, 0, 'M'},
    {typed('0'), named(N::other), false, true, "kpZRO", nullptr, nullptr, 0, 0, 'p'},
    {typed('1'), named(N::other), false, true, "kc1", nullptr, nullptr, 0, 0, 'q'},
    {typed('2'), named(N::other), false, true, nullptr, nullptr, nullptr, 0, 0, 'r'},
    {typed('3'), named(N::other), false, true, "kc3", nullptr, nullptr, 0, 0, 's'},
    {typed('4'), named(N::other), false, true, nullptr, nullptr, nullptr, 0, 0, 't'},
    {typed('5'), named(N::other), false, true, "kb2", nullptr, nullptr, 0, 0, 'u'},
    {typed('6'), named(N::other), false, true, nullptr, nullptr, nullptr, 0, 0, 'v'},
    {typed('7'), named(N::other), false, true, "ka1", nullptr, nullptr, 0, 0, 'w'},
    {typed('8'), named(N::other), false, true, nullptr, nullptr, nullptr, 0, 0, 'x'},
    {typed('9'), named(N::other), false, true, "ka3", nullptr, nullptr, 0, 0, 'y'},
    {typed('*'), named(N::other), false, true, "kpMUL", nullptr, nullptr, 0, 0, 'j'},
    {typed('+'), named(N::other), false, true, "kpADD", nullptr, nullptr, 0, 0, 'k'},
    {typed(','), named(N::other), false, true, "kpCMA", nullptr, nullptr, 0, 0, 'l'},
    {typed('-'), named(N::other), false, true, "kpSUB", nullptr, nullptr, 0, 0, 'm'},
    {typed('.'), named(N::other), false, true, "kpDOT", nullptr, nullptr, 0, 0, 'n'},
    {typed('/'), named(N::other), false, true, "kpDIV", nullptr, nullptr, 0, 0, 'o'},
    {typed('='), named(N::other), false, true, nullptr, nullptr, nullptr, 0, 0, 'X'},
};

}  // namespace

std::span<const KeyRow> key_rows() {
    return rows;
}

Key with_modifier(const KeyRow& row, int modifier) {
    const int held = modifier - 1;
    const bool shift = held & 1, alt = held & 2, ctrl = held & 4, meta = held & 8;
    if (alt || meta || (shift && !row.shift_gives_plain)) return named(N::other);
    return ctrl ? row.ctrl : row.plain;
}

namespace {

// A parameter of a sequence: decimal digits, at most four of them.
std::optional<int> number(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<int> modifier(std::string_view text) {
    const std::optional<int> m = number(text);
    if (!m || *m < first_modifier || *m > last_modifier) return std::nullopt;
    return m;
}

}  // namespace

std::optional<Key> fixed_form_key(std::string_view sequence) {
    if (sequence.size() < 3 || sequence[0] != '\x1b') return std::nullopt;
    const char introducer = sequence[1];
    const char final = sequence.back();
    const std::string_view params = sequence.substr(2, sequence.size() - 3);
    if (introducer == 'O') {
        // SS3 X, or SS3 m X as older xterms sent it.
        std::optional<int> m;
        if (!params.empty() && !(m = modifier(params))) return std::nullopt;
        for (const KeyRow& row : rows)
            if (row.ss3 == final) return m ? with_modifier(row, *m) : row.plain;
        return std::nullopt;
    }
    if (introducer != '[') return std::nullopt;
    const std::size_t semicolon = params.find(';');
    const std::string_view first = params.substr(0, semicolon);
    std::optional<int> m;
    if (semicolon != std::string_view::npos && !(m = modifier(params.substr(semicolon + 1))))
        return std::nullopt;
    if (final == '~') {
        const std::optional<int> n = number(first);
        if (!n || *n == 0) return std::nullopt;
        for (const KeyRow& row : rows)
            if (row.tilde == *n) return m ? with_modifier(row, *m) : row.plain;
        return std::nullopt;
    }
    // CSI X plain, CSI 1;m X with a modifier.
    if (m ? first != "1" : !params.empty()) return std::nullopt;
    for (const KeyRow& row : rows)
        if (row.csi == final) return m ? with_modifier(row, *m) : row.plain;
    return std::nullopt;
}

std::vector<KeyString> fixed_key_strings() {
    std::vector<KeyString> forms;
    for (const KeyRow& row : rows) {
        if (row.csi != 0) {
            forms.push_back({std::string("\x1b[") + row.csi, row.plain});
            for (int m = first_modifier; m <= last_modifier; ++m)
                forms.push_back({"\x1b[1;" + std::to_string(m) + row.csi, with_modifier(row, m)});
        }
        if (row.tilde != 0) {
            const std::string number = "\x1b[" + std::to_string(row.tilde);
            forms.push_back({number + "~", row.plain});
            for (int m = first_modifier; m <= last_modifier; ++m)
                forms.push_back({number + ";" + std::to_string(m) + "~", with_modifier(row, m)});
        }
        if (row.ss3 != 0) forms.push_back({std::string("\x1bO") + row.ss3, row.plain});
    }
    return forms;
}

}  // namespace fernapp
