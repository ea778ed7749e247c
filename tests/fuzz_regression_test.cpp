// Inputs that the fuzz targets once found breaking an invariant, kept as
// plain cases (their raw forms are also in fuzz/corpus/).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "console/items.hpp"
#include "console/key_decoder.hpp"
#include "delivery/binkd_config.hpp"

namespace fernapp {
namespace {

using namespace std::chrono_literals;

const KeyDecoder::Time t0 = KeyDecoder::Time{} + 1h;

std::vector<Key> take_all(KeyDecoder& d, KeyDecoder::Time now) {
    std::vector<Key> keys;
    while (auto key = d.next(now)) keys.push_back(*key);
    return keys;
}

TEST(FuzzRegression, EndOfInputDecidesAnEscapeLeftByDecidingAnother) {
    // A key string beginning with ESC ESC keeps both waiting; deciding them
    // gives Esc and leaves the second ESC on its own, which must be decided too.
    KeyDecoder d({{"\x1b\x1b[A", Key::named(KeyName::up)}}, Charset::utf8(),
                 KeyDecoder::Mode::stream);
    d.feed("\x1b\x1b", t0);
    EXPECT_TRUE(take_all(d, t0).empty());
    d.finish();
    EXPECT_EQ(d.pending_bytes(), 0u);
    EXPECT_FALSE(d.deadline());
    const std::vector<Key> expected{Key::character(key_escape), Key::character(key_escape)};
    EXPECT_EQ(take_all(d, t0), expected);
}

TEST(FuzzRegression, AnEndlessEscapeSequenceIsNotHeldWhole) {
    for (auto mode : {KeyDecoder::Mode::terminal, KeyDecoder::Mode::stream}) {
        KeyDecoder d({}, Charset::utf8(), mode);
        d.feed("\x1b[" + std::string(10000, '0'), t0);
        EXPECT_LE(d.pending_bytes(), 64u);
        EXPECT_TRUE(take_all(d, t0).empty());
        // The sequence is still one key without meaning at its end, or at
        // the silence; what follows is typed.
        d.feed("1;2mx", t0 + 1ms);
        EXPECT_EQ(d.pending_bytes(), 0u);
        const std::vector<Key> keys{Key::named(KeyName::other), Key::character('x')};
        EXPECT_EQ(take_all(d, t0 + 1ms), keys);
        d.feed("\x1b[" + std::string(10000, '0'), t0 + 2ms);
        EXPECT_EQ(take_all(d, t0 + 100ms), std::vector<Key>{Key::named(KeyName::other)});
        EXPECT_EQ(d.pending_bytes(), 0u);
    }
}

TEST(FuzzRegression, NumbersBeyondDoubleRangeOverflowOnlyWhenLarge) {
    const std::string zeros(400, '0');
    struct Case {
        std::string typed;
        ItemStatus status;
    };
    const Case cases[] = {
        {"-0." + zeros + "1", ItemStatus::ok},        // too small, no exponent
        {"0." + zeros + "1E+1", ItemStatus::ok},      // too small, exponent up
        {"1" + zeros + "e-1", ItemStatus::overflow},  // too large, exponent down
        {"1" + zeros, ItemStatus::overflow},
        {"1e-400", ItemStatus::ok},
        {"1D400", ItemStatus::overflow},
    };
    for (const Case& c : cases) {
        const NumberItem item = parse_number_item(c.typed);
        EXPECT_EQ(item.status, c.status) << c.typed.substr(0, 12) << "... of " << c.typed.size();
        EXPECT_EQ(item.value, 0.0f) << c.typed.substr(0, 12);
    }
}

TEST(FuzzRegression, ABinkdDomainWithAnEmptyWordIsRefused) {
    // An empty path read as a domain without one; an alias of "" as a base.
    EXPECT_NE(parse_binkd_config_text("domain pdob \"\" 3\n").error, "");
    EXPECT_NE(parse_binkd_config_text("domain a alias-for \"\"\n").error, "");
}

TEST(FuzzRegression, ABinkdPathThatEndsInSlashesIsAPathEvenWhenItSpellsTheKeyword) {
    const BinkdConfigText text = parse_binkd_config_text("doMain f Alias-for//// 21\n");
    ASSERT_EQ(text.domains.size(), 1u);
    EXPECT_EQ(text.domains[0].path, "Alias-for");
    EXPECT_EQ(text.domains[0].zone, 21);
}

}  // namespace
}  // namespace fernapp
