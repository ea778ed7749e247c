// The hosted front end's pieces that need no page: the idle limit read from
// its setting, the private sequences the page consumes, and the idle warning
// and end as the page gets them over a pipe.
#include "console/hosted_front_end.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "console/screen.hpp"
#include "console/terminal_caps.hpp"
#include "failure/failure.hpp"

namespace fernapp {
namespace {

struct IdleCase {
    const char* name;
    const char* text;
    std::optional<long long> ms;
};

void PrintTo(const IdleCase& c, std::ostream* os) {
    *os << c.name << " (\"" << c.text << "\")";
}

class IdleMinutes : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleMinutes, GiveTheLimitOrNone) {
    const auto limit = parse_idle_minutes(GetParam().text);
    ASSERT_EQ(limit.has_value(), GetParam().ms.has_value()) << GetParam().text;
    if (limit) {
        EXPECT_EQ(limit->count(), *GetParam().ms);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdleMinutes,
    testing::Values(IdleCase{"Fifteen", "15", 900'000}, IdleCase{"One", "1", 60'000},
                    IdleCase{"Half", "0.5", 30'000}, IdleCase{"PointFive", ".5", 30'000},
                    IdleCase{"ADay", "1440", 86'400'000}, IdleCase{"MoreThanADay", "1441", {}},
                    IdleCase{"Zero", "0", {}}, IdleCase{"ZeroPointZero", "0.0", {}},
                    IdleCase{"Empty", "", {}}, IdleCase{"PointAlone", ".", {}},
                    IdleCase{"Negative", "-5", {}}, IdleCase{"Plus", "+5", {}},
                    IdleCase{"Blank", " 5", {}}, IdleCase{"Unit", "5m", {}},
                    IdleCase{"Exponent", "1e3", {}}, IdleCase{"Infinity", "inf", {}},
                    IdleCase{"TwoPoints", "1.2.3", {}},
                    IdleCase{"TooSmallForAMillisecond", "0.0000001", {}},
                    IdleCase{"Huge", "99999999999999999999999", {}}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(PageNotice, IsAPrivateOscEndedByStringTerminator) {
    EXPECT_EQ(page_notice({"tone", "400", "2747"}), "\x1b]7707;tone;400;2747\x1b\\");
    EXPECT_EQ(page_notice({"tone-stop"}), "\x1b]7707;tone-stop\x1b\\");
}

TEST(HexBytes, TwoLowerCaseDigitsForEveryByte) {
    EXPECT_EQ(hex_bytes(std::string("\x00\x1b\\;\r\n\xff", 7)), "001b5c3b0d0aff");
    EXPECT_EQ(hex_bytes(""), "");
}

TEST(IdleWarningLead, AMinuteOrHalfTheLimit) {
    using std::chrono::milliseconds;
    EXPECT_EQ(idle_warning_lead(std::chrono::minutes(15)), milliseconds(60'000));
    EXPECT_EQ(idle_warning_lead(std::chrono::minutes(2)), milliseconds(60'000));
    EXPECT_EQ(idle_warning_lead(milliseconds(90'000)), milliseconds(45'000));
    EXPECT_EQ(idle_warning_lead(milliseconds(300)), milliseconds(150));
}

// A hosted front end on two pipes, as websocketd gives it: the test plays
// the page, reading what the program writes and typing into its input.
class HostedPipes : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(keys_), 0);
        ASSERT_EQ(::pipe(page_), 0);
    }
    void TearDown() override {
        for (int fd : {keys_[0], keys_[1], page_[0], page_[1]})
            if (fd >= 0) ::close(fd);
    }
    // Everything the program wrote, once its side is closed.
    std::string page_bytes() {
        ::close(page_[1]);
        page_[1] = -1;
        return read_until("");
    }
    // Reads the page's side until `text` has come (to the end, for "").
    std::string read_until(const std::string& text) {
        char buffer[4096];
        for (;;) {
            if (!text.empty() && seen_.find(text) != std::string::npos) break;
            const ssize_t n = ::read(page_[0], buffer, sizeof buffer);
            if (n <= 0) break;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        return seen_;
    }
    static int count(const std::string& bytes, const std::string& part) {
        int n = 0;
        for (auto at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1))
            ++n;
        return n;
    }

    int keys_[2] = {-1, -1};
    int page_[2] = {-1, -1};
    std::string seen_;
};

const std::string warning_notice = "\x1b]7707;idle-warning;150\x1b\\";
const std::string idle_notice = "\x1b]7707;end;idle;300\x1b\\";
const std::string end_notice = "\x1b]7707;end\x1b\\";

TEST_F(HostedPipes, NoKeyWarnsOnceThenEndsAsIdle) {
    const auto started = std::chrono::steady_clock::now();
    {
        HostedFrontEnd front_end(keys_[0], page_[1], std::chrono::milliseconds(300));
        Screen screen;
        EXPECT_THROW(front_end.wait_key(screen), SessionIdle);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    const std::string bytes = page_bytes();
    EXPECT_EQ(count(bytes, warning_notice), 1);
    const auto warned = bytes.find(warning_notice);
    const auto idle = bytes.find(idle_notice);
    ASSERT_NE(warned, std::string::npos);
    ASSERT_NE(idle, std::string::npos);
    EXPECT_LT(warned, idle);
    // The bare end is the last thing the page gets.
    EXPECT_EQ(bytes.rfind(end_notice), bytes.size() - end_notice.size());
}

TEST_F(HostedPipes, AKeyTakenAfterTheWarningKeepsTheSessionAndTheNextSilenceWarnsAgain) {
    HostedFrontEnd front_end(keys_[0], page_[1], std::chrono::milliseconds(300));
    Screen screen;
    std::thread page([&] {
        read_until(warning_notice);
        ASSERT_EQ(::write(keys_[1], "a", 1), 1);
    });
    const Key key = front_end.wait_key(screen);
    page.join();
    EXPECT_EQ(key, Key::character('a'));
    // The form takes the key: it shows on the screen.
    screen.write("a");
    std::thread reader([&] { read_until(idle_notice); });
    EXPECT_THROW(front_end.wait_key(screen), SessionIdle);
    reader.join();
    EXPECT_EQ(count(seen_, warning_notice), 2);
}

TEST_F(HostedPipes, TheEndOfInputIsNoIdleEnd) {
    ::close(keys_[1]);
    keys_[1] = -1;
    {
        HostedFrontEnd front_end(keys_[0], page_[1], std::chrono::milliseconds(300));
        Screen screen;
        EXPECT_THROW(front_end.wait_key(screen), Failure);
    }
    const std::string bytes = page_bytes();
    EXPECT_EQ(count(bytes, warning_notice), 0);
    EXPECT_EQ(count(bytes, idle_notice), 0);
    EXPECT_EQ(bytes.rfind(end_notice), bytes.size() - end_notice.size());
}

TEST_F(HostedPipes, AFileNotStoredIsReportedWithItsReasonAndHandedToThePageAsKept) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    {
        HostedFrontEnd front_end(keys_[0], page_[1], std::chrono::milliseconds(300), report[1]);
        Screen screen;
        // A reason is one line, whatever it holds.
        front_end.file_not_stored("Morris.app", "line\r\n", "No space\nleft");
        front_end.present(screen);
    }
    ::close(report[1]);
    char buffer[256];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    ::close(report[0]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "not-landed No space left\n");
    const std::string bytes = page_bytes();
    const std::string kept =
        "\x1b]7707;file-kept;" + hex_bytes("Morris.app") + ";" + hex_bytes("line\r\n") + "\x1b\\";
    EXPECT_EQ(count(bytes, kept), 1);
    EXPECT_EQ(count(bytes, "\x1b]7707;file;"), 0);
    EXPECT_LT(bytes.find(kept), bytes.rfind(end_notice));
}

// The built-in set is xterm's own: what terminfo gives for xterm-256color,
// string for string, and key strings it has too.
TEST(XtermCaps, AreTerminfosXterm256color) {
    const char* term = std::getenv("TERM");
    const std::string saved = term ? term : "";
    ::setenv("TERM", "xterm-256color", 1);
    const TerminalCaps terminfo = TerminalCaps::from_terminfo(-1, false);
    if (term) {
        ::setenv("TERM", saved.c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
    // Key strings come only from a terminfo entry.
    if (terminfo.keys.empty()) GTEST_SKIP() << "no terminfo entry for xterm-256color";
    const TerminalCaps xterm = TerminalCaps::xterm();
    EXPECT_EQ(xterm.clear, terminfo.clear);
    EXPECT_EQ(xterm.clear_to_eol, terminfo.clear_to_eol);
    EXPECT_EQ(xterm.attrs_off, terminfo.attrs_off);
    EXPECT_EQ(xterm.bold, terminfo.bold);
    EXPECT_EQ(xterm.blink, terminfo.blink);
    EXPECT_EQ(xterm.cursor_hidden, terminfo.cursor_hidden);
    EXPECT_EQ(xterm.cursor_shown, terminfo.cursor_shown);
    EXPECT_EQ(xterm.cursor_low, terminfo.cursor_low);
    EXPECT_EQ(xterm.cursor_tall, terminfo.cursor_tall);
    EXPECT_EQ(xterm.cursor_reset, terminfo.cursor_reset);
    EXPECT_EQ(xterm.keypad_on, terminfo.keypad_on);
    EXPECT_EQ(xterm.keypad_off, terminfo.keypad_off);
    EXPECT_EQ(xterm.margins_off, terminfo.margins_off);
    EXPECT_EQ(xterm.margins_on, terminfo.margins_on);
    EXPECT_EQ(xterm.bell_sound, terminfo.bell_sound);
    EXPECT_EQ(xterm.back_colour_erase, terminfo.back_colour_erase);
    EXPECT_EQ(xterm.colours, terminfo.colours);
    EXPECT_EQ(xterm.foreground, terminfo.foreground);
    EXPECT_EQ(xterm.background, terminfo.background);
    for (int row = 0; row < 25; ++row)
        for (int col : {0, 1, 29, 79}) EXPECT_EQ(xterm.move(row, col), terminfo.move(row, col));
    for (const KeyString& key : xterm.keys) {
        bool found = false;
        for (const KeyString& k : terminfo.keys)
            found = found || (k.bytes == key.bytes && k.key == key.key);
        EXPECT_TRUE(found) << key.bytes.substr(1);
    }
}

}  // namespace
}  // namespace fernapp
