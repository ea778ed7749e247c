#include "coordinator/nodelist_segment.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace fernapp {
namespace {

using Outcome = SegmentInsertion::Outcome;

const std::string host = "Host,100,Fernwire_Net,Twin_Oaks_OH,Pat_Host,1-555-555-0100,9600,CM,XA";
const std::string one = ",1,The_Other_Board,Twin_Oaks_OH,Jo_Other,1-555-555-0101,9600,CM,XA";
const std::string two_hundred = ",200,Far_Board,Twin_Oaks_OH,Jo_Far,1-555-555-0200,9600,CM,XA";
const std::string entry =
    ",123,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

struct InsertCase {
    const char* name;
    std::string before;
    std::string after;  // the segment with the entry
};

void PrintTo(const InsertCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(SegmentInsert, PutsTheLineInNodeOrderAndLeavesEveryOtherByte) {
    const SegmentInsertion result = insert_segment_entry(GetParam().before, 77, 100, entry);
    ASSERT_EQ(result.outcome, Outcome::added) << result.reason;
    EXPECT_EQ(result.bytes, GetParam().after);
}

const std::string n = "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentInsert,
    ::testing::Values(
        InsertCase{"between_two_nodes", ";S head" + n + host + n + one + n + two_hundred + n,
                   ";S head" + n + host + n + one + n + entry + n + two_hundred + n},
        InsertCase{"after_the_last_node", host + n + one + n + ";about the net" + n,
                   host + n + one + n + entry + n + ";about the net" + n},
        InsertCase{"an_s_comment_stays_with_the_entry_above_it",
                   host + n + one + n + ";S of node 1" + n + ";S more of it" + n + two_hundred + n,
                   host + n + one + n + ";S of node 1" + n + ";S more of it" + n + entry + n +
                       two_hundred + n},
        InsertCase{"right_after_the_host", host + n + two_hundred + n,
                   host + n + entry + n + two_hundred + n},
        InsertCase{"comments_before_a_node_stay_with_it",
                   host + n + one + n + ";about 200" + n + two_hundred + n,
                   host + n + one + n + entry + n + ";about 200" + n + two_hundred + n},
        InsertCase{"lf_line_ends", host + "\n" + one + "\n",
                   host + "\n" + one + "\n" + entry + "\n"},
        InsertCase{"a_final_ctrl_z", host + n + one + n + "\x1a",
                   host + n + one + n + entry + n + "\x1a"},
        InsertCase{"no_line_end_before_the_ctrl_z", host + n + one + "\x1a",
                   host + n + one + n + entry + "\x1a"},
        InsertCase{"no_final_line_end", host + n + one, host + n + one + n + entry},
        InsertCase{"only_the_net_s_own_block",
                   "Zone,77,Fernwire,Place,Zc,-Unpublished-,300,CM" + n +
                       "Host,99,Other_Net,Place,Sy,1-2,300" + n + ",124,A,B,C,1-3,300" + n + host +
                       n + one + n + "Host,101,Next_Net,P,S,1-4,300" + n + ",5,A,B,C,1-5,300" + n,
                   "Zone,77,Fernwire,Place,Zc,-Unpublished-,300,CM" + n +
                       "Host,99,Other_Net,Place,Sy,1-2,300" + n + ",124,A,B,C,1-3,300" + n + host +
                       n + one + n + entry + n + "Host,101,Next_Net,P,S,1-4,300" + n +
                       ",5,A,B,C,1-5,300" + n},
        InsertCase{"under_the_host_before_the_first_hub_whatever_the_hubs_numbers",
                   host + n + ",2,A,B,C,1-5,300" + n + "Hub,120,Hub_Board,P,S,1-6,300" + n +
                       ",121,A,B,C,1-7,300" + n + ",130,A,B,C,1-8,300" + n,
                   host + n + ",2,A,B,C,1-5,300" + n + entry + n + "Hub,120,Hub_Board,P,S,1-6,300" +
                       n + ",121,A,B,C,1-7,300" + n + ",130,A,B,C,1-8,300" + n}),
    [](const auto& info) { return std::string(info.param.name); });

// The hubs of net 100: Hub 100 with 101 and 150, Hub 200 with 201.
const std::string hubs = host + n + ",5,A,B,C,1-5,300" + n + "Hub,100,Hub_A,P,S,1-6,300" + n +
                         ",101,A,B,C,1-7,300" + n + ",150,A,B,C,1-8,300" + n +
                         "Hub,200,Hub_B,P,S,1-9,300" + n + ",201,A,B,C,1-10,300" + n;

TEST(SegmentHub, ANamedHubTakesTheNodeInItsGroupInNumberOrder) {
    const SegmentInsertion result = insert_segment_entry(hubs, 77, 100, entry, 100);
    ASSERT_EQ(result.outcome, Outcome::added) << result.reason;
    const std::string expected = host + n + ",5,A,B,C,1-5,300" + n + "Hub,100,Hub_A,P,S,1-6,300" +
                                 n + ",101,A,B,C,1-7,300" + n + entry + n + ",150,A,B,C,1-8,300" +
                                 n + "Hub,200,Hub_B,P,S,1-9,300" + n + ",201,A,B,C,1-10,300" + n;
    EXPECT_EQ(result.bytes, expected);
    // Last of its group: before the next hub's line.
    const SegmentInsertion last =
        insert_segment_entry(hubs, 77, 100, ",160,B,P,S,1-555-555-0160,300", 100);
    ASSERT_EQ(last.outcome, Outcome::added) << last.reason;
    EXPECT_NE(
        last.bytes.find(",150,A,B,C,1-8,300" + n + ",160,B,P,S,1-555-555-0160,300" + n + "Hub,200"),
        std::string::npos)
        << last.bytes;
}

TEST(SegmentHub, WithoutAHubTheNodeStaysUnderTheHostAndAHubNotThereIsRefused) {
    const SegmentInsertion under_host =
        insert_segment_entry(hubs, 77, 100, ",160,B,P,S,1-555-555-0160,300");
    ASSERT_EQ(under_host.outcome, Outcome::added) << under_host.reason;
    EXPECT_NE(under_host.bytes.find(",5,A,B,C,1-5,300" + n + ",160,B,P,S,1-555-555-0160,300" + n +
                                    "Hub,100"),
              std::string::npos)
        << under_host.bytes;
    const SegmentInsertion missing = insert_segment_entry(hubs, 77, 100, entry, 300);
    EXPECT_EQ(missing.outcome, Outcome::refused);
    EXPECT_EQ(missing.reason, "it has no Hub 300 in net 100");
    // A hub's own number is taken.
    EXPECT_EQ(insert_segment_entry(hubs, 77, 100, ",200,B,P,S,1-2,300").outcome,
              Outcome::number_taken);
}

struct CanonicalCase {
    const char* name;
    std::string given;
    std::string written;
};

void PrintTo(const CanonicalCase& c, std::ostream* os) {
    *os << c.name;
}

class SegmentCanonical : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(SegmentCanonical, WritesTheEntryAsANodelistDoes) {
    const SegmentInsertion result = insert_segment_entry(host + n, 77, 100, GetParam().given);
    ASSERT_EQ(result.outcome, Outcome::added) << result.reason;
    EXPECT_EQ(result.entry, GetParam().written);
    EXPECT_EQ(result.bytes, host + n + GetParam().written + n);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentCanonical,
    ::testing::Values(
        CanonicalCase{"hold_in_capitals", "HOLD,123,B,P,S,1-2,300,CM", "Hold,123,B,P,S,1-2,300,CM"},
        CanonicalCase{"down_in_small_letters", "down,123,B,P,S,1-2,300", "Down,123,B,P,S,1-2,300"},
        CanonicalCase{"a_private_node_s_published_phone", "PVT,123,B,P,S,1-555-555-0123,300,XA",
                      "Pvt,123,B,P,S,-Unpublished-,300,XA"},
        CanonicalCase{"a_plain_node_as_it_is", ",123,B,P,S,1-2,300", ",123,B,P,S,1-2,300"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentInsertRefused, ANumberTakenInTheNetNamesItsBoard) {
    const std::string segment = host + n + ",123,The_Other_Board,P,S,1-9,300" + n;
    const SegmentInsertion result = insert_segment_entry(segment, 77, 100, entry);
    EXPECT_EQ(result.outcome, Outcome::number_taken);
    EXPECT_EQ(result.reason, "The_Other_Board");
    EXPECT_TRUE(result.bytes.empty());
}

TEST(SegmentInsertRefused, TheSameNumberInAnotherNetOrZoneIsFree) {
    const std::string segment = "Zone,78,Z,P,S,1-1,300" + n + "Host,100,N,P,S,1-2,300" + n +
                                ",123,Elsewhere,P,S,1-9,300" + n + "Zone,77,Z,P,S,1-1,300" + n +
                                "Host,101,N,P,S,1-2,300" + n + ",123,Next_Net,P,S,1-9,300" + n +
                                host + n;
    const SegmentInsertion result = insert_segment_entry(segment, 77, 100, entry);
    ASSERT_EQ(result.outcome, Outcome::added) << result.reason;
    EXPECT_EQ(result.bytes, segment + entry + n);
}

TEST(SegmentInsertRefused, ASegmentWithoutTheNetSaysSo) {
    const SegmentInsertion result =
        insert_segment_entry("Host,101,N,P,S,1-2,300" + n, 77, 100, entry);
    EXPECT_EQ(result.outcome, Outcome::refused);
    EXPECT_EQ(result.reason, "it has no Host line for net 100");
}

TEST(SegmentInsertRefused, AMalformedEntryGivesItsFault) {
    const SegmentInsertion result = insert_segment_entry(host + n, 77, 100, ",123,A,B,C,1-2,57600");
    EXPECT_EQ(result.outcome, Outcome::refused);
    EXPECT_EQ(result.reason, "speed 57600 is not a nodelist speed");
}

TEST(SegmentMatches, ThePhoneAndTheSysopAlreadyThereAreNamed) {
    const std::string segment = host + n + ",5,Old_Board,P,pat_morrison,1-555-555-0123,300" + n +
                                ",6,Quiet,P,Jo,-Unpublished-,300" + n;
    const SegmentInsertion result = insert_segment_entry(
        segment, 77, 100, ",123,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,2400");
    ASSERT_EQ(result.outcome, Outcome::added);
    ASSERT_EQ(result.matches.size(), 2u);
    EXPECT_EQ(result.matches[0].field, "phone");
    EXPECT_EQ(result.matches[0].name, "Old_Board");
    EXPECT_EQ(result.matches[0].net, 100);
    EXPECT_EQ(result.matches[0].node, 5);
    EXPECT_EQ(result.matches[1].field, "sysop");
    EXPECT_EQ(result.matches[1].value, "Pat_Morrison");
}

TEST(SegmentMatches, UnpublishedPhonesAreNoMatch) {
    const SegmentInsertion result =
        insert_segment_entry(host + n + ",6,Quiet,P,Jo,-Unpublished-,300" + n, 77, 100,
                             "Pvt,123,Board,P,Pat,-Unpublished-,300");
    ASSERT_EQ(result.outcome, Outcome::added);
    EXPECT_TRUE(result.matches.empty());
}

}  // namespace
}  // namespace fernapp
