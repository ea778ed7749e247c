#include "coordinator/nodelist_entry.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace fernapp {
namespace {

const std::string sample =
    ",123,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

struct EntryCase {
    const char* name;
    std::string line;
    std::string fault;  // empty: the entry is fit to add
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class NodeEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NodeEntry, IsCheckedAgainstTheNodelistRules) {
    EXPECT_EQ(node_entry_fault(GetParam().line), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeEntry,
    ::testing::Values(
        EntryCase{"the_form_s_line", sample, ""},
        EntryCase{"no_flags_and_a_trailing_comma", ",5,Board,Place,Sysop,-Unpublished-,300,", ""},
        EntryCase{"private_node", "Pvt,5,Board,Place,Sysop,-Unpublished-,300,CM", ""},
        EntryCase{"keyword_apart_from_case", "HOLD,5,Board,Place,Sysop,1-2,300", ""},
        EntryCase{"internet_flags_with_values",
                  ",5,Board,Place,Sysop,000-0,300,IBN:24554,INA:bbs.example.org,ITN,U,MYFLAG", ""},
        EntryCase{"an_online_time_past_the_day", ",5,Board,Place,Sysop,1-2,300,TAY",
                  "flag TAY is not a nodelist flag"},
        EntryCase{"online_times_and_mail_hours",
                  ",5,Board,Place,Sysop,1-2,300,Tgx,#02,!09,IBN:24554,U,MYFLAG,X", ""},
        EntryCase{"six_fields", ",5,Board,Place,Sysop,1-2",
                  "the entry has 6 fields, a nodelist entry 7 or more"},
        EntryCase{"unknown_keyword", "Boss,5,Board,Place,Sysop,1-2,300",
                  "keyword Boss is not a nodelist keyword"},
        EntryCase{"a_block_keyword", "Host,5,Board,Place,Sysop,1-2,300",
                  "keyword Host begins a block, not a node"},
        EntryCase{"node_zero", ",0,Board,Place,Sysop,1-2,300",
                  "node number 0 is not a number from 1 to 32767"},
        EntryCase{"node_number_too_big", ",32768,Board,Place,Sysop,1-2,300",
                  "node number 32768 is not a number from 1 to 32767"},
        EntryCase{"node_number_not_digits", ",12a,Board,Place,Sysop,1-2,300",
                  "node number 12a is not a number from 1 to 32767"},
        EntryCase{"a_blank_in_the_name", ",5,Big Board,Place,Sysop,1-2,300",
                  "name holds a blank a nodelist line cannot hold"},
        EntryCase{"a_byte_above_ascii", ",5,Board,M\x81nchen,Sysop,1-2,300",
                  "location holds a character a nodelist line cannot hold"},
        EntryCase{"a_control_character_in_a_flag", ",5,Board,Place,Sysop,1-2,300,C\tM",
                  "a flag holds a character a nodelist line cannot hold"},
        EntryCase{"empty_sysop", ",5,Board,Place,,1-2,300", "the sysop is empty"},
        EntryCase{"phone_with_letters", ",5,Board,Place,Sysop,1-555-CALL,300",
                  "phone 1-555-CALL is neither digits joined by - nor -Unpublished-"},
        EntryCase{"phone_with_a_double_hyphen", ",5,Board,Place,Sysop,1--5,300",
                  "phone 1--5 is neither digits joined by - nor -Unpublished-"},
        EntryCase{"speed_not_in_the_list", ",5,Board,Place,Sysop,1-2,57600",
                  "speed 57600 is not a nodelist speed"},
        EntryCase{"unknown_mailer", ",5,Board,Place,Sysop,1-2,2400,CM,??",
                  "flag ?? is not a nodelist flag"},
        EntryCase{"an_empty_flag", ",5,Board,Place,Sysop,1-2,2400,CM,,XA", "a flag is empty"},
        EntryCase{"a_value_on_a_flag_without_one", ",5,Board,Place,Sysop,1-2,2400,CM:1",
                  "flag CM:1 is not a nodelist flag"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodelistFields, SplitsAtEveryComma) {
    const auto fields = nodelist_fields(",1,,a");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], "");
    EXPECT_EQ(fields[3], "a");
}

}  // namespace
}  // namespace fernapp
