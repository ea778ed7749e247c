#include "coordinator/take_in.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fernapp {
namespace {

struct NameCase {
    const char* name;
    const char* arrived;
    const char* lands_as;  // "" for a name that is no application's
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ArrivedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArrivedNames, LandUnderTheApplicationsOwnName) {
    EXPECT_EQ(arrived_application_name(GetParam().arrived), GetParam().lands_as);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivedNames,
    ::testing::Values(NameCase{"AsWritten", "Morris.app", "Morris.app"},
                      NameCase{"UpperCase", "MORRIS.APP", "MORRIS.APP"},
                      NameCase{"BinkdsFirstClash", "Morris.app.1", "Morris.app"},
                      NameCase{"BinkdsTwelfthClash", "morris.app.12", "morris.app"},
                      NameCase{"APacket", "0000abcd.pkt", ""},
                      NameCase{"AnotherNumberedFile", "Morris.txt.1", ""},
                      NameCase{"NoNumberAfterTheDot", "Morris.app.", ""},
                      NameCase{"LettersAfterTheDot", "Morris.app.bak", ""},
                      NameCase{"TheExtensionAlone", ".app.1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ContentCase {
    const char* name;
    std::string bytes;
    bool application;
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplicationContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ApplicationContent, IsANodelistEntryAsThePrunerReadsIt) {
    EXPECT_EQ(looks_like_application(GetParam().bytes), GetParam().application);
}

const std::string entry = ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,XA";

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationContent,
    ::testing::Values(ContentCase{"TheFormsFile", entry + "\r\n\r\r\n\r\nName:  --    : Pat\r\n",
                                  true},
                      ContentCase{"AHubsEntry", "Hub" + entry.substr(0) + "\r\n\r\r\n", true},
                      ContentCase{"AKeywordOfNoNodelist", "Boss" + entry + "\r\n\r\r\n", false},
                      ContentCase{"NoNodeNumber", ",nine,B,P,S,1-555,300,XA\r\n\r\r\n", false},
                      ContentCase{"TooFewFields", ",999,B,P,S\r\n\r\r\n", false},
                      ContentCase{"AText", "Dear coordinator,\r\nhere it is.\r\n", false},
                      ContentCase{"Empty", "", false},
                      // The pruner fails on it (Input past end of file): no application.
                      ContentCase{"WhatThePrunerCannotRead", entry + "\r\n ", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
