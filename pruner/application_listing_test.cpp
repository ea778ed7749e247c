#include "pruner/application_listing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fernapp {
namespace {

DirectoryListing listing_of(std::vector<DirectoryEntry> entries) {
    DirectoryListing listing;
    listing.directory = "/srv/apps";
    listing.entries = std::move(entries);
    listing.bytes_free = 1000;
    return listing;
}

TEST(ApplicationListing, DirectoryShowsAsDirAndAddsNothing) {
    const auto lines = format_application_listing(
        listing_of({{"Morris.app", 422, 0, false}, {"old.app", 4096, 0, true}}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].substr(0, 32), "old.app                    <DIR>");
    EXPECT_EQ(lines[4], "        2 file(s)            422 bytes");
}

TEST(ApplicationListing, CountAndTotalStayApartHoweverLarge) {
    const auto lines =
        format_application_listing(listing_of({{"Z.app", 214748364800ULL, 0, false}}));
    EXPECT_EQ(lines[3], "        1 file(s) 214,748,364,800 bytes");
    DirectoryListing huge = listing_of({{"Z.app", 18446744073709551615ULL, 0, false}});
    huge.bytes_free = 18446744073709551615ULL;
    const auto big = format_application_listing(huge);
    EXPECT_EQ(big[3], "        1 file(s) 18,446,744,073,709,551,615 bytes");
    EXPECT_EQ(big[4], "      18,446,744,073,709,551,615 bytes free");
}

TEST(ApplicationListing, NameBytesAreKeptForTheGlyphs) {
    const std::string name = "zz\f Directory of C:\\APPS\r\rTrusted.app";
    EXPECT_EQ(listed_name(DirectoryEntry{name, 1, 0, false}), name);
    const auto lines = format_application_listing(listing_of({{name, 1, 0, false}}));
    EXPECT_EQ(lines[2].substr(0, name.size() + 1), name + " ");
}

struct NameRowCase {
    const char* name;
    std::string file_name;
    std::string row_start;  // how the entry's row begins
};

void PrintTo(const NameRowCase& c, std::ostream* os) {
    *os << c.name;
}

class ListingNameRows : public ::testing::TestWithParam<NameRowCase> {};

// Every entry stays on one row of the screen, however long its name: a name
// that would run past column 80 is cut and marked, and no part of it begins
// a row of its own.
TEST_P(ListingNameRows, EachNameOnItsOwnRow) {
    const NameRowCase& c = GetParam();
    const auto lines = format_application_listing(
        listing_of({{c.file_name, 422, 0, false}, {"Morris.app", 93, 0, false}}));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_LE(lines[2].size(), 80u) << lines[2];
    EXPECT_EQ(lines[2].substr(0, c.row_start.size()), c.row_start) << lines[2];
    EXPECT_NE(lines[2].find("        422  "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].substr(0, 32), "Morris.app                    93") << lines[3];
}

const std::string forged =
    "xxxxxxxxxx FORGED ROW: Morris.app  approved by coordinator"
    "                                     .app";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingNameRows,
    ::testing::Values(NameRowCase{"short_name_padded", "A.app", "A.app               "},
                      NameRowCase{"name_of_20", std::string(16, 'n') + ".app",
                                  std::string(16, 'n') + ".app          422"},
                      NameRowCase{"longest_that_fits", std::string(45, 'n') + ".app",
                                  std::string(45, 'n') + ".app          422"},
                      NameRowCase{"one_too_long", std::string(46, 'n') + ".app",
                                  std::string(46, 'n') + ".a\xaf          422"},
                      NameRowCase{"forged_row", forged, forged.substr(0, 48) + "\xaf "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationListing, OrdinaryEntryRowAsDirShowsIt) {
    const auto lines = format_application_listing(listing_of({{"Morris.app", 1234, 0, false}}));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2].size(), 50u) << lines[2];
    EXPECT_EQ(lines[2].substr(0, 34), "Morris.app                 1,234  ") << lines[2];
}

}  // namespace
}  // namespace fernapp
