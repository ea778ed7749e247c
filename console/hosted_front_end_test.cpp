// The hosted front end's pieces that need no page: the idle limit read from
// its setting, and the private sequences the page consumes.
#include "console/hosted_front_end.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fernapp {
namespace {

struct IdleCase {
    const char* name;
    const char* text;
    std::optional<long long> ms;
};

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

}  // namespace
}  // namespace fernapp
