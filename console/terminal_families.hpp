// What a few terminal families take beyond what their terminfo entries say,
// as tmux's terminal-features list keeps it: only the cursor shapes, for
// terminals whose entry has no Ss. A family is known by the terminal's own
// variables ($TERM_PROGRAM, $VTE_VERSION) where they are set, else by the
// name in $TERM.
#pragma once

#include <string_view>

namespace fernapp {

enum class CursorStyle {
    none,           // no way to change the cursor's shape is known
    decscusr,       // CSI n SP q, as xterm has it
    linux_console,  // the Linux console's own CSI ? n c
};

struct TerminalNames {
    std::string_view term;          // $TERM
    std::string_view term_program;  // $TERM_PROGRAM, empty when unset
    std::string_view vte_version;   // $VTE_VERSION, empty when unset
};

// The way to change the cursor's shape of the family that `names` belongs to.
CursorStyle family_cursor_style(const TerminalNames& names);

// The names from this process's environment.
TerminalNames terminal_names_from_environment();

}  // namespace fernapp
