#include "app/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernapp {
namespace {

// A command line after the program's name, and what parsing it gives.
struct Case {
    const char* name;
    std::vector<std::string> words;
    OptionsOutcome outcome;
    std::string error;
};

Options parse(std::vector<std::string> words) {
    words.insert(words.begin(), "fernapp");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(words.size()), argv.data());
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OptionsParse : public ::testing::TestWithParam<Case> {};

TEST_P(OptionsParse, GivesTheOutcomeAndComplaint) {
    const Case& c = GetParam();
    const Options o = parse(c.words);
    EXPECT_EQ(o.outcome, c.outcome);
    EXPECT_EQ(o.error, c.error);
}

const Case cases[] = {
    {"Nothing", {}, OptionsOutcome::run, ""},
    {"DoubleDashAlone", {"--"}, OptionsOutcome::run, ""},
    {"Help", {"--help"}, OptionsOutcome::help, ""},
    {"ShortHelp", {"-h"}, OptionsOutcome::help, ""},
    {"HelpAbbreviated", {"--he"}, OptionsOutcome::help, ""},
    {"Version", {"--version"}, OptionsOutcome::version, ""},
    {"HelpBeforeAFaultWins", {"--help", "--bogus"}, OptionsOutcome::help, ""},
    {"UnknownLong", {"--bogus"}, OptionsOutcome::error, "unrecognized option '--bogus'"},
    {"UnknownLongWithValue", {"--bogus=1"}, OptionsOutcome::error, "unrecognized option '--bogus'"},
    {"UnknownShort", {"-x"}, OptionsOutcome::error, "invalid option -- 'x'"},
    {"UnknownShortInAGroup", {"-xh"}, OptionsOutcome::error, "invalid option -- 'x'"},
    {"FaultBeforeHelpWins",
     {"--bogus", "--help"},
     OptionsOutcome::error,
     "unrecognized option '--bogus'"},
    {"ArgumentToHelp",
     {"--help=yes"},
     OptionsOutcome::error,
     "option '--help' doesn't allow an argument"},
    {"ArgumentToVersion",
     {"--version=2"},
     OptionsOutcome::error,
     "option '--version' doesn't allow an argument"},
    {"Word", {"prune"}, OptionsOutcome::error, "unexpected argument 'prune'"},
    {"WordBeforeHelp", {"prune", "--help"}, OptionsOutcome::error, "unexpected argument 'prune'"},
    {"WordAfterDoubleDash", {"--", "-h"}, OptionsOutcome::error, "unexpected argument '-h'"},
    {"LoneDash", {"-"}, OptionsOutcome::error, "unexpected argument '-'"},
    // Bytes that would move the terminal's cursor or end the line stay out.
    {"ControlBytes", {"a\nb\x1b[2J"}, OptionsOutcome::error, "unexpected argument 'a?b?[2J'"},
    {"TakeInWithSources", {"--take-in", "/var/spool/ftn/inb", "Maildir"}, OptionsOutcome::run, ""},
    {"TakeInWithoutASource",
     {"--take-in"},
     OptionsOutcome::error,
     "option '--take-in' needs at least one SOURCE"},
    {"LongWord",
     {std::string(100, 'w')},
     OptionsOutcome::error,
     "unexpected argument '" + std::string(60, 'w') + "...'"},
};

INSTANTIATE_TEST_SUITE_P(Words, OptionsParse, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Options, TakeInKeepsItsSourcesInOrder) {
    const Options o = parse({"--take-in", "/var/spool/ftn/inb", "--", "Maildir"});
    EXPECT_TRUE(o.take_in);
    EXPECT_EQ(o.sources, (std::vector<std::string>{"/var/spool/ftn/inb", "--", "Maildir"}));
}

TEST(Options, ParsingTwiceStartsAfresh) {
    EXPECT_EQ(parse({"--bogus"}).outcome, OptionsOutcome::error);
    EXPECT_EQ(parse({"--version"}).outcome, OptionsOutcome::version);
    EXPECT_EQ(parse({}).outcome, OptionsOutcome::run);
}

TEST(Options, UsageListsEveryOption) {
    const std::string usage = usage_text();
    for (const OptionRow& row : option_rows()) {
        SCOPED_TRACE(row.long_name);
        EXPECT_NE(usage.find(std::string("--") + row.long_name), std::string::npos);
        EXPECT_NE(usage.find(row.help), std::string::npos);
        if (row.short_name != 0) {
            EXPECT_NE(usage.find(std::string("-") + row.short_name + ", --" + row.long_name),
                      std::string::npos);
        }
    }
}

TEST(Options, UsageLinesFitEightyColumns) {
    const std::string usage = usage_text();
    std::size_t start = 0;
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    EXPECT_EQ(start, usage.size()) << "the usage ends with a line end";
}

TEST(Options, ComplaintIsOneLineAndTheHint) {
    Options o;
    o.outcome = OptionsOutcome::error;
    o.error = "unrecognized option '--bogus'";
    EXPECT_EQ(error_text(o),
              "fernapp: unrecognized option '--bogus'\n"
              "Try 'fernapp --help' for more information.\n");
}

}  // namespace
}  // namespace fernapp
