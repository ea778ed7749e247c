// An application whose file name has a letter beyond ASCII (Müller.app),
// sent both ways with real mailers, in a UTF-8 and in a Latin-1 locale: the
// file is named on disk in the locale's charset, the flow file lists the
// copy by that name, binkd carries its bytes, and the mail attaches them
// under the name in UTF-8. Files planted under the name's other spellings
// (the raw DOS bytes, and the other charset's) are never queued, mailed or
// read: delivery takes the file the write step made, never a name rebuilt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/delivery_peers.hpp"
#include "tests/delivery_run.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

struct LocaleCase {
    const char* name;
    const char* locale;
    std::string typed;           // the last name as the keyboard sends it
    std::string disk_name;       // the file's name as the locale writes it
    std::string other_spelling;  // the same name in the other charset
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

// The DOS spelling: ü is 0x81 in code page 437.
const std::string dos_spelling = "M\x81ller.app";
const std::string planted = "planted, never to be sent\r\n";

// The access time that a read would move (set before the file's change).
constexpr std::time_t long_ago = 1000;

void plant(const fs::path& path) {
    write_text_file(path, planted);
    const timespec times[2] = {{long_ago, 0}, {long_ago + 1000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::time_t access_time(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_atime;
}

class AccentedName : public ::testing::TestWithParam<LocaleCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(binkd_program)) << "run scripts/setup.sh --test";
        ASSERT_TRUE(fs::exists("/usr/bin/msmtp")) << "run scripts/setup.sh --test";
    }
    ScratchDir root;
};

TEST_P(AccentedName, TravelsBothWaysAsWrittenAndPlantedSpellingsStayUntouched) {
    const LocaleCase& c = GetParam();
    const fs::path form = root / "bbs";
    const fs::path outbound = root / "outbound";
    const fs::path inbound = root / "coordinator" / "inbound";
    for (const fs::path& dir :
         {form, outbound, inbound, root / "coordinator" / "outbound", root / "applicant-inbound"})
        fs::create_directories(dir);
    plant(form / dos_spelling);
    fs::create_symlink(form / dos_spelling, form / c.other_spelling);

    const int port = free_loopback_port();
    write_text_file(root / "coordinator" / "binkd.cfg",
                    binkd_config("77:100/0", root / "coordinator" / "outbound", 77, inbound, port,
                                 root / "coordinator" / "binkd.log", ""));
    Daemon coordinator({binkd_program, "-s", (root / "coordinator" / "binkd.cfg").string()},
                       root / "coordinator.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator.running(); }, 30s));
    MailSink sink(root / "mail", root / "sink.out");
    ASSERT_GT(sink.port(), 0) << read_file(root / "sink.out");
    MailSink::configure_msmtp(root / "home", sink.port());

    std::vector<std::string> answers =
        sample_answers(with_loose_replies({.last_name = c.typed, .email = "pat@example.org"}));
    const StreamRun run = run_stream(form, lines(answers), [&] {
        for (const char* name : delivery_setting_names) ::unsetenv(name);
        ::setenv("FERNAPP_OUTBOUND", outbound.c_str(), 1);
        ::setenv("FERNAPP_SENDMAIL", "/usr/bin/msmtp", 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("LANG", c.locale, 1);
        ::setenv("LC_ALL", c.locale, 1);
        ::alarm(60);
    });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string application = read_file(form / c.disk_name);
    ASSERT_TRUE(application.starts_with(",999,The_Sample_Board,Twin_Oaks_OH,Pat_M")) << application;

    // The flow file lists the copy by the name as written.
    const fs::path copy = outbound / "fernapp" / c.disk_name;
    EXPECT_EQ(read_file(outbound / "00640000.flo"), "^" + copy.string() + "\n");
    EXPECT_EQ(read_file(copy), application);

    // binkd carries its bytes.
    write_text_file(root / "applicant.cfg",
                    binkd_config("77:100/999", outbound, 77, root / "applicant-inbound",
                                 free_loopback_port(), root / "applicant.log",
                                 "node 77:100/0 127.0.0.1:" + std::to_string(port) + " -\n"));
    run_to_end({binkd_program, "-p", "-P", "77:100/0", (root / "applicant.cfg").string()},
               root / "applicant.out", 60s);
    std::vector<std::string> arrived;
    EXPECT_TRUE(wait_until(
        [&] {
            arrived.clear();
            for (const auto& entry : fs::directory_iterator(inbound))
                arrived.push_back(read_file(entry.path()));
            return arrived == std::vector<std::string>{application};
        },
        30s))
        << read_file(root / "applicant.log") << read_file(root / "coordinator" / "binkd.log");

    // The mail attaches the same bytes, named in UTF-8.
    ASSERT_TRUE(sink.arrived(1));
    const ShellResult mail = sink.read(1, root / "attachment");
    ASSERT_EQ(mail.status, 0) << mail.err;
    const auto fields = screen_rows(mail.out);
    ASSERT_GE(fields.size(), 6u) << mail.out;
    EXPECT_EQ(fields[5], "M\xc3\xbcller.app");
    EXPECT_EQ(read_file(root / "attachment"), application);

    // The planted spellings: there as planted, never read.
    EXPECT_EQ(access_time(form / dos_spelling), long_ago);
    EXPECT_EQ(read_file(form / dos_spelling), planted);
    EXPECT_TRUE(fs::is_symlink(form / c.other_spelling));
    EXPECT_EQ(mail.out.find("planted"), std::string::npos);
    EXPECT_EQ(fernapp::test::tree(outbound / "fernapp"), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Locales, AccentedName,
                         ::testing::Values(LocaleCase{"CUtf8", "C.UTF-8", "M\xc3\xbcller",
                                                      "M\xc3\xbcller.app", "M\xfcller.app"},
                                           LocaleCase{"Latin1", "de_DE.ISO-8859-1", "M\xfcller",
                                                      "M\xfcller.app", "M\xc3\xbcller.app"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
