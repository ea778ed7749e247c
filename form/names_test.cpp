#include "form/names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "session/application_record.hpp"

namespace fernapp {
namespace {

struct BlankCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const BlankCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplaceBlanks : public testing::TestWithParam<BlankCase> {};

TEST_P(ReplaceBlanks, TurnsEveryBlankIntoAnUnderscore) {
    std::string text = GetParam().text;
    replace_blanks(text);
    EXPECT_EQ(text, GetParam().expected);
    EXPECT_EQ(text.size(), GetParam().text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceBlanks,
    testing::Values(BlankCase{"BoardName", "The Sample Board", "The_Sample_Board"},
                    BlankCase{"City", "Twin Oaks", "Twin_Oaks"},
                    BlankCase{"LeadingAndTrailing", "  Oak ", "__Oak_"},
                    BlankCase{"OnlyBlanks", "   ", "___"}, BlankCase{"Empty", "", ""},
                    BlankCase{"CommaKept", "Bits, Bytes", "Bits,_Bytes"},
                    BlankCase{"TabKept", "Twin\tOaks", "Twin\tOaks"},
                    BlankCase{"UnderscoresAndCaseKept", "a_B c", "a_B_c"},
                    BlankCase{"ControlAndHighBytesKept", std::string("\x01 \xFF\x00 ", 5),
                              std::string("\x01_\xFF\x00_", 5)},
                    BlankCase{"NonBreakingSpaceKept",
                              "A\xFF"
                              "B",
                              "A\xFF"
                              "B"}),
    [](const testing::TestParamInfo<BlankCase>& info) { return std::string(info.param.name); });

TEST(NormaliseNames, TouchesOnlyBoardNameAndCity) {
    {
        ApplicationRecord r;
        r.board_name = " The Sample Board ";
        r.city = "Twin Oaks";
        r.state = "New York";
        r.sysop_first = "Mary Ann";
        r.sysop_last = "Van Dyke";
        r.phone = "1 555 555 0123";
        r.max_bps = "28 800";
        r.bbs_software = "Sample BBS";
        r.answer = "y y";

        normalise_names(r);

        EXPECT_EQ(r.board_name, "_The_Sample_Board_");
        EXPECT_EQ(r.city, "Twin_Oaks");
        EXPECT_EQ(r.state, "New York");
        EXPECT_EQ(r.sysop_first, "Mary Ann");
        EXPECT_EQ(r.sysop_last, "Van Dyke");
        EXPECT_EQ(r.phone, "1 555 555 0123");
        EXPECT_EQ(r.max_bps, "28 800");
        EXPECT_EQ(r.bbs_software, "Sample BBS");
        EXPECT_EQ(r.answer, "y y");
    }
}

}  // namespace
}  // namespace fernapp
