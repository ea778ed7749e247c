// The page's font draws every glyph of the DOS character set: the code
// points of all 256 bytes are in its character map, as fontconfig reads it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.hpp"
#include "tests/stream_run.hpp"

namespace {

TEST(WebFont, HasEveryGlyphOfTheDosCharacterSet) {
    const std::string font = std::string(FERNAPP_BUILD_DIR) + "/web-page/DejaVuSansMono.ttf";
    if (!fernapp::test::have_program("fc-query")) GTEST_SKIP() << "fc-query is not installed";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "the page is not built";
    const auto query = fernapp::test::run_shell("fc-query --format='%{charset}' '" + font + "'");
    ASSERT_EQ(query.status, 0) << query.err;
    // "20-7e a0-1c3 ...": ranges of hexadecimal code points.
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::istringstream words(query.out);
    for (std::string word; words >> word;) {
        const std::size_t dash = word.find('-');
        const auto first = static_cast<char32_t>(std::stoul(word.substr(0, dash), nullptr, 16));
        const auto last =
            dash == std::string::npos
                ? first
                : static_cast<char32_t>(std::stoul(word.substr(dash + 1), nullptr, 16));
        ranges.emplace_back(first, last);
    }
    ASSERT_FALSE(ranges.empty());
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = fernapp::cp437_glyph(static_cast<std::uint8_t>(byte));
        if (glyph == U' ') continue;  // a blank needs no glyph
        bool found = false;
        for (const auto& [first, last] : ranges) found = found || (glyph >= first && glyph <= last);
        EXPECT_TRUE(found) << "byte " << byte << ", U+" << std::hex << static_cast<unsigned>(glyph);
    }
}

}  // namespace
