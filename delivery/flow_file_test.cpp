#include "delivery/flow_file.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace fernapp {
namespace {

struct LocationCase {
    const char* name;
    const char* base;
    int base_zone;
    FtnAddress node;
    std::vector<std::string> directories_to_make;
    const char* flow_file;
    const char* busy_file;
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class FlowFileLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(FlowFileLocations, FollowTheBinkleyTermOutbound) {
    const LocationCase& c = GetParam();
    const FlowFileLocation where = flow_file_location(c.base, c.base_zone, c.node);
    EXPECT_EQ(where.directories_to_make, c.directories_to_make);
    EXPECT_EQ(where.flow_file, c.flow_file);
    EXPECT_EQ(where.busy_file, c.busy_file);
    EXPECT_EQ(where.directory + "/",
              std::string(c.flow_file).substr(0, where.directory.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowFileLocations,
                         ::testing::Values(LocationCase{"NodeInTheBaseZone",
                                                        "/var/spool/ftn/outbound",
                                                        77,
                                                        {77, 100, 0, 0},
                                                        {},
                                                        "/var/spool/ftn/outbound/00640000.flo",
                                                        "/var/spool/ftn/outbound/00640000.bsy"},
                                           LocationCase{"LowerCaseHex",
                                                        "/out",
                                                        2,
                                                        {2, 0xabc, 0xdef0, 0},
                                                        {},
                                                        "/out/0abcdef0.flo",
                                                        "/out/0abcdef0.bsy"},
                                           LocationCase{"OtherZoneInBaseDotZzz",
                                                        "/out",
                                                        77,
                                                        {1, 100, 77, 0},
                                                        {"/out.001"},
                                                        "/out.001/0064004d.flo",
                                                        "/out.001/0064004d.bsy"},
                                           LocationCase{"ZoneInThreeHexDigits",
                                                        "/out",
                                                        1,
                                                        {2730, 1, 2, 0},
                                                        {"/out.aaa"},
                                                        "/out.aaa/00010002.flo",
                                                        "/out.aaa/00010002.bsy"},
                                           LocationCase{"TrailingSlashesDropped",
                                                        "/out//",
                                                        1,
                                                        {2, 1, 2, 0},
                                                        {"/out.002"},
                                                        "/out.002/00010002.flo",
                                                        "/out.002/00010002.bsy"},
                                           LocationCase{"PointInItsNodesPntDirectory",
                                                        "/out",
                                                        2,
                                                        {2, 5020, 999, 1},
                                                        {"/out/139c03e7.pnt"},
                                                        "/out/139c03e7.pnt/00000001.flo",
                                                        "/out/139c03e7.pnt/00000001.bsy"},
                                           LocationCase{"PointInAnotherZone",
                                                        "/out",
                                                        2,
                                                        {1, 100, 77, 0x1f},
                                                        {"/out.001", "/out.001/0064004d.pnt"},
                                                        "/out.001/0064004d.pnt/0000001f.flo",
                                                        "/out.001/0064004d.pnt/0000001f.bsy"},
                                           LocationCase{"RelativeBase",
                                                        "outbound",
                                                        77,
                                                        {77, 100, 0, 0},
                                                        {},
                                                        "outbound/00640000.flo",
                                                        "outbound/00640000.bsy"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AdditionCase {
    const char* name;
    const char* existing;
    const char* addition;
};

void PrintTo(const AdditionCase& c, std::ostream* os) {
    *os << c.name;
}

class FlowFileAdditions : public ::testing::TestWithParam<AdditionCase> {};

TEST_P(FlowFileAdditions, KeepEveryLineAndListThePathOnce) {
    const AdditionCase& c = GetParam();
    const std::string addition = flow_file_addition(c.existing, "/home/bbs/Morris.app");
    EXPECT_EQ(addition, c.addition);
    // Appended, the result lists the path exactly once and adds nothing more.
    const std::string merged = c.existing + addition;
    EXPECT_EQ(flow_file_addition(merged, "/home/bbs/Morris.app"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowFileAdditions,
    ::testing::Values(
        AdditionCase{"NewFile", "", "/home/bbs/Morris.app\n"},
        AdditionCase{"AfterOtherLines", "^/out/00000001.pkt\n#/out/a.mo0\n",
                     "/home/bbs/Morris.app\n"},
        AdditionCase{"LastLineWithoutLineEnd", "^/out/00000001.pkt", "\n/home/bbs/Morris.app\n"},
        AdditionCase{"DosLineEndsKept", "^/out/00000001.pkt\r\n", "/home/bbs/Morris.app\r\n"},
        AdditionCase{"DosLastLineWithoutLineEnd", "a\r\nb", "\r\n/home/bbs/Morris.app\r\n"},
        AdditionCase{"LastLineEndingInCrOnly", "a\r", "\n/home/bbs/Morris.app\n"},
        AdditionCase{"AlreadyListed", "/home/bbs/Morris.app\n", ""},
        AdditionCase{"AlreadyListedAmongOthers", "^/x.pkt\n/home/bbs/Morris.app\n~/y\n", ""},
        AdditionCase{"AlreadyListedWithDosLineEnd", "/home/bbs/Morris.app\r\n", ""},
        AdditionCase{"AlreadyListedWithoutLineEnd", "/home/bbs/Morris.app", ""},
        AdditionCase{"ListedToDeleteAfterSending", "^/home/bbs/Morris.app\n", ""},
        AdditionCase{"ListedToTruncateAfterSending", "#/home/bbs/Morris.app\n", ""},
        AdditionCase{"SentAlreadyCountsNot", "~/home/bbs/Morris.app\n", "/home/bbs/Morris.app\n"},
        AdditionCase{"LongerPathCountsNot", "/home/bbs/Morris.app.old\n", "/home/bbs/Morris.app\n"},
        AdditionCase{"ShorterPathCountsNot", "/home/bbs/Morris.ap\n", "/home/bbs/Morris.app\n"},
        AdditionCase{"OtherDirectoryCountsNot", "/home/Morris.app\n", "/home/bbs/Morris.app\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlowFileLine, TakesOnlyAnAbsolutePathWithoutLineEnds) {
    EXPECT_TRUE(fits_on_flow_line("/home/bbs/Morris.app"));
    EXPECT_TRUE(fits_on_flow_line("/home/b b s/De Vos.app"));
    for (const std::string& bad : {std::string(""), std::string("Morris.app"), std::string("/a\nb"),
                                   std::string("/a\rb"), std::string("/a\0b", 4)})
        EXPECT_FALSE(fits_on_flow_line(bad)) << bad;
}

}  // namespace
}  // namespace fernapp
