// The hosted front end's pieces that need no page: the idle limit read from
// its setting, and the private sequences the page consumes.
#include "console/hosted_front_end.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "console/terminal_caps.hpp"

namespace fernapp {
namespace {

struct IdleCase {
    const char* name;
    const char* text;
    std::optional<long long> ms;
};

void PrintTo(const IdleCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.text << "\")";
}

class IdleMinutes : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleMinutes, GiveTheLimitOrNone) {
    const auto limit = parse_idle_minutes(GetParam().text);
    ASSERT_EQ(limit.has_value(), GetParam().ms.has_value()) << GetParam().text;
    if (limit) {
        EXPECT_EQ(limit->count(), *GetParam().ms);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdleMinutes,
    testing::Values(IdleCase{"Fifteen", "15", 900'000}, IdleCase{"One", "1", 60'000},
                    IdleCase{"Half", "0.5", 30'000}, IdleCase{"PointFive", ".5", 30'000},
                    IdleCase{"ADay", "1440", 86'400'000}, IdleCase{"MoreThanADay", "1441", {}},
                    IdleCase{"Zero", "0", {}}, IdleCase{"ZeroPointZero", "0.0", {}},
                    IdleCase{"Empty", "", {}}, IdleCase{"PointAlone", ".", {}},
                    IdleCase{"Negative", "-5", {}}, IdleCase{"Plus", "+5", {}},
                    IdleCase{"Blank", " 5", {}}, IdleCase{"Unit", "5m", {}},
                    IdleCase{"Exponent", "1e3", {}}, IdleCase{"Infinity", "inf", {}},
                    IdleCase{"TwoPoints", "1.2.3", {}},
                    IdleCase{"TooSmallForAMillisecond", "0.0000001", {}},
                    IdleCase{"Huge", "99999999999999999999999", {}}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(PageNotice, IsAPrivateOscEndedByStringTerminator) {
    EXPECT_EQ(page_notice({"tone", "400", "2747"}), "\x1b]7707;tone;400;2747\x1b\\");
    EXPECT_EQ(page_notice({"tone-stop"}), "\x1b]7707;tone-stop\x1b\\");
}

TEST(HexBytes, TwoLowerCaseDigitsForEveryByte) {
    EXPECT_EQ(hex_bytes(std::string("\x00\x1b\\;\r\n\xff", 7)), "001b5c3b0d0aff");
    EXPECT_EQ(hex_bytes(""), "");
}

// The built-in set is xterm's own: what terminfo gives for xterm-256color,
// string for string, and key strings it has too.
TEST(XtermCaps, AreTerminfosXterm256color) {
    const char* term = std::getenv("TERM");
    const std::string saved = term ? term : "";
    ::setenv("TERM", "xterm-256color", 1);
    const TerminalCaps terminfo = TerminalCaps::from_terminfo(-1, false);
    if (term) {
        ::setenv("TERM", saved.c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
    // Key strings come only from a terminfo entry.
    if (terminfo.keys.empty()) GTEST_SKIP() << "no terminfo entry for xterm-256color";
    const TerminalCaps xterm = TerminalCaps::xterm();
    EXPECT_EQ(xterm.clear, terminfo.clear);
    EXPECT_EQ(xterm.clear_to_eol, terminfo.clear_to_eol);
    EXPECT_EQ(xterm.attrs_off, terminfo.attrs_off);
    EXPECT_EQ(xterm.bold, terminfo.bold);
    EXPECT_EQ(xterm.blink, terminfo.blink);
    EXPECT_EQ(xterm.cursor_hidden, terminfo.cursor_hidden);
    EXPECT_EQ(xterm.cursor_shown, terminfo.cursor_shown);
    EXPECT_EQ(xterm.cursor_low, terminfo.cursor_low);
    EXPECT_EQ(xterm.cursor_tall, terminfo.cursor_tall);
    EXPECT_EQ(xterm.cursor_reset, terminfo.cursor_reset);
    EXPECT_EQ(xterm.keypad_on, terminfo.keypad_on);
    EXPECT_EQ(xterm.keypad_off, terminfo.keypad_off);
    EXPECT_EQ(xterm.margins_off, terminfo.margins_off);
    EXPECT_EQ(xterm.margins_on, terminfo.margins_on);
    EXPECT_EQ(xterm.bell_sound, terminfo.bell_sound);
    EXPECT_EQ(xterm.back_colour_erase, terminfo.back_colour_erase);
    EXPECT_EQ(xterm.colours, terminfo.colours);
    EXPECT_EQ(xterm.foreground, terminfo.foreground);
    EXPECT_EQ(xterm.background, terminfo.background);
    for (int row = 0; row < 25; ++row)
        for (int col : {0, 1, 29, 79}) EXPECT_EQ(xterm.move(row, col), terminfo.move(row, col));
    for (const KeyString& key : xterm.keys) {
        bool found = false;
        for (const KeyString& k : terminfo.keys)
            found = found || (k.bytes == key.bytes && k.key == key.key);
        EXPECT_TRUE(found) << key.bytes.substr(1);
    }
}

}  // namespace
}  // namespace fernapp
