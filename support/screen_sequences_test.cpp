#include "support/screen_sequences.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace fernapp::screen_text {
namespace {

// A token written short: its kind letter and its bytes, e.g. "c:a", "s:\e[1m".
std::string shown(const Token& t) {
    const char* kinds = "ckCesb";
    std::string bytes;
    for (const char c : t.bytes) bytes += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return std::string(1, kinds[static_cast<int>(t.kind)]) + ":" + bytes;
}

std::vector<std::string> shown_tokens(const std::string& text) {
    std::vector<std::string> out;
    for (const Token& t : read_tokens(text)) out.push_back(shown(t));
    return out;
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;  // c character, k control, C csi, e escape, s string, b broken
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, TakesTheBytesApartAsATerminalWould) {
    EXPECT_EQ(shown_tokens(GetParam().text), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"plain_text_and_controls", "a\r\n\x7f", {"c:a", "k:\r", "k:\n", "k:\x7f"}},
        SplitCase{"utf8_characters", "\xe2\x8c\x82\xc3\xa9", {"c:\xe2\x8c\x82", "c:\xc3\xa9"}},
        SplitCase{"malformed_bytes_one_by_one",
                  "\xc3|\xed\xa0\x80",
                  {"c:\xc3", "c:|", "c:\xed", "c:\xa0", "c:\x80"}},
        SplitCase{"csi_with_parameters_and_intermediates",
                  "\x1b[1;34m\x1b[?25l\x1b[2 qx",
                  {"C:\\e[1;34m", "C:\\e[?25l", "C:\\e[2 q", "c:x"}},
        SplitCase{"escapes_with_and_without_intermediates",
                  "\x1b=\x1b(B\x1b"
                  "7",
                  {"e:\\e=", "e:\\e(B", "e:\\e7"}},
        SplitCase{"strings_end_at_bel_or_st",
                  "\x1b]0;title\a\x1bP1$r\x1b\\z",
                  {"s:\\e]0;title\a", "s:\\eP1$r\\e\\", "c:z"}},
        SplitCase{"csi_broken_by_a_control_byte", "\x1b[1\x01m", {"b:\\e[1", "k:\x01", "c:m"}},
        SplitCase{"sequences_cut_short_at_the_end", "a\x1b[12", {"c:a", "b:\\e[12"}},
        SplitCase{"lone_escape_at_the_end", "a\x1b", {"c:a", "b:\\e"}},
        SplitCase{"unterminated_string", "\x1b]8;;http://x", {"b:\\e]8;;http://x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Csi, GivesItsNumbersMarkerAndFinal) {
    const Token t = read_token("\x1b[?1;;25:3h", 0);
    ASSERT_EQ(t.kind, Piece::csi);
    EXPECT_EQ(t.parameters, "?1;;25:3");
    EXPECT_EQ(t.private_marker, '?');
    EXPECT_EQ(t.numbers, (std::vector<int>{1, omitted, 25, 3}));
    EXPECT_EQ(t.final, 'h');
    EXPECT_FALSE(t.is_csi('h')) << "a private mode is not the plain sequence";
    EXPECT_EQ(t.number(1, 7), 7);
    EXPECT_EQ(t.number(9, 7), 7);
    const Token empty = read_token("\x1b[H", 0);
    EXPECT_EQ(empty.numbers, std::vector<int>{omitted});
    EXPECT_TRUE(empty.is_csi('H'));
    EXPECT_EQ(read_token("\x1b[99999999999m", 0).numbers, std::vector<int>{largest_parameter});
}

struct SgrCase {
    const char* name;
    std::vector<int> numbers;
    Pen pen;
};

void PrintTo(const SgrCase& c, std::ostream* os) {
    *os << c.name;
}

class Sgr : public ::testing::TestWithParam<SgrCase> {};

TEST_P(Sgr, SetsThePen) {
    Pen pen;
    pen.bold = true;  // what came before, which a reset clears
    apply_sgr(GetParam().numbers, pen);
    EXPECT_EQ(pen, GetParam().pen);
}

Pen pen(int fg, int bg, bool bold = false, bool blink = false, bool reverse = false) {
    return Pen{fg, bg, bold, blink, reverse};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sgr,
    ::testing::Values(
        SgrCase{"reset_by_omitted_number", {omitted}, pen(default_colour, default_colour)},
        SgrCase{"ansi_colours", {0, 34, 43}, pen(4, 3)},
        SgrCase{"bright_colours", {0, 96, 101}, pen(14, 9)},
        SgrCase{"palette_colours", {0, 38, 5, 200, 48, 5, 17}, pen(200, 17)},
        SgrCase{"direct_colour", {0, 38, 2, 255, 300, 1}, pen(direct_colour | 0xffff01, -1)},
        SgrCase{"attributes_on", {0, 5, 7}, pen(-1, -1, false, true, true)},
        SgrCase{"attributes_off", {5, 7, 22, 25, 27}, pen(-1, -1)},
        SgrCase{"defaults_again", {31, 41, 39, 49}, pen(-1, -1, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sgr, ReturnsTheNumbersItDoesNotKnow) {
    Pen p;
    EXPECT_EQ(apply_sgr({3, 31, 53}, p), (std::vector<int>{3, 53}));
    EXPECT_EQ(p.fg, 1);
}

TEST(Capture, RowsOfCellsWithColoursCarriedOver) {
    const CaptureRows rows =
        read_capture("a\x1b[1;94mb\x1b]8;;x\x1b\\\n\x01\xc3\xa9\xff\x1b[0m \n\x1b[4");
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0].glyph, "a");
    EXPECT_EQ(rows[0][0].pen, Pen{});
    EXPECT_EQ(rows[0][1].pen, pen(12, -1, true));
    ASSERT_EQ(rows[1].size(), 3u);
    EXPECT_EQ(rows[1][0].glyph, "\xc3\xa9");
    EXPECT_EQ(rows[1][0].pen, pen(12, -1, true)) << "the colours carry over the row's end";
    EXPECT_EQ(rows[1][1].glyph, "\xef\xbf\xbd");
    EXPECT_EQ(rows[1][2].pen, Pen{});
    EXPECT_TRUE(rows[2].empty());
}

}  // namespace
}  // namespace fernapp::screen_text
