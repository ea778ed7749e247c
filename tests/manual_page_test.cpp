// The manual page: groff and man format it without a single warning, and what
// it says agrees with the README (the editing keys) and with the program (the
// built-in settings, the labels and line ends of the application file, the
// piped example).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/options.hpp"
#include "form/application_file.hpp"
#include "session/application_record.hpp"
#include "session/settings.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using test::ScratchDir;

const std::string source_dir = FERNAPP_SOURCE_DIR;
const std::string manual = source_dir + "/docs/fernapp.1";

using Command = test::ShellResult;
using test::run_shell;

bool have(const std::string& program) {
    return test::have_program(program);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Runs of blanks and line ends made one blank.
std::string squeeze(const std::string& s) {
    return std::regex_replace(s, std::regex("[ \n]+"), " ");
}

class ManualPage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("groff")) GTEST_SKIP() << "groff is not installed";
    }
    // The page as plain text, with lines long enough that nothing wraps and
    // without hyphenation, so that its words can be looked up whole.
    static std::string rendered() {
        const Command c =
            run_shell("groff -t -man -Tascii -rcR=1 -rLL=200n -rHY=0 -P-cbou '" + manual + "'");
        EXPECT_EQ(c.status, 0) << c.err;
        return c.out;
    }
};

TEST_F(ManualPage, GroffFindsNothingToWarnAbout) {
    for (const std::string device : {"", "-Tutf8", "-Tascii"}) {
        SCOPED_TRACE(device);
        const Command c = run_shell("groff -t -man -ww -z " + device + " '" + manual + "'");
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.err, "");
    }
}

TEST_F(ManualPage, ManFormatsItWithTheTableAndNoWarnings) {
    if (!have("man")) GTEST_SKIP() << "man is not installed";
    const Command c = run_shell("MANOPT= MANWIDTH=80 man --warnings -l '" + manual + "'");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    // The first line of the page has man run tbl: the table comes out as rows.
    EXPECT_NE(c.out.find("Up, Down and other special keys   the bell"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("T{"), std::string::npos);
}

TEST_F(ManualPage, EditingKeysAreTheReadmeTable) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    Rows readme;
    {
        std::ifstream in(source_dir + "/README.md");
        bool in_section = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("### ", 0) == 0) in_section = line == "### Editing keys";
            if (!in_section || line.rfind("| ", 0) != 0 || line == "| Key | Effect |") continue;
            const std::string cells = line.substr(2, line.size() - 4);
            const auto bar = cells.find(" | ");
            ASSERT_NE(bar, std::string::npos) << line;
            readme.emplace_back(cells.substr(0, bar), cells.substr(bar + 3));
        }
    }
    ASSERT_GE(readme.size(), 10u);

    // A row has its effect in the header's second column; tbl may set a
    // blank line inside a long table, and the text after the table has
    // nothing in that column.
    Rows page;
    std::size_t effect_column = std::string::npos;
    for (const std::string& raw : split_lines(rendered())) {
        const std::string line = trim(raw);
        if (effect_column == std::string::npos) {
            if (std::regex_match(line, std::regex("Key +Effect"))) effect_column = raw.find("Effect");
            continue;
        }
        if (line.empty()) continue;
        if (line.find_first_not_of('-') == std::string::npos) continue;  // the rule
        const bool row = raw.size() > effect_column && raw[effect_column] != ' ' &&
                         raw.compare(effect_column - 2, 2, "  ") == 0 &&
                         raw.find_first_not_of(' ') < effect_column;
        if (!row) break;
        page.emplace_back(trim(raw.substr(0, effect_column)), squeeze(trim(raw.substr(effect_column))));
    }
    EXPECT_EQ(page, readme);
}

TEST_F(ManualPage, SettingsCarryTheBuiltInValues) {
    const Settings built_in = Settings::built_in();
    const std::string text = squeeze(rendered());
    const std::pair<std::string, std::string> settings[] = {
        {"FERNAPP_TEMP_NODE", built_in.temp_node},
        {"FERNAPP_RC_NODE", built_in.rc_node},
        {"FERNAPP_FORWARD_NODE", built_in.forward_node},
        {"FERNAPP_COORDINATOR_EMAIL", built_in.coordinator_email},
    };
    for (const auto& [name, value] : settings) {
        SCOPED_TRACE(name);
        const auto start = text.find(" " + name + " ");
        ASSERT_NE(start, std::string::npos);
        // The entry runs to the next variable's name.
        const auto end =
            std::min(text.find(" FERNAPP_", start + 1), text.find(" TERM ", start + 1));
        const std::string entry = text.substr(start, end - start);
        EXPECT_NE(entry.find("Built in: " + value + "."), std::string::npos) << entry;
    }
}

TEST_F(ManualPage, ApplicationFileLayoutIsWhatTheProgramWrites) {
    // A record with every answer empty: each detail line is its label alone.
    ApplicationRecord record;
    derive_application_fields(record);
    const std::string bytes = application_file_bytes(record);
    std::vector<std::string> file_lines;
    for (std::size_t start = 0; start < bytes.size();) {
        const auto end = bytes.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        file_lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(file_lines.size(), 17u);

    std::vector<std::string> page_lines;
    bool in_block = false;
    for (const std::string& line : split_lines(rendered())) {
        if (line.find("It has 17 lines:") != std::string::npos) in_block = true;
        // Justified text may widen any blank.
        if (std::regex_search(line, std::regex("Line +1 +is +the +nodelist +entry"))) break;
        std::smatch m;
        if (in_block && std::regex_match(line, m, std::regex(" *([0-9]+)  (.*)"))) {
            EXPECT_EQ(m[1], std::to_string(page_lines.size() + 1));
            page_lines.push_back(m[2]);
        }
    }
    ASSERT_EQ(page_lines.size(), 17u);
    for (std::size_t i = 3; i < 17; ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(page_lines[i].substr(0, 15), file_lines[i].substr(0, 15));
    }

    std::vector<std::string> cr_cr_lf;
    for (std::size_t i = 0; i < 17; ++i)
        if (!file_lines[i].empty() && file_lines[i].back() == '\r')
            cr_cr_lf.push_back(std::to_string(i + 1));
    ASSERT_EQ(cr_cr_lf.size(), 3u);
    EXPECT_NE(squeeze(rendered())
                  .find("Lines " + cr_cr_lf[0] + ", " + cr_cr_lf[1] + " and " + cr_cr_lf[2] +
                        " end with CR CR LF, all others with CR LF"),
              std::string::npos);
}

// The text of one section of the rendered page: from its heading to the next.
std::string section(const std::string& page, const std::string& heading) {
    const auto start = page.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    const std::string rest = page.substr(start + heading.size() + 2);
    std::smatch next;
    if (!std::regex_search(rest, next, std::regex("\n[A-Z][A-Z ]+\n"))) return rest;
    return rest.substr(0, static_cast<std::size_t>(next.position(0)));
}

TEST_F(ManualPage, OptionsAreTheProgramsOptions) {
    const std::string options = section(rendered(), "OPTIONS");
    ASSERT_FALSE(options.empty());
    for (const OptionRow& row : option_rows()) {
        SCOPED_TRACE(row.long_name);
        EXPECT_NE(options.find(std::string("--") + row.long_name), std::string::npos) << options;
        if (row.short_name != 0) {
            EXPECT_NE(options.find(std::string("-") + row.short_name + ","), std::string::npos);
        }
    }
}

TEST_F(ManualPage, UsageNamesEveryVariableOfTheEnvironmentSection) {
    const std::string environment = section(rendered(), "ENVIRONMENT");
    ASSERT_FALSE(environment.empty());
    const std::string usage = usage_text();
    const std::regex variable("\\b[A-Z][A-Z_]{2,}\\b");
    int seen = 0;
    for (auto it = std::sregex_iterator(environment.begin(), environment.end(), variable);
         it != std::sregex_iterator(); ++it) {
        const std::string name = it->str();
        if (name.rfind("FERNAPP_", 0) != 0 && name != "TERM" && name != "LANG") continue;
        ++seen;
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    }
    EXPECT_GE(seen, 6);
}

// The README names the lines of the application file that end with CR CR LF.
TEST(Readme, StatesTheCrCrLfLinesOfTheApplicationFile) {
    ApplicationRecord record;
    derive_application_fields(record);
    const std::string bytes = application_file_bytes(record);
    std::vector<std::string> lines;
    int number = 0;
    for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        ++number;
        if (end > start && bytes[end - 1] == '\r') lines.push_back(std::to_string(number));
    }
    ASSERT_EQ(lines.size(), 3u);
    std::ifstream in(source_dir + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(squeeze(text.str())
                  .find("lines " + lines[0] + ", " + lines[1] + " and " + lines[2] +
                        " (the lone CR, `Birthday` and `BBS Software`) end with CR "
                        "CR LF"),
              std::string::npos);
}

TEST_F(ManualPage, PipedExampleAssignsTheNodeNumber) {
    std::string example;
    for (const std::string& line : split_lines(rendered()))
        if (trim(line).rfind("printf '", 0) == 0) example = trim(line);
    const std::string tail = "| fernapp";
    ASSERT_GT(example.size(), tail.size());
    ASSERT_EQ(example.substr(example.size() - tail.size()), tail) << example;
    example.replace(example.size() - 7, 7, std::string("'") + FERNAPP_BINARY + "'");

    const std::string line =
        ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,VFC,"
        "MNP";
    ScratchDir dir;
    dir.write("Morris.app", line + "\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\n");
    const Command c = run_shell("cd '" + dir.path().string() + "' && " + example);
    EXPECT_EQ(c.status, 0) << example << "\n" << c.out << c.err;
    EXPECT_EQ(dir.read("app123.txt"), ",123" + line.substr(4) + "\r\n");
}

}  // namespace
}  // namespace fernapp
