// The one table of the keys a terminal sends as escape sequences: for each
// key its terminfo names, its xterm and VT100 forms, and what it means plain,
// with Shift and with Ctrl. The terminal's own strings (read from terminfo by
// TerminalCaps) and the fixed forms that every terminal gets (the key
// decoder's) both come from it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/key.hpp"

namespace fernapp {

struct KeyRow {
    Key plain;
    Key ctrl;  // with Ctrl, and with Ctrl and Shift where Shift gives the plain key
    // A PC gives Shift with a grey editing key the plain key's code; Shift
    // with any other key is a key of its own, which rings the bell.
    bool shift_gives_plain;
    // A key of the numeric keypad in application mode: what it sends names it.
    bool keypad;
    const char* cap;        // terminfo's name for the key, or null
    const char* shift_cap;  // terminfo's name for it with Shift ("kLFT"), or null
    // The stem of terminfo's extended names for it with xterm's modifier
    // numbers ("LFT" for kLFT5, with Ctrl), or null.
    const char* modified_cap;
    char csi;   // its CSI form's final: CSI X, and CSI 1;m X with a modifier; 0 for none
    int tilde;  // its CSI n ~ form's number, and CSI n;m ~; 0 for none
    char ss3;   // its SS3 form's final, ESC O X; 0 for none
};

std::span<const KeyRow> key_rows();

// What the key of `row` means with xterm's modifier parameter `modifier`
// (1 + Shift 1, Alt 2, Ctrl 4, Meta 8): Alt or Meta with any key, and Shift
// with a key other than the grey editing keys, is a key without meaning.
Key with_modifier(const KeyRow& row, int modifier);

// The modifier parameters xterm sends, Shift (2) to Shift+Alt+Ctrl+Meta (16).
constexpr int first_modifier = 2;
constexpr int last_modifier = 16;

// What a whole CSI or SS3 sequence (ESC [ ... final, ESC O ... final) means
// by the table's forms, which every terminal of the VT100 and xterm families
// sends: CSI X and CSI 1;m X, CSI n ~ and CSI n;m ~, SS3 X and SS3 m X, with
// xterm's modifier parameter m. None when it names no key of the table.
std::optional<Key> fixed_form_key(std::string_view sequence);

// Those forms written out, plain and with each modifier.
std::vector<KeyString> fixed_key_strings();

}  // namespace fernapp
