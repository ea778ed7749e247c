// The screen picture renderer: tmux's capture text in, SVG out. The SVG is
// taken apart again into its <text> and <rect> elements and their attributes,
// so that the checks do not hang on the order of attributes.
#include "tools/screen_svg.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using fernapp::capture_to_svg;

struct Element {
    std::map<std::string, std::string> attrs;
    std::string content;  // up to the first child element or the end tag
    std::string inner;    // everything up to the end tag
};

std::vector<Element> elements(const std::string& svg, const std::string& name) {
    std::vector<Element> found;
    const std::regex tag("<" + name + "((?:\\s+[\\w:-]+=\"[^\"]*\")*)\\s*(/?)>");
    const std::regex attr("([\\w:-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator();
         ++it) {
        Element e;
        const std::string attrs = (*it)[1];
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attr);
             a != std::sregex_iterator(); ++a)
            e.attrs[(*a)[1]] = (*a)[2];
        if ((*it)[2] != "/") {
            const std::size_t start = static_cast<std::size_t>(it->position() + it->length());
            const std::size_t end = svg.find("</" + name + ">", start);
            e.inner = svg.substr(start, end - start);
            e.content = e.inner.substr(0, e.inner.find('<'));
        }
        found.push_back(e);
    }
    return found;
}

std::vector<Element> texts(const std::string& svg) {
    return elements(svg, "text");
}

// The rectangles other than the black ground under the whole picture.
std::vector<Element> background_rects(const std::string& svg) {
    std::vector<Element> found;
    for (const Element& r : elements(svg, "rect"))
        if (r.attrs.count("x") && !r.attrs.count("class")) found.push_back(r);
    return found;
}

std::string svg_of(const std::string& capture) {
    return capture_to_svg(capture, 0, 0, false);
}

const std::string esc = "\x1b[";

TEST(ScreenSvg, IsAnEightyByTwentyFiveGridOnBlack) {
    const std::string svg = svg_of("");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    const auto root = elements(svg, "svg");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].attrs.at("width"), std::to_string(80 * fernapp::svg_cell_width));
    EXPECT_EQ(root[0].attrs.at("height"), std::to_string(25 * fernapp::svg_cell_height));
    EXPECT_EQ(root[0].attrs.at("xmlns"), "http://www.w3.org/2000/svg");
    const auto rects = elements(svg, "rect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].attrs.at("fill"), "#000000");
    EXPECT_TRUE(texts(svg).empty());
}

// Foregrounds as tmux reports them, to the DOS colours they stand for.
TEST(ScreenSvg, ForegroundsMapToTheDosPalette) {
    const struct {
        std::string sgr;
        std::string hex;
    } cases[] = {
        {"30", "#000000"},       {"34", "#0000AA"},      {"32", "#00AA00"},
        {"36", "#00AAAA"},       {"31", "#AA0000"},      {"35", "#AA00AA"},
        {"33", "#AA5500"},       {"37", "#AAAAAA"},      {"90", "#555555"},
        {"94", "#5555FF"},       {"92", "#55FF55"},      {"96", "#55FFFF"},
        {"91", "#FF5555"},       {"95", "#FF55FF"},      {"93", "#FFFF55"},
        {"97", "#FFFFFF"},       {"39", "#AAAAAA"},      {"0", "#AAAAAA"},
        {"1;34", "#5555FF"},     {"1;33", "#FFFF55"},    {"1", "#FFFFFF"},
        {"38;5;4", "#0000AA"},   {"38;5;14", "#55FFFF"}, {"38;5;196", "#AA0000"},
        {"38;5;231", "#FFFFFF"}, {"38;5;16", "#000000"}, {"38;2;255;255;80", "#FFFF55"},
        {"38:5:9", "#FF5555"},   {"94;39", "#AAAAAA"},   {"96;1;22", "#55FFFF"},
    };
    for (const auto& c : cases) {
        const auto t = texts(svg_of(esc + c.sgr + "mX"));
        ASSERT_EQ(t.size(), 1u) << c.sgr;
        EXPECT_EQ(t[0].attrs.at("fill"), c.hex) << "SGR " << c.sgr;
    }
}

TEST(ScreenSvg, BackgroundsMapToTheDosPaletteAndReverseSwaps) {
    const struct {
        std::string sgr;
        std::string bg;
        std::string fg;
    } cases[] = {
        {"44", "#0000AA", "#AAAAAA"},      {"41", "#AA0000", "#AAAAAA"},
        {"43", "#AA5500", "#AAAAAA"},      {"46", "#00AAAA", "#AAAAAA"},
        {"104", "#5555FF", "#AAAAAA"},     {"107", "#FFFFFF", "#AAAAAA"},
        {"48;5;6", "#00AAAA", "#AAAAAA"},  {"96;7", "#55FFFF", "#000000"},
        {"34;43;7", "#0000AA", "#AA5500"},
    };
    for (const auto& c : cases) {
        const std::string svg = svg_of(esc + c.sgr + "mX");
        const auto rects = background_rects(svg);
        ASSERT_EQ(rects.size(), 1u) << c.sgr;
        EXPECT_EQ(rects[0].attrs.at("fill"), c.bg) << "SGR " << c.sgr;
        EXPECT_EQ(texts(svg).at(0).attrs.at("fill"), c.fg) << "SGR " << c.sgr;
    }
    // Black, given or by default, is the ground itself: no rectangle.
    EXPECT_TRUE(background_rects(svg_of(esc + "40mX" + esc + "49mY" + esc + "0mZ")).empty());
}

TEST(ScreenSvg, CharactersStandOnTheirCellsAndColoursCarryOverRows) {
    // As tmux prints the identification screen: a label, blanks in the
    // default colour, and an answer whose colour is given again after each blank.
    const std::string svg = svg_of(esc + "40m" + esc + "94mBBS Name" + esc + "39m   " + esc +
                                   "96mThe" + esc + "39m " + esc + "96mSample\nnext\n\n  ab");
    const auto t = texts(svg);
    ASSERT_EQ(t.size(), 4u) << svg;
    const int w = fernapp::svg_cell_width;
    const int h = fernapp::svg_cell_height;
    const struct {
        std::string content, x, length, fill;
        int row;
    } expected[] = {
        {"BBS Name", "0", std::to_string(8 * w), "#5555FF", 0},
        {"The Sample", std::to_string(11 * w), std::to_string(10 * w), "#55FFFF", 0},
        {"next", "0", std::to_string(4 * w), "#55FFFF", 1},
        {"ab", std::to_string(2 * w), std::to_string(2 * w), "#55FFFF", 3},
    };
    int baseline = -1;
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].content, expected[i].content);
        EXPECT_EQ(t[i].attrs.at("x"), expected[i].x) << expected[i].content;
        EXPECT_EQ(t[i].attrs.at("textLength"), expected[i].length) << expected[i].content;
        EXPECT_EQ(t[i].attrs.at("fill"), expected[i].fill) << expected[i].content;
        const int y = std::stoi(t[i].attrs.at("y"));
        if (i == 0) baseline = y;
        EXPECT_EQ(y, baseline + expected[i].row * h) << expected[i].content;
        EXPECT_GT(baseline, 0);
        EXPECT_LT(baseline, h);
    }
}

TEST(ScreenSvg, SpecialCharactersAreEscaped) {
    const auto t = texts(svg_of("a<b & \"c\" 'd' > ]]>"));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].content, "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt; ]]&gt;");
}

TEST(ScreenSvg, UnicodeIsKeptAndMalformedBytesAreReplaced) {
    // A CP437 glyph, a broken sequence, an encoded surrogate, a lone
    // continuation byte and a control character.
    const auto t = texts(svg_of("\xe2\x8c\x82|\xc3|\xed\xa0\x80|\x80|\x01|"));
    ASSERT_EQ(t.size(), 1u);
    const std::string r = "\xef\xbf\xbd";
    EXPECT_EQ(t[0].content, "\xe2\x8c\x82|" + r + "|" + r + r + r + "|" + r + "||");
    EXPECT_EQ(t[0].attrs.at("textLength"), std::to_string(11 * fernapp::svg_cell_width));
}

TEST(ScreenSvg, BlinkingTextIsMarkedAndAnimated) {
    const std::string svg = svg_of(esc + "40m" + esc + "5m" + esc + "34mFile saved as app12.txt" +
                                   esc + "0m" + esc + "96mMore? (y/n)");
    const auto t = texts(svg);
    ASSERT_EQ(t.size(), 2u) << svg;
    EXPECT_EQ(t[0].content, "File saved as app12.txt");
    EXPECT_EQ(t[0].attrs.at("class"), "blink");
    EXPECT_EQ(t[0].attrs.at("fill"), "#0000AA");
    const auto animations = elements(t[0].inner, "animate");
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0].attrs.at("attributeName"), "opacity");
    EXPECT_EQ(animations[0].attrs.at("repeatCount"), "indefinite");
    EXPECT_EQ(t[1].content, "More? (y/n)");
    EXPECT_EQ(t[1].attrs.count("class"), 0u);
    EXPECT_EQ(t[1].inner.find("<animate"), std::string::npos);
    // Blinking ends with 25 as well as with 0, and the same colour then
    // makes a run of its own.
    const auto split = texts(svg_of(esc + "5;96mab" + esc + "25mcd"));
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].attrs.at("class"), "blink");
    EXPECT_EQ(split[1].attrs.count("class"), 0u);
}

TEST(ScreenSvg, BackgroundRunsAreMergedPerRow) {
    const std::string svg = svg_of(esc + "44m    " + esc + "42m  " + esc + "40m  " + esc + "44m " +
                                   esc + "0m\n" + esc + "41m" + std::string(80, ' '));
    const auto rects = background_rects(svg);
    const int w = fernapp::svg_cell_width;
    const int h = fernapp::svg_cell_height;
    const struct {
        int x, y, width;
        std::string fill;
    } expected[] = {
        {0, 0, 4 * w, "#0000AA"},
        {4 * w, 0, 2 * w, "#00AA00"},
        {8 * w, 0, w, "#0000AA"},
        {0, h, 80 * w, "#AA0000"},
    };
    ASSERT_EQ(rects.size(), std::size(expected)) << svg;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].attrs.at("x"), std::to_string(expected[i].x)) << i;
        EXPECT_EQ(rects[i].attrs.at("y"), std::to_string(expected[i].y)) << i;
        EXPECT_EQ(rects[i].attrs.at("width"), std::to_string(expected[i].width)) << i;
        EXPECT_EQ(rects[i].attrs.at("height"), std::to_string(h)) << i;
        EXPECT_EQ(rects[i].attrs.at("fill"), expected[i].fill) << i;
    }
    // Blanks draw no text.
    EXPECT_TRUE(texts(svg).empty());
}

TEST(ScreenSvg, CursorIsAnUnderlineWhenVisible) {
    const int w = fernapp::svg_cell_width;
    const int h = fernapp::svg_cell_height;
    const std::string capture = "\n\n" + esc + "96mab";
    const auto cursors = [](const std::string& svg) {
        std::vector<Element> found;
        for (const Element& r : elements(svg, "rect"))
            if (r.attrs.count("class") && r.attrs.at("class") == "cursor") found.push_back(r);
        return found;
    };
    const auto shown = cursors(capture_to_svg(capture, 29, 4, true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].attrs.at("x"), std::to_string(29 * w));
    const int top = std::stoi(shown[0].attrs.at("y"));
    const int height = std::stoi(shown[0].attrs.at("height"));
    EXPECT_GE(top, 4 * h + h / 2);  // the lower part of its cell
    EXPECT_LE(top + height, 5 * h);
    EXPECT_EQ(shown[0].attrs.at("width"), std::to_string(w));
    // Under a character it takes that character's colour.
    const auto on_text = cursors(capture_to_svg(capture, 1, 2, true));
    ASSERT_EQ(on_text.size(), 1u);
    EXPECT_EQ(on_text[0].attrs.at("fill"), "#55FFFF");

    EXPECT_TRUE(cursors(capture_to_svg(capture, 29, 4, false)).empty());
    EXPECT_TRUE(cursors(capture_to_svg(capture, 80, 4, true)).empty());
    EXPECT_TRUE(cursors(capture_to_svg(capture, 0, 25, true)).empty());
    EXPECT_TRUE(cursors(capture_to_svg(capture, -1, 0, true)).empty());
}

TEST(ScreenSvg, WhatLiesOutsideTheGridIsLeftOut) {
    std::string capture = std::string(79, '-') + "ab\n";
    for (int row = 2; row <= 26; ++row)
        capture.append("r").append(std::to_string(row)).append("\n");
    const auto t = texts(svg_of(capture));
    ASSERT_EQ(t.size(), 25u);
    EXPECT_EQ(t[0].content, std::string(79, '-') + "a");
    EXPECT_EQ(t[24].content, "r25");
}

TEST(ScreenSvg, OtherEscapeSequencesTakeNoCells) {
    const auto t =
        texts(svg_of("\x1b]8;;http://x\x1b\\a\x1b(0b\x1b(B\x1b"
                     "7c" +
                     esc + "2Kd"));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].content, "abcd");
}

}  // namespace
