#include "pruner/field_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/failure.hpp"

namespace fernapp {
namespace {

const std::string sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP";

std::string sample_file() {
    return sample_line +
           "\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\nVoice #      : 1-555-555-0199\r\n";
}

struct Reading {
    int count;
    std::vector<std::string> fields;  // fields 1 to the last one read this cycle
};

Reading read_all(const std::string& bytes, int fields_to_show) {
    FieldList list;
    InputFile file = InputFile::from_bytes(bytes);
    Reading reading{read_field_list(file, list), {}};
    for (int i = 1; i <= fields_to_show; ++i) reading.fields.push_back(list.field[i]);
    return reading;
}

int failure_of(const std::string& bytes) {
    try {
        read_all(bytes, 0);
    } catch (const Failure& failure) {
        return failure.number;
    }
    return 0;
}

TEST(FieldList, SampleFileStopsAtTheLoneCarriageReturnLine) {
    const Reading r = read_all(sample_file(), 15);
    EXPECT_EQ(r.count, 13);
    const std::vector<std::string> expected = {"",
                                               "999",
                                               "The_Sample_Board",
                                               "Twin_Oaks_OH",
                                               "Pat_Morrison",
                                               "1-555-555-0123",
                                               "28800",
                                               "CM",
                                               "XA",
                                               "V32b",
                                               "V42",
                                               "VFC",
                                               "MNP",
                                               "",
                                               ""};
    EXPECT_EQ(r.fields, expected);
}

TEST(FieldList, SampleAssignmentFileIs93Bytes) {
    FieldList list;
    InputFile file = InputFile::from_bytes(sample_file());
    const int count = read_field_list(file, list);
    list.field[2] = "123";
    const std::string bytes = node_assignment_bytes(list, count);
    EXPECT_EQ(bytes.size(), 93u);
    EXPECT_EQ(bytes, ",123" + sample_line.substr(4) + "\r\n");
}

struct ItemCase {
    const char* name;
    std::string bytes;
    int count;
    std::vector<std::string> fields;  // the kept fields, 1 to count
};

void PrintTo(const ItemCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldListCases : public ::testing::TestWithParam<ItemCase> {};

TEST_P(FieldListCases, ReadsTheKeptFields) {
    const ItemCase& c = GetParam();
    const Reading r = read_all(c.bytes, c.count > 0 ? c.count : 0);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.fields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(
    ItemRules, FieldListCases,
    ::testing::Values(
        ItemCase{"empty_file", "", -1, {}}, ItemCase{"one_item_without_line_end", "abc", 0, {}},
        ItemCase{"node_number_only", ",123\r\n", 1, {""}},
        ItemCase{"three_lines_end_of_file_drops_the_last", "a\r\nb\r\nc\r\n", 2, {"a", "b"}},
        ItemCase{"lf_line_ends_run_together", "a\nb\nc\n", 0, {}},
        ItemCase{"lf_then_cr_dropped", "a\n\rb,c,d\r\n", 2, {"ab", "c"}},
        ItemCase{"ctrl_z_ends_the_file", "a,b,c\x1a,d,e,f\r\n", 2, {"a", "b"}},
        ItemCase{"blanks_around_fields_dropped", "x,  9600  ,b c ,z\r\n", 3, {"x", "9600", "b c"}},
        ItemCase{"leading_tab_dropped_trailing_tab_kept", "x,\t a\t,y,z\r\n", 3, {"x", "a\t", "y"}},
        ItemCase{"quoted_item_keeps_commas_and_line_ends",
                 "x,\"a,b\r\nc\" ,y,z\r\n",
                 3,
                 {"x", "a,b\r\nc", "y"}},
        ItemCase{"quote_inside_unquoted_item_collected", "x,ab\"c,y,z\r\n", 3, {"x", "ab\"c", "y"}},
        ItemCase{"quoted_then_rest_is_next_item",
                 ",\"Joe's\"_BBS,y,z\r\n",
                 4,
                 {"", "Joe's", "_BBS", "y"}},
        ItemCase{
            "unquoted_starting_with_quote_after_tab", "x,\t\"q\"r,y,z\r\n", 3, {"x", "q", "y"}},
        ItemCase{"nul_dropped", std::string("x,a\0b,y,z\r\n", 11), 3, {"x", "ab", "y"}},
        ItemCase{"first_two_fields_never_stop", ",,,\r\n", 1, {""}},
        ItemCase{
            "two_empty_fields_stop_early", ",999,b,c,d,,,e,f\r\n", 5, {"", "999", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST(FieldList, HundredFieldsKeepNinetyNine) {
    std::string bytes;
    for (int i = 1; i <= 150; ++i) bytes.append("f").append(std::to_string(i)).append(",");
    const Reading r = read_all(bytes, 99);
    EXPECT_EQ(r.count, 99);
    EXPECT_EQ(r.fields.back(), "f99");
}

TEST(FieldList, TrailingBlankAfterLastLineIsInputPastEnd) {
    EXPECT_EQ(failure_of("a\r\n "), input_past_end);
}

TEST(FieldList, ItemLengthLimit) {
    EXPECT_EQ(failure_of("x," + std::string(32766, 'a') + ",y\r\n"), 0);
    EXPECT_EQ(failure_of("x," + std::string(32767, 'a') + ",y\r\n"), illegal_function_call);
    // The opening quote counts towards a quoted item's length.
    EXPECT_EQ(failure_of("x,\"" + std::string(32765, 'a') + "\",y\r\n"), 0);
    EXPECT_EQ(failure_of("x,\"" + std::string(32766, 'a') + "\",y\r\n"), illegal_function_call);
}

struct BoundCase {
    const char* name;
    std::string bytes;
    int failure;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class ItemBound : public testing::TestWithParam<BoundCase> {};

// One item takes at most 32,767 bytes of the file, the bytes that the rules
// drop (NUL, LF) and the blanks before it included.
TEST_P(ItemBound, CountsEveryByteTheItemTakes) {
    EXPECT_EQ(failure_of(GetParam().bytes), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ItemBound,
    testing::Values(
        BoundCase{"nul_bytes_up_to_the_bound", "x," + std::string(32766, '\0') + "a,y\r\n", 0},
        BoundCase{"nul_bytes_past_the_bound", "x," + std::string(32767, '\0') + "a,y\r\n",
                  illegal_function_call},
        BoundCase{"line_feeds_past_the_bound", "x,a" + std::string(40000, '\n') + ",y\r\n",
                  illegal_function_call},
        BoundCase{"blanks_before_the_item", "x," + std::string(40000, ' ') + "a,y\r\n",
                  illegal_function_call},
        BoundCase{"blanks_after_a_closing_quote", "x,\"a\"" + std::string(40000, ' ') + ",y\r\n",
                  illegal_function_call},
        BoundCase{"nul_bytes_in_quotes", "x,\"" + std::string(40000, '\0') + "\",y\r\n",
                  illegal_function_call},
        BoundCase{"a_file_of_nothing_but_nul_bytes", std::string(1 << 20, '\0'),
                  illegal_function_call}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST(FieldList, ShorterReadLeavesEarlierFieldsInPlace) {
    FieldList list;
    {
        InputFile first = InputFile::from_bytes(sample_file());
        read_field_list(first, list);
    }
    list.field[2] = "123";
    InputFile second = InputFile::from_bytes("abc");
    EXPECT_EQ(read_field_list(second, list), 0);
    EXPECT_EQ(list.field[1], "abc");
    EXPECT_EQ(list.field[2], "123");  // what the node number question left there
}

TEST(FieldList, AssignmentBytesBelowOneFieldAreEmpty) {
    FieldList list;
    list.field[1] = "a";
    EXPECT_EQ(node_assignment_bytes(list, 0), "");
    EXPECT_EQ(node_assignment_bytes(list, -1), "");
    EXPECT_EQ(node_assignment_bytes(list, 1), "a\r\n");
}

}  // namespace
}  // namespace fernapp
