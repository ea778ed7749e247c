#include "delivery/ftn_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace fernapp {
namespace {

struct AddressCase {
    const char* name;
    const char* text;
    std::optional<FtnAddress> address;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class FtnAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(FtnAddresses, ParseAsZoneNetNodeAndPoint) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(parse_ftn_address(c.text), c.address) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtnAddresses,
    ::testing::Values(
        AddressCase{"Node", "77:100/0", FtnAddress{77, 100, 0, 0}},
        AddressCase{"OtherZone", "1:100/77", FtnAddress{1, 100, 77, 0}},
        AddressCase{"Point", "2:5020/999.1", FtnAddress{2, 5020, 999, 1}},
        AddressCase{"PointZeroIsTheNode", "2:5020/999.0", FtnAddress{2, 5020, 999, 0}},
        AddressCase{"LargestNumbers", "65535:65535/65535.65535",
                    FtnAddress{65535, 65535, 65535, 65535}},
        // An address all the same, only one without an outbound name.
        AddressCase{"ZoneAboveTheOutboundsNames", "4096:100/0", FtnAddress{4096, 100, 0, 0}},
        AddressCase{"LeadingZeros", "077:0100/00", FtnAddress{77, 100, 0, 0}},
        AddressCase{"Empty", "", std::nullopt}, AddressCase{"NoNode", "77:100", std::nullopt},
        AddressCase{"NoZone", "100/0", std::nullopt},
        AddressCase{"ZoneZero", "0:100/0", std::nullopt},
        AddressCase{"ZoneTooLarge", "65536:100/0", std::nullopt},
        AddressCase{"NetTooLarge", "1:65536/0", std::nullopt},
        AddressCase{"SixDigits", "1:000100/0", std::nullopt},
        AddressCase{"EmptyPoint", "1:100/0.", std::nullopt},
        AddressCase{"Domain", "1:100/0@fidonet", std::nullopt},
        AddressCase{"Blank", "1:100/0 ", std::nullopt},
        AddressCase{"LeadingBlank", " 1:100/0", std::nullopt},
        AddressCase{"Sign", "1:+100/0", std::nullopt},
        AddressCase{"Negative", "1:100/-1", std::nullopt},
        AddressCase{"Letters", "1:1oo/0", std::nullopt},
        AddressCase{"LineEnd", "1:100/0\n", std::nullopt},
        AddressCase{"TwoPoints", "1:100/0.1.2", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtnAddress, WritesThePointOnlyWhenThereIsOne) {
    EXPECT_EQ(to_string(FtnAddress{77, 100, 0, 0}), "77:100/0");
    EXPECT_EQ(to_string(FtnAddress{2, 5020, 999, 1}), "2:5020/999.1");
    EXPECT_EQ(to_string(*parse_ftn_address("077:0100/00.0")), "77:100/0");
}

TEST(FtnAddress, ZoneOnItsOwn) {
    EXPECT_EQ(parse_zone("77"), 77);
    EXPECT_EQ(parse_zone("4096"), 4096);
    EXPECT_EQ(parse_zone("65535"), 65535);
    for (const char* bad : {"", "0", "65536", "1:", " 1", "x", "-1", "99999"})
        EXPECT_EQ(parse_zone(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace fernapp
