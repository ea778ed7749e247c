#include "form/application_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "failure/failure.hpp"

namespace fernapp {
namespace {

// The record of the sample board as the form leaves it after normalisation.
ApplicationRecord sample_record() {
    ApplicationRecord r;
    r.board_name = "The_Sample_Board";
    r.city = "Twin_Oaks";
    r.state = "OH";
    r.sysop_first = "Pat";
    r.sysop_last = "Morrison";
    r.phone = "1-555-555-0123";
    r.max_bps = "28800";
    r.flag_cm = "CM";
    r.mailer_flag = "XA";
    r.flag_v32 = "V32";
    r.flag_v32b = "V32b";
    r.flag_v42 = "V42";
    r.flag_vfc = "VFC";
    r.flag_mnp = "MNP";
    r.voice_phone = "1-555-555-0199";
    r.sex = "M";
    r.birthday = "04/12/61";
    r.bbs_software = "SampleBBS 1.0";
    r.mail_tosser = "SampleToss 2.0";
    r.bbs_hours = "24 hours";
    r.fido_node = "none";
    r.call_ld = "y";
    r.transx_addr = "none";
    r.desires_ftp = "n";
    r.email_addr = "none";
    return r;
}

constexpr std::string_view sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP";

TEST(ApplicationFile, SampleRecordGivesTheExactFile) {
    ApplicationRecord r = sample_record();
    derive_application_fields(r);
    EXPECT_EQ(r.node_number, "999");
    EXPECT_EQ(r.file_name, "Morris.app");
    EXPECT_EQ(r.sysop_field, "Pat_Morrison");
    EXPECT_EQ(r.place_field, "Twin_Oaks_OH");
    EXPECT_EQ(r.nodelist_line, sample_line);
    EXPECT_EQ(r.nodelist_line.size(), 91u);

    const std::string expected = std::string(sample_line) +
                                 "\r\n"
                                 "\r\r\n"
                                 "\r\n"
                                 "Name:  --    : Pat Morrison\r\n"
                                 "Voice #      : 1-555-555-0199\r\n"
                                 "Sex          : M\r\n"
                                 "Birthday     : 04/12/61\r\r\n"
                                 "BBS Software : SampleBBS 1.0\r\r\n"
                                 "Mail tosser  : SampleToss 2.0\r\n"
                                 "BBS Hours    : 24 hours\r\n"
                                 "FIDO Node    : none\r\n"
                                 "Call LD?     : y\r\n"
                                 "Areamgr PW   : \r\n"
                                 "Transx addr  : none\r\n"
                                 "Desires FTP? : n\r\n"
                                 "Email addr   : none\r\n"
                                 "BBS Url addr : \r\n";
    const std::string bytes = application_file_bytes(r);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), 422u);

    // From the end of the application line to the start of the name line.
    const std::string stretch = "\x4D\x4E\x50\x0D\x0A\x0D\x0D\x0A\x0D\x0A\x4E\x61\x6D\x65";
    EXPECT_EQ(bytes.find(stretch), sample_line.size() - 3);
    EXPECT_EQ(bytes.find('\x1A'), std::string::npos);  // no end-of-file byte
}

TEST(ApplicationFile, AnswersAreWrittenAsTyped) {
    ApplicationRecord r = sample_record();
    r.areamgr_pw = "Se cr,et";
    r.bbs_url = "http://bbs.example/~pat";
    r.sysop_first = "Mary Ann";
    r.sysop_last = "Van Dyke";
    r.state = "New York";
    r.board_name = "Bits,_Bytes";
    derive_application_fields(r);
    EXPECT_EQ(r.nodelist_line,
              ",999,Bits,_Bytes,Twin_Oaks_New York,Mary Ann_Van Dyke,1-555-555-0123,28800,CM,XA,"
              "V32b,V42,VFC,MNP");
    const std::string bytes = application_file_bytes(r);
    EXPECT_NE(bytes.find("\r\nName:  --    : Mary Ann Van Dyke\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nAreamgr PW   : Se cr,et\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\r\nBBS Url addr : http://bbs.example/~pat\r\n"));
}

TEST(ApplicationFile, EmptyRecordStillHasEveryLine) {
    ApplicationRecord r;
    derive_application_fields(r);
    EXPECT_EQ(r.nodelist_line, ",999,,_,_,,,");  // the mailer flag is added even when empty
    const std::string bytes = application_file_bytes(r);
    EXPECT_EQ(bytes,
              ",999,,_,_,,,\r\n\r\r\n\r\nName:  --    :  \r\nVoice #      : \r\nSex          : \r\n"
              "Birthday     : \r\r\nBBS Software : \r\r\nMail tosser  : \r\nBBS Hours    : \r\n"
              "FIDO Node    : \r\nCall LD?     : \r\nAreamgr PW   : \r\nTransx addr  : \r\n"
              "Desires FTP? : \r\nEmail addr   : \r\nBBS Url addr : \r\n");
}

struct FlagCase {
    const char* name;
    std::vector<std::pair<std::string ApplicationRecord::*, const char*>> set;
    const char* tail;  // what follows the maximum speed in the application line
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class FlagRules : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagRules, GiveTheFlagsInOrder) {
    using R = ApplicationRecord;
    ApplicationRecord r = sample_record();
    for (auto field : {&R::flag_cm, &R::flag_mo, &R::flag_v32, &R::flag_v32b, &R::flag_v42,
                       &R::flag_v42b, &R::flag_vfc, &R::flag_v34, &R::flag_mnp})
        (r.*field).clear();
    r.mailer_flag = "??";
    for (const auto& [field, value] : GetParam().set) r.*field = value;
    derive_application_fields(r);
    const std::string head = ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800";
    ASSERT_TRUE(r.nodelist_line.starts_with(head)) << r.nodelist_line;
    EXPECT_EQ(r.nodelist_line.substr(head.size()), GetParam().tail);
}

using R = ApplicationRecord;
INSTANTIATE_TEST_SUITE_P(
    Table, FlagRules,
    testing::Values(
        FlagCase{"OnlyNoMailer", {}, ",??"},
        FlagCase{"OnlyMailer", {{&R::mailer_flag, "XW"}}, ",XW"},
        FlagCase{"CmAlone", {{&R::flag_cm, "CM"}}, ",CM,??"},
        FlagCase{"MoWithoutCm", {{&R::flag_mo, "MO"}}, ",MO,??"},
        FlagCase{"CmAndMo", {{&R::flag_cm, "CM"}, {&R::flag_mo, "MO"}}, ",CM,MO,??"},
        FlagCase{"ShortCmIsLeftOut", {{&R::flag_cm, "C"}}, ",??"},
        FlagCase{"V32bSupersedesV32", {{&R::flag_v32, "V32"}, {&R::flag_v32b, "V32b"}}, ",??,V32b"},
        FlagCase{"V32Alone", {{&R::flag_v32, "V32"}}, ",??,V32"},
        FlagCase{"V32bAlone", {{&R::flag_v32b, "V32b"}}, ",??,V32b"},
        FlagCase{"V42bSupersedesV42", {{&R::flag_v42, "V42"}, {&R::flag_v42b, "V42b"}}, ",??,V42b"},
        FlagCase{"V42Alone", {{&R::flag_v42, "V42"}}, ",??,V42"},
        FlagCase{"V34SupersedesVfc", {{&R::flag_vfc, "VFC"}, {&R::flag_v34, "V34"}}, ",??,V34"},
        FlagCase{"VfcAlone", {{&R::flag_vfc, "VFC"}}, ",??,VFC"},
        FlagCase{"MnpAlone", {{&R::flag_mnp, "MNP"}}, ",??,MNP"},
        FlagCase{"AllSet",
                 {{&R::flag_cm, "CM"},
                  {&R::flag_mo, "MO"},
                  {&R::mailer_flag, "XX"},
                  {&R::flag_v32, "V32"},
                  {&R::flag_v32b, "V32b"},
                  {&R::flag_v42, "V42"},
                  {&R::flag_v42b, "V42b"},
                  {&R::flag_vfc, "VFC"},
                  {&R::flag_v34, "V34"},
                  {&R::flag_mnp, "MNP"}},
                 ",CM,MO,XX,V32b,V42b,V34,MNP"},
        FlagCase{"AllButTheSupersedingOnes",
                 {{&R::flag_cm, "CM"},
                  {&R::flag_mo, "MO"},
                  {&R::mailer_flag, "XA"},
                  {&R::flag_v32, "V32"},
                  {&R::flag_v42, "V42"},
                  {&R::flag_vfc, "VFC"},
                  {&R::flag_mnp, "MNP"}},
                 ",CM,MO,XA,V32,V42,VFC,MNP"}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

struct NameCase {
    const char* last;
    const char* file_name;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.last));
}

class FileNames : public testing::TestWithParam<NameCase> {};

TEST_P(FileNames, AreTheFirstSixCharactersOfTheLastName) {
    ApplicationRecord r = sample_record();
    r.sysop_last = GetParam().last;
    derive_application_fields(r);
    EXPECT_EQ(r.file_name, GetParam().file_name);
    EXPECT_EQ(r.sysop_field, "Pat_" + r.sysop_last);  // the whole last name stays in the line
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileNames,
    testing::Values(NameCase{"Li", "Li.app"}, NameCase{"Morrison", "Morris.app"},
                    NameCase{"Morrisey", "Morris.app"}, NameCase{"Morris", "Morris.app"},
                    NameCase{"Van Dyke", "Van Dy.app"}, NameCase{"De Vos", "De Vos.app"},
                    NameCase{"St.Clair", "St.Cla.app"}, NameCase{"", ".app"}));

// --- Never replacing another applicant's file ---------------------------------

// Runs write_application_file for `record` in `dir` in a child process (the
// file layer writes beneath the current directory) and gives the name the
// record was left with, or "failure N".
std::string write_in_child(const std::filesystem::path& dir, const ApplicationRecord& record,
                           bool claim, const int* gate = nullptr) {
    int result[2];
    if (::pipe(result) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(result[0]);
        if (gate) {
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) ::_exit(3);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(4);
        Settings settings = Settings::built_in();
        settings.claim_free_name = claim;
        ApplicationRecord written = record;
        std::string name;
        try {
            name = write_application_file(written, settings).dos_name;
        } catch (const Failure& failure) {
            name = "failure " + std::to_string(failure.number);
        }
        if (::write(result[1], name.data(), name.size()) < 0) ::_exit(5);
        ::_exit(0);
    }
    ::close(result[1]);
    std::string name;
    char buffer[256];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        name.append(buffer, static_cast<std::size_t>(n));
    ::close(result[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return name;
}

class ClaimedName : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fernapp-claim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir_;
};

TEST_F(ClaimedName, TakenNameGivesWayToTheNextFreeOne) {
    std::ofstream(dir_ / "Morris.app") << "an earlier applicant";
    ApplicationRecord r = sample_record();
    EXPECT_EQ(write_in_child(dir_, r, true), "Morris~1.app");
    EXPECT_EQ(read("Morris.app"), "an earlier applicant");
    r.sysop_first = "Robin";
    EXPECT_EQ(write_in_child(dir_, r, true), "Morris~2.app");
    EXPECT_NE(read("Morris~2.app").find("Robin_Morrison"), std::string::npos);
    // Without the setting the name is replaced as ever.
    EXPECT_EQ(write_in_child(dir_, r, false), "Morris.app");
    EXPECT_NE(read("Morris.app").find("Robin_Morrison"), std::string::npos);
    // A subdirectory in the name stays in the name shown.
    std::filesystem::create_directory(dir_ / "s");
    std::ofstream(dir_ / "s" / "Li.app") << "taken";
    r.sysop_last = "s\\Li";
    EXPECT_EQ(write_in_child(dir_, r, true), "s\\Li~1.app");
    r.sysop_last = "../Li";
    EXPECT_EQ(write_in_child(dir_, r, true), "failure 64");
}

TEST_F(ClaimedName, TwoApplicantsOfOneNameAtOnceBothLand) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<std::future<std::string>> names;
    for (const char* first : {"Pat", "Robin"}) {
        ApplicationRecord r = sample_record();
        r.sysop_first = first;
        names.push_back(std::async(
            std::launch::async, [this, r, &gate] { return write_in_child(dir_, r, true, gate); }));
    }
    // Both children wait at the gate; closing it lets them go together.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(gate[1]);
    std::set<std::string> used;
    for (auto& name : names) used.insert(name.get());
    ::close(gate[0]);
    EXPECT_EQ(used, (std::set<std::string>{"Morris.app", "Morris~1.app"}));
    const std::string a = read("Morris.app");
    const std::string b = read("Morris~1.app");
    EXPECT_NE(a, b);
    for (const std::string& bytes : {a, b})
        EXPECT_TRUE(bytes.find("Pat_Morrison") != std::string::npos ||
                    bytes.find("Robin_Morrison") != std::string::npos);
}

}  // namespace
}  // namespace fernapp
