/*
 * Checks the cursor-style lookup against a table of terminal names passed in directly, so no case
 * depends on the environment the tests run in. The rows cover its order: a known program name
 * wins, then a set VTE version decides alone, then $TERM.
 */
#include "console/terminal_families.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace fernapp {
namespace {

struct FamilyCase {
    const char* name;
    // Holds views, not copies: the strings must outlive the case, as literals do.
    TerminalNames names;
    CursorStyle cursor;
};

// Found by GoogleTest through argument-dependent lookup, so it stays in FamilyCase's namespace.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalFamilies : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(TerminalFamilies, KnowTheCursorShapes) {
    EXPECT_EQ(family_cursor_style(GetParam().names), GetParam().cursor);
}

constexpr auto decscusr = CursorStyle::decscusr;
constexpr auto none = CursorStyle::none;

// "vte_too_old" yields none although its $TERM is xterm, since 3405 < 3900 settles it first. Names
// become test-name suffixes: unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalFamilies,
    ::testing::Values(
        FamilyCase{"xterm_by_name", {"xterm", "", ""}, decscusr},
        FamilyCase{"xterm_variant", {"xterm-256color", "", ""}, decscusr},
        FamilyCase{"a_name_that_only_begins_alike", {"xtermish", "", ""}, none},
        FamilyCase{"vt100", {"vt100", "", ""}, none}, FamilyCase{"ansi", {"ansi", "", ""}, none},
        FamilyCase{"screen", {"screen", "", ""}, none},
        FamilyCase{"linux_console_by_name", {"linux", "", ""}, CursorStyle::linux_console},
        FamilyCase{"tmux_whatever_term_says", {"vt100", "tmux", ""}, decscusr},
        FamilyCase{"iterm", {"ansi", "iTerm.app", ""}, decscusr},
        FamilyCase{"unknown_program_falls_back_to_term", {"vt220", "SomeTerm", ""}, none},
        FamilyCase{"vte_new_enough", {"vt100", "", "6003"}, decscusr},
        FamilyCase{"vte_too_old", {"xterm", "", "3405"}, none},
        FamilyCase{"vte_not_a_number", {"vt100", "", "60x3"}, none},
        FamilyCase{"nothing_set", {"", "", ""}, none}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
