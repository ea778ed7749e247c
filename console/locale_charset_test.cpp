/*
 * Checks how a charset is chosen from locale facts. The table hands charset_for_locale ready-made
 * LocaleFacts, so no case depends on the machine's installed locales or its environment. The
 * parameterized test compares the kind, and a last test looks at the name folding alone.
 */
#include "console/locale_charset.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace fernapp {
namespace {

struct LocaleCase {
    // Also the suffix of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* label;
    LocaleFacts facts;
    Charset::Kind kind;
    const char* charset;  // for other charsets
};

// GoogleTest calls this to print a parameter, so a failure shows the label instead of raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.label;
}

class LocaleDecision : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleDecision, GivesTheCharset) {
    const LocaleCase& c = GetParam();
    const Charset charset = charset_for_locale(c.facts);
    EXPECT_EQ(charset.kind(), c.kind);
    if (c.kind == Charset::Kind::other) {
        EXPECT_EQ(charset.name(), c.charset);
    }
}

using K = Charset::Kind;
// What glibc reports for the C locale. The rows for missing locales carry it too, because a failed
// setlocale leaves the C locale in force.
const char* const ascii_codeset = "ANSI_X3.4-1968";

// The facts stand in the order installed, codeset, name. Of "utf8_XX.ASCII" the part after the dot
// counts, "ASCII", so the result is ASCII.
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleDecision,
    ::testing::Values(
        LocaleCase{"installed_c_utf8", {true, "UTF-8", "C.UTF-8"}, K::utf8, ""},
        LocaleCase{"installed_en_us_utf8", {true, "UTF-8", "en_US.UTF-8"}, K::utf8, ""},
        LocaleCase{
            "installed_latin1", {true, "ISO-8859-1", "de_DE.ISO-8859-1"}, K::other, "ISO-8859-1"},
        LocaleCase{
            "installed_latin9", {true, "ISO-8859-15", "de_DE@euro"}, K::other, "ISO-8859-15"},
        LocaleCase{"installed_koi8r", {true, "KOI8-R", "ru_RU.KOI8-R"}, K::other, "KOI8-R"},
        LocaleCase{"plain_c", {true, ascii_codeset, "C"}, K::ascii, ""},
        LocaleCase{"posix", {true, ascii_codeset, "POSIX"}, K::ascii, ""},
        LocaleCase{"nothing_set", {true, ascii_codeset, ""}, K::ascii, ""},
        // Not installed: the name decides, and only UTF-8 is taken from it.
        LocaleCase{"missing_en_us_utf8", {false, ascii_codeset, "en_US.UTF-8"}, K::utf8, ""},
        LocaleCase{"missing_lower_case_utf8", {false, ascii_codeset, "de_DE.utf8"}, K::utf8, ""},
        LocaleCase{
            "missing_utf8_with_modifier", {false, ascii_codeset, "sr_RS.UTF-8@latin"}, K::utf8, ""},
        LocaleCase{"missing_bare_utf8", {false, ascii_codeset, "UTF-8"}, K::utf8, ""},
        LocaleCase{"missing_latin1", {false, ascii_codeset, "xx_XX.ISO-8859-1"}, K::ascii, ""},
        LocaleCase{"missing_without_codeset", {false, ascii_codeset, "en_US"}, K::ascii, ""},
        LocaleCase{
            "missing_utf8_in_the_territory", {false, ascii_codeset, "utf8_XX.ASCII"}, K::ascii, ""},
        LocaleCase{"installed_unknown_to_iconv",
                   {true, "NO-SUCH-SET", "xx_XX.NO-SUCH-SET"},
                   K::ascii,
                   ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LocaleDecision, Utf8NamesInAnyCase) {
    for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf8", "Utf-8"})
        EXPECT_TRUE(names_utf8(name)) << name;
    // "utf88" holds the comparison to the whole folded name, not just its start.
    for (const char* name : {"", "UTF-16", "ISO-8859-1", "utf", "utf88"})
        EXPECT_FALSE(names_utf8(name)) << name;
}

}  // namespace
}  // namespace fernapp
