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

}  // namespace
}  // namespace fernapp
