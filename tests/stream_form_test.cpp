// Whole runs of the program in stream mode: keys piped in, screens read back
// as text, and the application file checked byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/other_user.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::string>;

struct RunResult {
    int exit_code = -1;
    std::string output;
    std::vector<Rows> screens;  // the output split at the form-feed lines
    fs::path dir;               // the directory the program ran in
};

struct RunOptions {
    std::map<std::string, std::string> env;  // added to the environment
    std::optional<rlim_t> file_size_limit;
    std::optional<fs::path> dir;     // a prepared directory instead of a fresh one
    std::function<void()> in_child;  // runs in the child just before the program
};

using fernapp::test::read_file;

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<Rows> split_screens(const std::string& output) {
    std::vector<Rows> screens;
    Rows rows;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line == "\f") {
            screens.push_back(std::move(rows));
            rows.clear();
        } else {
            rows.push_back(std::move(line));
        }
    }
    EXPECT_TRUE(rows.empty()) << "output after the last form feed";
    return screens;
}

// All rows of a screen, each filled to 80 columns, one after the other: text
// that ran on past column 80 reads on unbroken.
std::string flattened(const Rows& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += row + std::string(80 - std::min<size_t>(80, row.size()), ' ');
    return text;
}

std::string pad(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

class StreamForm : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fernapp-stream-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path fresh_dir() {
        const fs::path dir = root_ / ("run" + std::to_string(++runs_));
        fs::create_directory(dir);
        return dir;
    }

    RunResult run(const std::string& keys, const RunOptions& options = {}) {
        RunResult result;
        result.dir = options.dir ? *options.dir : fresh_dir();
        const fernapp::test::StreamRun run =
            fernapp::test::run_stream(result.dir, keys, [&options] {
                // The built-in settings unless a test sets them.
                for (const char* name :
                     {"FERNAPP_TEMP_NODE", "FERNAPP_RC_NODE", "FERNAPP_FORWARD_NODE",
                      "FERNAPP_COORDINATOR_EMAIL", "FERNAPP_OUTBOUND", "FERNAPP_OUTBOUND_ZONE",
                      "FERNAPP_SEND_TO", "FERNAPP_SENDMAIL"})
                    ::unsetenv(name);
                for (const auto& [name, value] : options.env)
                    ::setenv(name.c_str(), value.c_str(), 1);
                const int err_fd = ::open("/dev/null", O_WRONLY);
                if (err_fd >= 0) ::dup2(err_fd, 2);
                ::umask(0);  // the file's mode must not depend on the umask
                const rlimit cpu{20, 20};
                ::setrlimit(RLIMIT_CPU, &cpu);
                if (options.file_size_limit) {
                    const rlimit size{*options.file_size_limit, *options.file_size_limit};
                    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(121);
                }
                if (options.in_child) options.in_child();
            });
        EXPECT_EQ(run.signal, 0) << "ended by a signal";
        result.exit_code = run.exit_code;
        result.output = run.output;
        result.screens = split_screens(result.output);
        return result;
    }

    fs::path root_;
    int runs_ = 0;
};

// The answers of one run of the form, section by section; each entry is one
// line typed and ended with Enter. The defaults are the sample board's.
struct FormAnswers {
    Rows identification{"The Sample Board", "Twin Oaks",      "OH",   "Pat",
                        "Morrison",         "1-555-555-0123", "28800"};
    Rows review{"7"};
    Rows node_status{"y", "n"};
    Rows mailer{"y"};
    // V.32 yes, V.32b empty (not a no), V.42 the word no (not a no either),
    // V.42b n (on to MNP5), MNP5 yes.
    Rows protocols{"y", "", "no", "n", "y"};
    Rows board{"SampleBBS 1.0", "SampleToss 2.0", "24 hours", ""};
    Rows personal{"1-555-555-0199", "M", "04/12/61", "none", "y", "", "none", "n", "none", "", ""};

    std::string keys() const {
        std::string text;
        for (const Rows* section :
             {&identification, &review, &node_status, &mailer, &protocols, &board, &personal})
            for (const std::string& line : *section) text += line + "\n";
        return text;
    }
};

constexpr std::string_view sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

// The sample file with the given application line and password.
std::string sample_file(std::string_view line, std::string_view password = "") {
    return std::string(line) +
           "\r\n\r\r\n\r\n"
           "Name:  --    : Pat Morrison\r\n"
           "Voice #      : 1-555-555-0199\r\n"
           "Sex          : M\r\n"
           "Birthday     : 04/12/61\r\r\n"
           "BBS Software : SampleBBS 1.0\r\r\n"
           "Mail tosser  : SampleToss 2.0\r\n"
           "BBS Hours    : 24 hours\r\n"
           "FIDO Node    : none\r\n"
           "Call LD?     : y\r\n"
           "Areamgr PW   : " +
           std::string(password) +
           "\r\n"
           "Transx addr  : none\r\n"
           "Desires FTP? : n\r\n"
           "Email addr   : none\r\n"
           "BBS Url addr : \r\n";
}

// The first line of the failure report, with any place.
std::string report_pattern(std::string_view message) {
    return std::string(message) +
           " in line No line number in module APP      at address [0-9A-F]{4}:[0-9A-F]{4}";
}

bool screen_contains(const Rows& rows, std::string_view text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

int count_screens_with(const std::vector<Rows>& screens, std::string_view first_row) {
    int count = 0;
    for (const Rows& rows : screens)
        if (!rows.empty() && rows[0] == first_row) ++count;
    return count;
}

// --- The expected screens of a run ---------------------------------------

Rows identification_rows(const Rows& values) {
    const char* labels[] = {"BBS Name",         "City Located at", "State (Prov or Country)",
                            "Sysop First Name", "Sysop last Name", "BBS Phone Number",
                            "Maximum BPS Rate"};
    Rows rows{"              Fernwire,  An Application Program", "Written By Tamsel", "", ""};
    for (int i = 0; i < 7; ++i) rows.push_back(pad(labels[i], 29) + values[i]);
    return rows;
}

const Rows phone_hints{"Please enter phone number '1-xxx-xxx-xxxx'",
                       "If a non-US number, enter a number format to satisfy the program.",
                       "Instructions will follow later."};

Rows review_rows(const Rows& values, std::string_view reply) {
    const char* labels[] = {
        "1) BBS Name",         "2) City Located at", "3) State (Prov or Country)",
        "4) Sysop First Name", "   Sysop Last Name", "5) BBS Phone Number",
        "6) Maximum BPS Rate"};
    Rows rows{"               Fernwire, An Application Program", "", "", ""};
    for (int i = 0; i < 7; ++i) rows.push_back(pad(labels[i], 29) + values[i]);
    rows.insert(rows.end(), {"", "Non US and Canadian Numbers may edit the text file created",
                             "to correct the Phone number after completing the application",
                             "if your phone number differs from the above required format.", "",
                             "Enter 1-6 to correct, or 7 to continue", "? " + std::string(reply)});
    while (rows.back().back() == ' ') rows.back().pop_back();
    return rows;
}

std::string after_prompt(std::string_view prompt, std::string_view reply) {
    std::string row = std::string(prompt) + "?";
    if (!reply.empty()) row += " " + std::string(reply);
    return row;
}

Rows protocol_rows(std::string_view question, std::string_view reply) {
    return {"                  CCITT protocols", "", std::string(question), "",
            after_prompt("Enter y/n   ", reply)};
}

Rows board_rows(const Rows& a, std::string_view confirmation) {
    return {"Fernwire, Application continued.... almost done.....",
            "",
            "",
            "",
            pad("What BBS Software do you run", 34) + a[0],
            pad("What mail tosser do you use", 34) + a[1],
            pad("BBS hours of operation", 34) + a[2],
            "",
            "",
            after_prompt("Is the above information correct?  (y/n)", confirmation)};
}

Rows personal_rows(const Rows& a, std::string_view password_echo, std::string_view confirmation) {
    auto trimmed = [](std::string row) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        return row;
    };
    return {
        "Fernwire, Application continued.... really almost done.....",
        "",
        "",
        "",
        trimmed(pad("What is your Voice phone number", 34) + a[0]),
        trimmed(pad("Sex (M/F)", 34) + a[1]),
        trimmed(pad("Birthday  (MM/DD/YY)", 34) + a[2]),
        trimmed(pad("FIDO Node number?", 34) + a[3]),
        "",
        trimmed(pad("Will you call Long Distance for mail?", 44) + a[4]),
        trimmed(pad("What areamgr/packet password will you use", 44) + std::string(password_echo)),
        "Enter your Transx address if you wish a TRANSX feed",
        "    :" + a[6],
        trimmed("Do you desire an Ftp feed? (y/n) " + a[7]),
        "Enter your Internet Email address",
        "    :" + a[8],
        "Enter your BBS's Homepage url if you have one http://..",
        "    :" + a[9],
        "",
        "",
        after_prompt("Is the above information correct?  (y/n)", confirmation)};
}

Rows completion_rows(std::string_view file_name, std::string_view temp_node,
                     std::string_view rc_node, std::string_view forward_node,
                     std::string_view email) {
    const std::string name(file_name);
    return {"",
            "",
            "",
            "",
            std::string(29, ' ') + name + " completed!",
            "",
            "If you have a non-North American phone number format, edit this file",
            name + " with a text editor and correct the phone number to match your",
            "country's format and save.",
            "",
            "Compile the nodelist in your system. Set your node number",
            "temporarily to node " + std::string(temp_node) + ".",
            "Forward this app file to the regional coordinator in your area",
            "as listed in the Fernwire Nodelist, or to " + std::string(rc_node) + " US",
            "",
            "Or FIDO node " + std::string(forward_node) + ". You may also Email attach it to",
            std::string(email),
            "",
            "A list of echos can be found listed at the top of the nodelist.",
            "Welcome to Fernwire!  You'll hear from us shortly."};
}

// --- Full runs -------------------------------------------------------------

// The road of a typical run with a few detours: a phone refused once, a city
// corrected on the review screen, the board details asked twice.
FormAnswers detour_answers() {
    FormAnswers a;
    a.identification = {"The Sample Board", "Twin Peaks",     "OH",   "Pat", "Morrison",
                        "1-555-555-012",    "1-555-555-0123", "28800"};
    a.review = {"2", "Twin Oaks", "7"};
    a.board = {"WrongBBS",      "WrongToss",      "9 to 5",   "n",
               "SampleBBS 1.0", "SampleToss 2.0", "24 hours", "y"};
    return a;
}

TEST_F(StreamForm, FullRunWritesTheApplicationFile) {
    const RunResult r = run(detour_answers().keys());
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(entries(r.dir), std::set<std::string>{"Morris.app"});
    const std::string bytes = read_file(r.dir / "Morris.app");
    EXPECT_EQ(bytes, sample_file(sample_line));
    EXPECT_EQ(bytes.size(), 418u);  // the sample less its ",VFC", which no answers can give
    struct stat st {};
    ASSERT_EQ(::stat((r.dir / "Morris.app").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(StreamForm, FullRunShowsEveryScreenExactly) {
    const FormAnswers a = detour_answers();
    const RunResult r = run(a.keys());
    ASSERT_EQ(r.exit_code, 0);

    std::vector<Rows> expected;
    {
        // The refused phone was typed over by the accepted one; row 15 is
        // blanked, and the hints stay until the screen is cleared.
        Rows rows = identification_rows(
            {"The Sample Board", "Twin Peaks", "OH", "Pat", "Morrison", "1-555-555-0123", "28800"});
        rows.resize(19);
        rows.insert(rows.end(), phone_hints.begin(), phone_hints.end());
        expected.push_back(rows);
    }
    // The corrected city is typed over the old one, whose last letter shows
    // until the redraw.
    expected.push_back(review_rows(
        {"The Sample Board", "Twin Oakss", "OH", "Pat", "Morrison", "1-555-555-0123", "28800"},
        "2"));
    expected.push_back(review_rows(
        {"The Sample Board", "Twin Oaks", "OH", "Pat", "Morrison", "1-555-555-0123", "28800"},
        "7"));
    expected.push_back({"                  Node Status", "",
                        "Is your system Continuous Mail (y/n) ? y",
                        "Is your system Mail only (y/n)? n"});
    expected.push_back({"               Mailer Type", "",
                        "Do you use one of the following Mailers.......", "",
                        "Front Door 1.99b and lower", "Front Door 2.01 and higher", "Dutchie 2.9c",
                        "Binkley 21. and higher", "D'Bridge 1.2 and lower", "Shotgun (SGmail)", "",
                        "Enter y/n   n for more mailers? y"});
    expected.push_back(protocol_rows("Do you have.... V.32", "y"));
    expected.push_back(protocol_rows("Do you have.... V.32b", ""));
    expected.push_back(protocol_rows("Do you have.... V.42", "no"));
    expected.push_back(protocol_rows("Do you have.... V.42b", "n"));
    expected.push_back(protocol_rows("Do you have.... MNP5", "y"));
    expected.push_back(board_rows({"WrongBBS", "WrongToss", "9 to 5"}, "n"));
    expected.push_back(board_rows({"SampleBBS 1.0", "SampleToss 2.0", "24 hours"}, "y"));
    expected.push_back(personal_rows(a.personal, "", ""));
    expected.push_back(completion_rows("Morris.app", "77:100/999", "77:100/0", "1:100/77",
                                       "coordinator@fernwire.net"));

    ASSERT_EQ(r.screens.size(), expected.size()) << r.output;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.screens[i], expected[i]) << "screen " << i;
}

TEST_F(StreamForm, ShortPhoneIsRefusedUntilLongEnough) {
    FormAnswers a;
    a.identification = {"B", "C", "S", "F", "Li", "", "1-555-555-012", "              ", "9600"};
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.screens.empty());
    const Rows& first = r.screens[0];
    ASSERT_EQ(first.size(), 22u);
    EXPECT_EQ(first[9], "BBS Phone Number");  // the 14 blanks typed over the refused number
    EXPECT_EQ(Rows(first.begin() + 19, first.end()), phone_hints);
    // Fourteen blanks are long enough.
    const std::string bytes = read_file(r.dir / "Li.app");
    EXPECT_TRUE(bytes.starts_with(",999,B,C_S,F_Li,              ,9600,CM,XA,")) << bytes;
}

TEST_F(StreamForm, PasswordIsMaskedOnScreenAndKeptInTheFile) {
    FormAnswers a;
    a.personal = {
        "1-555-555-0199", "M", "04/12/61", "none", "y", "first",    "none", "n", "none", "", "N",
        "1-555-555-0199", "M", "04/12/61", "none", "y", "s3cr et!", "none", "n", "none", "", ""};
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(r.dir / "Morris.app"), sample_file(sample_line, "s3cr et!"));
    ASSERT_EQ(r.screens.size(), 13u);
    const Rows first_pass(a.personal.begin(), a.personal.begin() + 10);
    const Rows second_pass(a.personal.begin() + 11, a.personal.begin() + 21);
    EXPECT_EQ(r.screens[10], personal_rows(first_pass, "*****", "N"));
    EXPECT_EQ(r.screens[11], personal_rows(second_pass, "********", ""));
    EXPECT_EQ(r.output.find("s3cr"), std::string::npos);
    EXPECT_EQ(r.output.find("first"), std::string::npos);
}

struct ChainCase {
    const char* name;
    Rows node_status, mailer, protocols;
    const char* tail;  // the application line after the maximum speed
    int protocol_screens;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFormChain : public StreamForm, public testing::WithParamInterface<ChainCase> {};

TEST_P(StreamFormChain, AnswersGiveTheirFlags) {
    const ChainCase& c = GetParam();
    FormAnswers a;
    a.node_status = c.node_status;
    a.mailer = c.mailer;
    a.protocols = c.protocols;
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    const std::string head = ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800";
    EXPECT_EQ(read_file(r.dir / "Morris.app"), sample_file(head + c.tail));
    EXPECT_EQ(count_screens_with(r.screens, "                  CCITT protocols"),
              c.protocol_screens);
    EXPECT_EQ(count_screens_with(r.screens, "               Mailer Type") +
                  count_screens_with(r.screens, "               More Mailers"),
              static_cast<int>(c.mailer.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFormChain,
    testing::Values(ChainCase{"EnterEverywhere",
                              {"", ""},
                              {"", "", "", "", "", "", ""},
                              {"", "", "", "", "", "", ""},
                              ",??,V32b,V42b,V34,MNP",
                              7},
                    ChainCase{"NoOnV32", {"Y", "Y"}, {"Y"}, {"n", "y"}, ",CM,MO,XA,MNP", 2},
                    ChainCase{"NoOnVfc",
                              {"yes", "y"},
                              {"yes", "Y"},
                              {"y", "y", "y", "y", "N", "N"},
                              ",MO,XB,V32b,V42b",
                              6},
                    ChainCase{"V34WithoutMnp",
                              {"y", ""},
                              {"n", "n", "n", "n", "n", "N", "no"},
                              {"y", "y", "y", "y", "y", "y", "n"},
                              ",CM,??,V32b,V42b,V34",
                              7},
                    ChainCase{"LastMailer",
                              {"y", "n"},
                              {"n", "n", "n", "n", "n", "n", "y"},
                              {"y", "N", "no"},
                              ",CM,XX,V32,MNP",
                              3}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// --- The completion screen --------------------------------------------------

TEST_F(StreamForm, CompletionScreenWithBuiltInSettings) {
    const RunResult r = run(FormAnswers().keys());
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.screens.empty());
    EXPECT_EQ(r.screens.back(), completion_rows("Morris.app", "77:100/999", "77:100/0", "1:100/77",
                                                "coordinator@fernwire.net"));
}

TEST_F(StreamForm, CompletionScreenWithSettingsFromTheEnvironment) {
    RunOptions options;
    options.env = {{"FERNAPP_TEMP_NODE", "2:250/999"},
                   {"FERNAPP_RC_NODE", "2:250/0"},
                   {"FERNAPP_FORWARD_NODE", "2:250/42"},
                   {"FERNAPP_COORDINATOR_EMAIL", "rc@example.org"}};
    FormAnswers a;
    a.identification[4] = "Li";
    const RunResult r = run(a.keys(), options);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.screens.empty());
    EXPECT_EQ(r.screens.back(),
              completion_rows("Li.app", "2:250/999", "2:250/0", "2:250/42", "rc@example.org"));
}

TEST_F(StreamForm, EmptySettingKeepsTheBuiltInValue) {
    RunOptions options;
    options.env = {{"FERNAPP_TEMP_NODE", ""}, {"FERNAPP_COORDINATOR_EMAIL", "rc@example.org"}};
    const RunResult r = run(FormAnswers().keys(), options);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.screens.empty());
    EXPECT_EQ(r.screens.back(), completion_rows("Morris.app", "77:100/999", "77:100/0", "1:100/77",
                                                "rc@example.org"));
}

// --- File names and failures -----------------------------------------------

struct BadNameCase {
    const char* name;
    const char* last_name;
};

void PrintTo(const BadNameCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFormBadName : public StreamForm, public testing::WithParamInterface<BadNameCase> {};

TEST_P(StreamFormBadName, EndsWithTheReportAndNoFile) {
    FormAnswers a;
    a.identification[4] = GetParam().last_name;
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(fs::is_empty(r.dir));
    ASSERT_FALSE(r.screens.empty());
    // The report stands below the last confirmation of the personal details.
    const Rows& last = r.screens.back();
    ASSERT_EQ(last.size(), 23u) << r.output;
    EXPECT_EQ(last[20], "Is the above information correct?  (y/n)?");
    EXPECT_EQ(last[21], "");
    EXPECT_TRUE(std::regex_match(last[22], std::regex(report_pattern("Bad file name"))))
        << last[22];
    for (const Rows& rows : r.screens) EXPECT_FALSE(screen_contains(rows, "completed!"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFormBadName,
    testing::Values(BadNameCase{"Empty", ""}, BadNameCase{"DotInside", "St.Clair"},
                    BadNameCase{"LeadingBlank", " Smith"}, BadNameCase{"Colon", "Mo:ore"}),
    [](const testing::TestParamInfo<BadNameCase>& info) { return std::string(info.param.name); });

TEST_F(StreamForm, BlankInsideTheLastNameReachesTheFileName) {
    FormAnswers a;
    a.identification[3] = "Mary Ann";
    a.identification[4] = "De Vos";
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(entries(r.dir), std::set<std::string>{"De Vos.app"});
    EXPECT_TRUE(read_file(r.dir / "De Vos.app")
                    .starts_with(",999,The_Sample_Board,Twin_Oaks_OH,Mary Ann_De Vos,"));
}

TEST_F(StreamForm, ExistingFileIsReplaced) {
    const fs::path dir = fresh_dir();
    std::ofstream(dir / "Morris.app", std::ios::binary) << std::string(2000, '\x01');
    RunOptions options;
    options.dir = dir;
    FormAnswers a;
    a.identification[4] = "Morrisey";
    const RunResult r = run(a.keys(), options);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(entries(dir), std::set<std::string>{"Morris.app"});
    const std::string bytes = read_file(dir / "Morris.app");
    EXPECT_TRUE(bytes.starts_with(",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrisey,")) << bytes;
    EXPECT_EQ(bytes.find('\x01'), std::string::npos);
    EXPECT_EQ(bytes.size(), 418u);  // the sample's size: the last name only differs in a letter
}

TEST_F(StreamForm, FullDiskEndsWithDiskFullAndKeepsTheOldFile) {
    const fs::path dir = fresh_dir();
    std::ofstream(dir / "Morris.app", std::ios::binary) << "old content\r\n";
    RunOptions options;
    options.dir = dir;
    options.file_size_limit = 0;
    const RunResult r = run(FormAnswers().keys(), options);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(entries(dir), std::set<std::string>{"Morris.app"});
    EXPECT_EQ(read_file(dir / "Morris.app"), "old content\r\n");
    ASSERT_FALSE(r.screens.empty());
    const Rows& last = r.screens.back();
    ASSERT_EQ(last.size(), 23u) << r.output;
    EXPECT_TRUE(std::regex_match(last[22], std::regex(report_pattern("Disk full")))) << last[22];
    for (const Rows& rows : r.screens) EXPECT_FALSE(screen_contains(rows, "completed!"));
}

struct EndOfInputCase {
    const char* name;
    std::string keys;
};

void PrintTo(const EndOfInputCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFormEndOfInput : public StreamForm,
                             public testing::WithParamInterface<EndOfInputCase> {};

TEST_P(StreamFormEndOfInput, EndsWithInputPastEndOfFile) {
    const RunResult r = run(GetParam().keys);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(fs::is_empty(r.dir));
    ASSERT_FALSE(r.screens.empty());
    // The report may run on past column 80 into the next row.
    EXPECT_TRUE(std::regex_search(flattened(r.screens.back()),
                                  std::regex(report_pattern("Input past end of file"))))
        << r.output;
}

std::string keys_up_to(std::size_t lines) {
    const std::string all = FormAnswers().keys();
    std::size_t end = 0;
    for (std::size_t i = 0; i < lines; ++i) end = all.find('\n', end) + 1;
    return all.substr(0, end);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamFormEndOfInput,
                         testing::Values(EndOfInputCase{"NoInput", ""},
                                         EndOfInputCase{"AtLastName", keys_up_to(4)},
                                         EndOfInputCase{"InsideALine", keys_up_to(4) + "Morr"},
                                         EndOfInputCase{"AtReview", keys_up_to(7)},
                                         EndOfInputCase{"AtProtocols", keys_up_to(12)},
                                         EndOfInputCase{"AtLastConfirmation", keys_up_to(30)}),
                         [](const testing::TestParamInfo<EndOfInputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(StreamForm, EndOfInputAtLastNameShowsTheReportBelowTheQuestion) {
    const RunResult r = run(keys_up_to(4));
    ASSERT_FALSE(r.screens.empty());
    const Rows& last = r.screens.back();
    ASSERT_GE(last.size(), 11u);
    EXPECT_EQ(last[8], "Sysop last Name");
    EXPECT_TRUE(last[9].starts_with("Input past end of file in line No line number in module APP"))
        << last[9];
}

struct BreakCase {
    const char* name;
    std::string keys;
    std::size_t row;  // 1-based row of the last screen that shows the break
    std::string text;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFormBreak : public StreamForm, public testing::WithParamInterface<BreakCase> {};

TEST_P(StreamFormBreak, WritesBreakAndEndsWithoutAFile) {
    const BreakCase& c = GetParam();
    const RunResult r = run(c.keys);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(r.dir));
    ASSERT_FALSE(r.screens.empty());
    const Rows& last = r.screens.back();
    ASSERT_EQ(last.size(), c.row) << r.output;  // nothing follows the break
    EXPECT_EQ(last[c.row - 1], c.text);
    EXPECT_EQ(r.output.find("Press any key"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFormBreak,
    testing::Values(BreakCase{"AtTheReview", keys_up_to(7) + "\x03", 18, "? *Break*"},
                    BreakCase{"AtTheLastConfirmation", keys_up_to(30) + "y\x03", 21,
                              "Is the above information correct?  (y/n)? y*Break*"},
                    BreakCase{"KeysAfterTheBreakAreIgnored", keys_up_to(30) + "\x03" + "y\n", 21,
                              "Is the above information correct?  (y/n)? *Break*"}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(StreamForm, BreakIsWrittenBehindTheTypedText) {
    const RunResult r = run("A\nB\nC\nD\nMor\x03");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.screens.size(), 1u);
    ASSERT_GE(r.screens[0].size(), 9u);
    EXPECT_EQ(r.screens[0][8], "Sysop last Name              Mor*Break*");
}

// --- The review screen ------------------------------------------------------

TEST_F(StreamForm, ReviewIgnoresOtherNumbersAndRefusesText) {
    FormAnswers a;
    a.review = {"1.5", "0", "8", "-1", "", "x", "07"};
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(r.dir / "Morris.app"), sample_file(sample_line));
    ASSERT_GE(r.screens.size(), 7u);
    const Rows values = a.identification;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.screens[1 + i], review_rows(values, a.review[i])) << "reply " << a.review[i];
    // A refused reply is answered below, without a redraw.
    Rows refused = review_rows(values, "x");
    refused.insert(refused.end(), {"", "Redo from start", "? 07"});
    EXPECT_EQ(r.screens[6], refused);
    EXPECT_EQ(r.screens[7][0], "                  Node Status");
}

class StreamFormReviewEnd : public StreamForm, public testing::WithParamInterface<const char*> {};

TEST_P(StreamFormReviewEnd, EndsTheReviewWithoutARedraw) {
    FormAnswers a;
    a.review = {GetParam()};
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_GE(r.screens.size(), 3u);
    EXPECT_EQ(r.screens[1], review_rows(a.identification, GetParam()));
    EXPECT_EQ(r.screens[2][0], "                  Node Status");
    EXPECT_EQ(count_screens_with(r.screens, "               Fernwire, An Application Program"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamFormReviewEnd, testing::Values("7", "7.0", "07", " 7 "));

TEST_F(StreamForm, ReviewCorrectsEveryAnswerBeforeTheBlanksAreReplaced) {
    FormAnswers a;
    a.identification = {"Old Board", "Old City", "XX", "Old", "Name", "1-000-000-0000", "300"};
    a.review = {
        "1",     "The Sample Board", "2", "Twin Oaks", "3", "OH", "4", "Pat", "Morrison", "5",
        "1-555", "1-555-555-0123",   "6", "28800",     "7"};
    const RunResult r = run(a.keys());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(r.dir / "Morris.app"), sample_file(sample_line));
    // The last review screen shows the answers with their blanks.
    const int reviews =
        count_screens_with(r.screens, "               Fernwire, An Application Program");
    EXPECT_EQ(reviews, 7);
    ASSERT_GE(r.screens.size(), 8u);
    EXPECT_EQ(r.screens[7], review_rows(FormAnswers().identification, "7"));
    // The refused phone left its hints below the review.
    const Rows& phone_screen = r.screens[5];
    ASSERT_EQ(phone_screen.size(), 22u);
    EXPECT_EQ(Rows(phone_screen.begin() + 19, phone_screen.end()), phone_hints);
    EXPECT_EQ(phone_screen[14], "");  // row 15 blanked by the phone question
}

// The faults a disk or a directory can show while the application file is
// written: each gives its message, and no existing file loses a byte.
struct FaultCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;  // the directory before the run
    std::function<void()> in_child;
    std::string message;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFormFault : public StreamForm, public testing::WithParamInterface<FaultCase> {};

// As root every file may be written: such cases run as nobody instead.
void become_nobody() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(123);
}

TEST_P(StreamFormFault, EndsWithItsMessageAndKeepsEveryFile) {
    // The cases with a step in the child run the program as nobody.
    if (GetParam().in_child) FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD("nobody", 65534, 65534);
    const fs::path dir = fresh_dir();
    fs::permissions(dir, fs::perms::all);
    GetParam().prepare(dir);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) before[e.path().filename().string()] = read_file(e.path());
    const std::set<std::string> names_before = entries(dir);

    RunOptions options;
    options.dir = dir;
    options.in_child = GetParam().in_child;
    const RunResult r = run(FormAnswers().keys(), options);
    EXPECT_EQ(r.exit_code, 255);
    ASSERT_FALSE(r.screens.empty());
    // The report runs on over the row break when it is longer than a row.
    std::string shown;
    for (const std::string& row : r.screens.back()) shown += row + (row.size() == 80 ? "" : "\n");
    EXPECT_TRUE(
        std::regex_search(shown, std::regex("\n" + report_pattern(GetParam().message) + "\n")))
        << shown;
    fs::permissions(dir, fs::perms::all);
    EXPECT_EQ(entries(dir), names_before);  // no temporary file is left either
    for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(dir / name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFormFault,
    testing::Values(FaultCase{"read_only_directory",
                              [](const fs::path& dir) {
                                  fs::permissions(
                                      dir, fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
                              },
                              become_nobody, "Path/File access error"},
                    FaultCase{"read_only_application_file",
                              [](const fs::path& dir) {
                                  std::ofstream(dir / "Morris.app") << "an older application\r\n";
                                  fs::permissions(dir / "Morris.app", fs::perms::owner_read);
                              },
                              {},
                              "Path/File access error"},
                    FaultCase{"directory_of_that_name",
                              [](const fs::path& dir) { fs::create_directory(dir / "Morris.app"); },
                              {},
                              "Path/File access error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
