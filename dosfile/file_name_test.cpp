#include "dosfile/file_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "failure/failure.hpp"

namespace fernapp {
namespace {

// The failure number that resolving the name raises, or 0 when it resolves.
int failure_of(const std::string& typed) {
    try {
        resolve_file_name(typed);
        return 0;
    } catch (const Failure& failure) {
        return failure.number;
    }
}

struct RefusedCase {
    std::string typed;
    int failure;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typed);
}

class RefusedNames : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNames, RaiseTheirFailure) {
    EXPECT_EQ(failure_of(GetParam().typed), GetParam().failure)
        << "name \"" << GetParam().typed << "\"";
}

std::vector<RefusedCase> refused_cases() {
    std::vector<RefusedCase> cases;
    // Control characters anywhere in the name.
    for (char c : {'\x01', '\t', '\x1b', '\x1f'}) {
        cases.push_back({std::string("Mor") + c + "is.app", bad_file_name});
        cases.push_back({std::string(1, c), bad_file_name});
    }
    // Each forbidden character, the wildcards included. The colon is tested
    // past the second position, where it cannot stand for a drive.
    for (char c : std::string("\"+,:;<=>[]|*?")) {
        cases.push_back({std::string("Mor") + c + "s.app", bad_file_name});
        cases.push_back({std::string("Morris.") + c, bad_file_name});
        cases.push_back({std::string("dir") + c + "/x.app", bad_file_name});
    }
    for (const char* typed : {
             " Morris.app",      // a part that begins with a blank
             "sub/ x.app",       // in a later part
             "  x",              //
             "St.Cla.app",       // a second dot in a part
             "a.b.c",            //
             "sub.d.x/y.app",    // in a directory part
             "x..",              //
             ".app",             // a leading dot followed by more
             ".x",               //
             "sub\\.app",        // in a later part
             "COM3:",            // not a device: the colon is just a bad character
             "Morris.app\x7f:",  //
         })
        cases.push_back({typed, bad_file_name});
    for (const char* typed : {"C:x.app", "c:Morris.app", "Z:", "a:\\x.app", "COM1:", "com2:x",
                              "lpt1:x", "LPT3:", "Pipe:", "KYBD:", "scrn:", "CONS:abc"})
        cases.push_back({typed, device_unavailable});
    for (const char* typed : {"", " ", "      "}) cases.push_back({typed, bad_file_name_or_number});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedNames, testing::ValuesIn(refused_cases()));

struct AcceptedCase {
    std::string typed;
    std::string path;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.typed);
}

class AcceptedNames : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedNames, ResolveToTheirPath) {
    std::string path;
    try {
        path = resolve_file_name(GetParam().typed);
    } catch (const Failure& failure) {
        FAIL() << "name \"" << GetParam().typed << "\" raised " << failure.number;
    }
    EXPECT_EQ(path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedNames,
    testing::Values(AcceptedCase{"Morris.app", "Morris.app"}, AcceptedCase{"Li.app", "Li.app"},
                    AcceptedCase{"Morris.app   ", "Morris.app"},  // trailing blanks dropped
                    AcceptedCase{"MoRRis.App", "MoRRis.App"},     // case kept
                    AcceptedCase{"averylongname.application",     // no 8.3 shortening
                                 "averylongname.application"},
                    AcceptedCase{"De Vos.app", "De Vos.app"},  // an inner blank kept
                    AcceptedCase{"Van Dy.app", "Van Dy.app"},
                    AcceptedCase{"COM1", "COM1"},  // a device only with ":"
                    AcceptedCase{"app999.txt", "app999.txt"}, AcceptedCase{"noext", "noext"},
                    AcceptedCase{"sub\\Morris.app", "sub/Morris.app"},
                    AcceptedCase{"sub/Morris.app", "sub/Morris.app"},
                    AcceptedCase{"a\\b/c.app", "a/b/c.app"},
                    AcceptedCase{"\\tmp\\x.app", "/tmp/x.app"},
                    AcceptedCase{"/tmp/x.app", "/tmp/x.app"}, AcceptedCase{"..\\x.app", "../x.app"},
                    AcceptedCase{"./x.app", "./x.app"},
                    AcceptedCase{"M\x81ller.app", "M\x81ller.app"},  // DOS code page letters
                    AcceptedCase{"a-b_c!#$%&'()@^{}~`.app", "a-b_c!#$%&'()@^{}~`.app"}));

struct NumberedCase {
    std::string name;
    int number;
    std::string numbered;
};

void PrintTo(const NumberedCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.name) << " " << c.number;
}

class NumberedNames : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedNames, KeepTheDosForm) {
    EXPECT_EQ(numbered_name(GetParam().name, GetParam().number), GetParam().numbered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberedNames,
    testing::Values(NumberedCase{"Morris.app", 1, "Morris~1.app"},
                    NumberedCase{"Morris.app", 9, "Morris~9.app"},
                    NumberedCase{"Morris.app", 10, "Morri~10.app"},
                    NumberedCase{"Morris.app", 123, "Morr~123.app"},
                    NumberedCase{"Li.app", 1, "Li~1.app"},
                    NumberedCase{"Li.app", 99999, "Li~99999.app"},
                    NumberedCase{"Li.app", 123456, "L~123456.app"},
                    NumberedCase{"Li.app", 1234567, ""},  // no character of the base left
                    NumberedCase{"De Vos.app", 10, "De Vo~10.app"},
                    NumberedCase{"averylongname.app", 1, "averyl~1.app"},
                    NumberedCase{"noext", 2, "noext~2"},
                    // A name in UTF-8 is shortened by characters, never inside one.
                    NumberedCase{"M\xc3\xbcller.app", 10, "M\xc3\xbclle~10.app"},
                    NumberedCase{"\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc.app", 10,
                                 "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc~10.app"},
                    // The DOS code page: one byte is one character.
                    NumberedCase{"M\x81\x81ller.app", 10, "M\x81\x81ll~10.app"}));

TEST(FileNameFailures, CarryTheirMessages) {
    EXPECT_EQ(failure_message(bad_file_name), "Bad file name");
    EXPECT_EQ(failure_message(device_unavailable), "Device unavailable");
    EXPECT_EQ(failure_message(bad_file_name_or_number), "Bad file name or number");
}

}  // namespace
}  // namespace fernapp
