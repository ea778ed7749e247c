// Accents typed in a real terminal (tmux) under the locale table: the bytes
// the terminal sends for é and ü in the locale's charset become DOS bytes in
// the application file, and the file's name on disk is in that charset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sample_answers.hpp"
#include "tests/tmux_session.hpp"

namespace {

using fernapp::test::sample_answers;
using fernapp::test::TmuxOptions;
using fernapp::test::TmuxSession;

struct TerminalLocale {
    const char* label;
    std::vector<std::string> environment;
    std::string e_acute;  // as the terminal sends it, in hexadecimal bytes for send-keys -H
    std::string u_umlaut;
    std::string name_on_disk;  // the file Müllerson's application is written to
    std::string sysop;         // the name line's value in the file
};

void PrintTo(const TerminalLocale& c, std::ostream* os) {
    *os << c.label;
}

class TerminalLocales : public ::testing::TestWithParam<TerminalLocale> {};

TEST_P(TerminalLocales, TypedAccentsReachTheFileAndItsName) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const TerminalLocale& c = GetParam();
    TmuxOptions options;
    options.environment = c.environment;
    TmuxSession tmux(FERNAPP_BINARY, options);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_cursor(29, 4)) << tmux.dump();

    auto bytes = [&](const std::string& hex) {
        std::vector<std::string> keys{"-H"};
        for (std::size_t i = 0; i + 1 < hex.size(); i += 3) keys.push_back(hex.substr(i, 2));
        tmux.send_keys(keys);
    };
    auto line = [&](const std::string& text) {
        if (!text.empty()) tmux.type(text);
        tmux.send_keys({"Enter"});
    };
    line("The Sample Board");
    line("Twin Oaks");
    line("OH");
    tmux.type("L");
    bytes(c.e_acute);
    line("a");
    tmux.type("M");
    bytes(c.u_umlaut);
    line("llerson");
    // The answers after the sysop's names.
    const std::vector<std::string> answers = sample_answers();
    for (auto a = answers.begin() + 5; a != answers.end(); ++a) line(*a);
    ASSERT_EQ(tmux.wait_for_exit(), 0) << tmux.dump();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmux.directory()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names, std::vector<std::string>{c.name_on_disk});
    std::ifstream in(tmux.directory() / c.name_on_disk, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("\r\nName:  --    : " + c.sysop + "\r\n"), std::string::npos) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalLocales,
    ::testing::Values(TerminalLocale{"c_utf8",
                                     {"LANG=C.UTF-8"},
                                     "c3 a9",
                                     "c3 bc",
                                     "M\xc3\xbcller.app",
                                     "L\x82"
                                     "a M\x81llerson"},
                      TerminalLocale{"en_us_utf8_not_installed",
                                     {"LANG=en_US.UTF-8"},
                                     "c3 a9",
                                     "c3 bc",
                                     "M\xc3\xbcller.app",
                                     "L\x82"
                                     "a M\x81llerson"},
                      TerminalLocale{"de_de_latin1",
                                     {"LANG=de_DE.ISO-8859-1"},
                                     "e9",
                                     "fc",
                                     "M\xfcller.app",
                                     "L\x82"
                                     "a M\x81llerson"},
                      // The C locale keeps to ASCII: the bytes are refused with the bell.
                      TerminalLocale{
                          "c", {"LANG=C"}, "c3 a9", "c3 bc", "Mllers.app", "La Mllerson"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
