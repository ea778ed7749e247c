// Whole runs in stream mode under the locales sysops have: typed é and ü
// reach the application file as DOS bytes, the file's name on disk is in the
// locale's charset, the screens come out in it, and the pruner finds the file
// by the name typed in it. Also: an output that goes away does not end the
// run, and number answers that begin with E or D are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sample_answers.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;
using fernapp::test::lines;
using fernapp::test::run_shell;
using fernapp::test::run_stream;
using fernapp::test::sample_answers;
using fernapp::test::ScratchDir;
using fernapp::test::StreamRun;

using fernapp::test::read_file;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

// Every answer of the form, the sysop's names as given.
std::vector<std::string> form_answers(const std::string& first, const std::string& last) {
    return sample_answers({.first_name = first, .last_name = last});
}

// Runs the program with only these locale variables set (and the built-in
// settings unless `extra` sets one).
StreamRun run_in_locale(const fs::path& dir, const std::string& keys,
                        const std::vector<std::pair<std::string, std::string>>& locale,
                        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    return run_stream(dir, keys, [&] {
        for (const char* name :
             {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH", "FERNAPP_TEMP_NODE", "FERNAPP_RC_NODE",
              "FERNAPP_FORWARD_NODE", "FERNAPP_COORDINATOR_EMAIL"})
            ::unsetenv(name);
        for (const auto& [name, value] : locale) ::setenv(name.c_str(), value.c_str(), 1);
        for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
    });
}

bool locale_installed(const std::string& name) {
    const std::string old = std::setlocale(LC_CTYPE, nullptr);
    const bool found = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    std::setlocale(LC_CTYPE, old.c_str());
    return found;
}

struct LocaleCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string e_acute;  // é and ü as the terminal sends them, and as names on disk
    std::string u_umlaut;
    bool installed;       // whether the locale must be installed, or must be absent
    bool accents = true;  // false where the typed bytes are refused (the C locale)
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.label;
}

class StreamLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(StreamLocale, TypedAccentsReachTheFileAndItsNameOnDisk) {
    const LocaleCase& c = GetParam();
    const std::string& name = c.variables.back().second;
    if (c.installed) {
        ASSERT_TRUE(locale_installed(name)) << name << " is not installed: scripts/setup.sh --test";
    } else {
        ASSERT_FALSE(locale_installed(name)) << name << " is installed: the case tests nothing";
    }
    ScratchDir dir;
    const StreamRun run = run_in_locale(
        dir.path(), lines(form_answers("L" + c.e_acute + "a", "M" + c.u_umlaut + "llerson")),
        c.variables);
    ASSERT_EQ(run.exit_code, 0) << run.output;

    // The name on disk in the locale's charset; in the C locale the ü is
    // refused and left out, as it always was.
    const std::string on_disk = c.accents ? "M" + c.u_umlaut + "ller.app" : "Mllers.app";
    ASSERT_EQ(names_in(dir.path()), std::vector<std::string>{on_disk});
    // The contents in the DOS character set: é 0x82, ü 0x81.
    const std::string sysop = c.accents ? "L\x82"
                                          "a M\x81llerson"
                                        : "La Mllerson";
    const std::string bytes = read_file(dir / on_disk);
    EXPECT_NE(bytes.find("\r\nName:  --    : " + sysop + "\r\n"), std::string::npos) << bytes;
    std::string sysop_field = sysop;
    sysop_field[sysop.find(' ')] = '_';
    EXPECT_TRUE(bytes.starts_with(",999,The_Sample_Board,Twin_Oaks_OH," + sysop_field + ","))
        << bytes;
    // The completion screen names the file as it is on disk.
    EXPECT_NE(run.last_screen().find(on_disk + " completed!"), std::string::npos)
        << run.last_screen();

    // The pruner lists the file by that name and opens it by the name typed.
    const StreamRun pruner =
        run_in_locale(dir.path(), lines({"prune", on_disk, "5", "n"}), c.variables);
    EXPECT_EQ(pruner.exit_code, 0) << pruner.output;
    EXPECT_NE(pruner.output.find("\n" + on_disk + "          "), std::string::npos)
        << pruner.output;
    EXPECT_NE(pruner.output.find("File saved as app5.txt"), std::string::npos) << pruner.output;
    EXPECT_TRUE(read_file(dir / "app5.txt").starts_with(",5,The_Sample_Board,"));
}

// The C locale takes no accents, and so no settings with them.
class StreamLocaleSettings : public StreamLocale {};

TEST_P(StreamLocaleSettings, AreReadInTheLocalesCharset) {
    const LocaleCase& c = GetParam();
    ScratchDir dir;
    const std::string address = "j" + c.u_umlaut + "rgen@example.org";
    const StreamRun run = run_in_locale(dir.path(), lines(form_answers("Pat", "Morrison")),
                                        c.variables, {{"FERNAPP_COORDINATOR_EMAIL", address}});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_NE(run.last_screen().find("\n" + address + "\n"), std::string::npos)
        << run.last_screen();
}

const LocaleCase locale_cases[] = {
    LocaleCase{"c_utf8", {{"LANG", "C.UTF-8"}}, "\xc3\xa9", "\xc3\xbc", true},
    // Common in containers: the name says UTF-8, only C.UTF-8 is there.
    LocaleCase{
        "en_us_utf8_not_installed", {{"LANG", "en_US.UTF-8"}}, "\xc3\xa9", "\xc3\xbc", false},
    LocaleCase{"lc_ctype_before_lang",
               {{"LANG", "C"}, {"LC_CTYPE", "xx_XX.utf8"}},
               "\xc3\xa9",
               "\xc3\xbc",
               false},
    LocaleCase{"de_de_latin1", {{"LANG", "de_DE.ISO-8859-1"}}, "\xe9", "\xfc", true},
    LocaleCase{"c", {{"LC_ALL", "C"}}, "\xc3\xa9", "\xc3\xbc", true, false}};

INSTANTIATE_TEST_SUITE_P(Table, StreamLocale, ::testing::ValuesIn(locale_cases),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Table, StreamLocaleSettings,
                         ::testing::ValuesIn(locale_cases, locale_cases + 4),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StreamOutput, AnOutputThatGoesAwayDoesNotEndTheRun) {
    ScratchDir dir;
    dir.write("answers", lines(form_answers("Pat", "Morrison")));
    // head takes one byte and leaves; every later screen meets a closed pipe.
    // The shell waits for the whole pipe before it reads the status.
    const auto status = run_shell("cd '" + dir.path().string() +
                                  "' && { '" FERNAPP_BINARY
                                  "' < answers; echo $? > status; } | "
                                  "head -c 1 >/dev/null; cat status");
    EXPECT_EQ(status.out, "0\n") << status.err;
    EXPECT_TRUE(read_file(dir / "Morris.app").starts_with(",999,The_Sample_Board,"));
}

TEST(StreamOutput, ATerminalThatHangsUpTakesNoMoreScreensAndTheRunGoesOn) {
    // Standard output a terminal whose other side is gone (writes fail with
    // EIO, and no SIGHUP comes, since it is not the program's own terminal);
    // the answers from a file.
    ScratchDir dir;
    dir.write("answers", lines(form_answers("Pat", "Morrison")));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::close(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((dir / "answers").c_str(), O_RDONLY);
        if (in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(slave, 1);
        ::execl(FERNAPP_BINARY, "fernapp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(read_file(dir / "Morris.app").starts_with(",999,The_Sample_Board,"));
}

class NumberAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(NumberAnswers, ThatBeginWithELetterAreRefused) {
    // The review's choice is a number item: the answer is refused, and the
    // 7 after it ends the review.
    ScratchDir dir;
    std::vector<std::string> answers = form_answers("Pat", "Morrison");
    answers.insert(answers.begin() + 7, GetParam());
    const StreamRun run = run_in_locale(dir.path(), lines(answers), {{"LANG", "C.UTF-8"}});
    ASSERT_EQ(run.exit_code, 0);
    const std::string refused = "? " + std::string(GetParam()) + "\n\nRedo from start\n? 7\n";
    EXPECT_NE(run.output.find(refused), std::string::npos) << run.output;
    EXPECT_TRUE(dir.exists("Morris.app"));
}

INSTANTIATE_TEST_SUITE_P(Table, NumberAnswers, ::testing::Values("e", "E5", "d", "D3"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
