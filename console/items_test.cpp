#include "console/items.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <ostream>
#include <string>

#include "console/console.hpp"
#include "failure/failure.hpp"
#include "tests/golden_screen.hpp"

namespace fernapp {
namespace {

using golden::dump_screen;
using golden::picture;

const char* status_name(ItemStatus s) {
    switch (s) {
        case ItemStatus::ok:
            return "ok";
        case ItemStatus::redo:
            return "redo";
        case ItemStatus::overflow:
            return "overflow";
    }
    return "?";
}

struct TextCase {
    std::string typed;
    ItemStatus status;
    std::string value;  // when ok
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class TextItems : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextItems, Parse) {
    const TextCase& c = GetParam();
    const TextItem item = parse_text_item(c.typed);
    EXPECT_STREQ(status_name(item.status), status_name(c.status));
    if (c.status == ItemStatus::ok) {
        EXPECT_EQ(item.value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextItems,
    ::testing::Values(
        TextCase{"", ItemStatus::ok, ""}, TextCase{"     ", ItemStatus::ok, ""},
        TextCase{"Fernwire", ItemStatus::ok, "Fernwire"},
        TextCase{"MiXeD cAsE", ItemStatus::ok, "MiXeD cAsE"},
        TextCase{"  two words  ", ItemStatus::ok, "two words"},
        TextCase{"\t\n  tabbed", ItemStatus::ok, "tabbed"},
        TextCase{"ends in a tab\t", ItemStatus::ok, "ends in a tab\t"},  // only blanks trimmed
        TextCase{"inner\ttab", ItemStatus::ok, "inner\ttab"}, TextCase{"a,b", ItemStatus::redo, ""},
        TextCase{"  a , b  ", ItemStatus::redo, ""}, TextCase{"trailing,", ItemStatus::redo, ""},
        TextCase{",", ItemStatus::redo, ""}, TextCase{"\"  a , b  \"", ItemStatus::ok, "  a , b  "},
        TextCase{"  \"quoted\"   ", ItemStatus::ok, "quoted"}, TextCase{"\"\"", ItemStatus::ok, ""},
        TextCase{"\"unclosed, to the end  ", ItemStatus::ok, "unclosed, to the end  "},
        TextCase{"\"a\"b", ItemStatus::redo, ""}, TextCase{"\"a\",b", ItemStatus::redo, ""},
        TextCase{"a\"b\"", ItemStatus::ok, "a\"b\""},  // a mark inside is just a character
        TextCase{"y", ItemStatus::ok, "y"}));

struct NumberCase {
    std::string typed;
    ItemStatus status;
    float value;  // when ok
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class NumberItems : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberItems, Parse) {
    const NumberCase& c = GetParam();
    const NumberItem item = parse_number_item(c.typed);
    EXPECT_STREQ(status_name(item.status), status_name(c.status)) << "typed \"" << c.typed << "\"";
    if (c.status == ItemStatus::ok) {
        EXPECT_FLOAT_EQ(item.value, c.value) << "typed \"" << c.typed << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberItems,
    ::testing::Values(
        // Empty and blanks.
        NumberCase{"", ItemStatus::ok, 0}, NumberCase{"    ", ItemStatus::ok, 0},
        NumberCase{"7", ItemStatus::ok, 7}, NumberCase{"  7  ", ItemStatus::ok, 7},
        // Blanks, tabs, LF and CR inside a number are ignored.
        NumberCase{"1 2", ItemStatus::ok, 12}, NumberCase{" 1 2 3 ", ItemStatus::ok, 123},
        NumberCase{"1\t2\n3\r4", ItemStatus::ok, 1234}, NumberCase{"1 . 5", ItemStatus::ok, 1.5f},
        // Signs.
        NumberCase{"+5", ItemStatus::ok, 5}, NumberCase{"-5", ItemStatus::ok, -5},
        NumberCase{"- 5", ItemStatus::ok, -5}, NumberCase{"--5", ItemStatus::redo, 0},
        NumberCase{"5-", ItemStatus::redo, 0},
        // Decimal point.
        NumberCase{"3.25", ItemStatus::ok, 3.25f}, NumberCase{".5", ItemStatus::ok, 0.5f},
        NumberCase{"5.", ItemStatus::ok, 5}, NumberCase{"1.2.3", ItemStatus::redo, 0},
        NumberCase{"0.1", ItemStatus::ok, 0.1f},
        // Exponents with E or D, either case, with a sign.
        NumberCase{"1E3", ItemStatus::ok, 1000}, NumberCase{"1e3", ItemStatus::ok, 1000},
        NumberCase{"1D3", ItemStatus::ok, 1000}, NumberCase{"1d3", ItemStatus::ok, 1000},
        NumberCase{"2.5E+2", ItemStatus::ok, 250}, NumberCase{"25E-1", ItemStatus::ok, 2.5f},
        NumberCase{"1 E 2", ItemStatus::ok, 100}, NumberCase{"1E", ItemStatus::ok, 1},
        NumberCase{"1E-", ItemStatus::ok, 1}, NumberCase{"1E2E3", ItemStatus::redo, 0},
        // Hexadecimal and octal.
        NumberCase{"&H1F", ItemStatus::ok, 31}, NumberCase{"&hff", ItemStatus::ok, 255},
        NumberCase{"&O17", ItemStatus::ok, 15}, NumberCase{"&o17", ItemStatus::ok, 15},
        NumberCase{"&17", ItemStatus::ok, 15}, NumberCase{"&8", ItemStatus::redo, 0},
        NumberCase{"&HG", ItemStatus::redo, 0},
        // Anything after the number is refused.
        NumberCase{"5x", ItemStatus::redo, 0}, NumberCase{"5 x", ItemStatus::redo, 0},
        NumberCase{"x", ItemStatus::redo, 0}, NumberCase{"  five", ItemStatus::redo, 0},
        NumberCase{"1,2", ItemStatus::redo, 0}, NumberCase{"1 , 2", ItemStatus::redo, 0},
        NumberCase{",", ItemStatus::redo, 0},
        // A letter first is refused, E and D too: an exponent needs digits before it.
        NumberCase{"e", ItemStatus::redo, 0}, NumberCase{"E5", ItemStatus::redo, 0},
        NumberCase{"d", ItemStatus::redo, 0}, NumberCase{"D3", ItemStatus::redo, 0},
        NumberCase{"  E5", ItemStatus::redo, 0}, NumberCase{"-e", ItemStatus::redo, 0},
        NumberCase{".E5", ItemStatus::redo, 0},
        // Beyond single precision: overflow; too small: zero.
        NumberCase{"1E39", ItemStatus::overflow, 0}, NumberCase{"-1E39", ItemStatus::overflow, 0},
        NumberCase{"1E400", ItemStatus::overflow, 0},
        NumberCase{"999999999999999999999999999999999999999", ItemStatus::overflow, 0},
        NumberCase{"3E38", ItemStatus::ok, 3e38f}, NumberCase{"1E-50", ItemStatus::ok, 0},
        NumberCase{"1E-400", ItemStatus::ok, 0},
        // Single precision, not double.
        NumberCase{"16777217", ItemStatus::ok, 16777216},
        NumberCase{"9600", ItemStatus::ok, 9600}));

TEST(NumberItems, ValuesAreRoundedToSinglePrecision) {
    const NumberItem item = parse_number_item("0.1");
    ASSERT_EQ(item.status, ItemStatus::ok);
    EXPECT_EQ(item.value, 0.1f);
    EXPECT_EQ(parse_number_item("1E-50").value, 0.0f);
    EXPECT_FALSE(std::signbit(parse_number_item("1E-50").value));
}

// Keys from a list; the end of the list is the end of input.
class ScriptedFrontEnd : public FrontEnd {
  public:
    explicit ScriptedFrontEnd(std::string typed) {
        for (char c : typed) keys_.push_back(Key::character(static_cast<std::uint8_t>(c)));
    }
    void add(Key key) { keys_.push_back(key); }

    Key wait_key(const Screen&) override {
        if (keys_.empty()) raise_failure(input_past_end);
        Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void discard_pending_keys() override {
        discarded += static_cast<int>(keys_.size());
        keys_.clear();
    }
    void screen_will_clear(const Screen&) override {}
    void present(const Screen&) override {}
    bool is_console() const override { return false; }
    SoundOutput& sound() override { return sound_; }
    TimeSource& time() override { return time_; }

    std::size_t left() const { return keys_.size(); }
    int discarded = 0;

    struct CountingSound : SoundOutput {
        int bells = 0;
        void start_tone(int, Duration) override {}
        void stop_tone() override {}
        void bell() override { ++bells; }
    };
    struct StillTime : TimeSource {
        Clock::time_point now() override { return {}; }
        void sleep_until(Clock::time_point) override {}
    };
    CountingSound sound_;
    StillTime time_;

  private:
    std::deque<Key> keys_;
};

struct ConsoleRig {
    explicit ConsoleRig(std::string typed) : front_end(std::move(typed)) {}
    Screen screen;
    ScriptedFrontEnd front_end;
    Tone tone{front_end.time(), front_end.sound(), false};
    Console console{screen, front_end, tone};
};

TEST(ReadItem, RedoFromStartAsksAgainWithOnlyTheMarkForTheEmptyPrompt) {
    ConsoleRig rig("1x\r12\r");
    rig.console.locate(5, 1);
    rig.console.write("Number of lines");
    EXPECT_EQ(rig.console.read_number_item(""), 12.0f);
    EXPECT_EQ(dump_screen(rig.screen), picture(R"(
        05|Number of lines? 1x
        07|Redo from start
        08|? 12
        cursor 9,1
    )"));
}

TEST(ReadItem, OverflowComesBeforeRedoFromStart) {
    ConsoleRig rig("1E39\r5\r");
    rig.console.locate(5, 1);
    rig.console.write("Nodes");
    EXPECT_EQ(rig.console.read_number_item(""), 5.0f);
    EXPECT_EQ(dump_screen(rig.screen), picture(R"(
        05|Nodes? 1E39
        07|Overflow
        08|Redo from start
        09|? 5
        cursor 10,1
    )"));
}

TEST(ReadItem, APromptIsShownAgainAfterRedoFromStart) {
    ConsoleRig rig("y,n\r\"y,n\"\r");
    rig.console.locate(3, 1);
    EXPECT_EQ(rig.console.read_text_item("More? (y/n)"), "y,n");
    EXPECT_EQ(dump_screen(rig.screen), picture(R"(
        03|More? (y/n)? y,n
        05|Redo from start
        06|More? (y/n)? "y,n"
        cursor 7,1
    )"));
}

TEST(ReadItem, RefusalsRepeatUntilAnItemIsAcceptable) {
    ConsoleRig rig("a\rb\r7\r");
    rig.console.write("Q");
    EXPECT_EQ(rig.console.read_number_item(""), 7.0f);
    EXPECT_EQ(dump_screen(rig.screen), picture(R"(
        01|Q? a
        03|Redo from start
        04|? b
        06|Redo from start
        07|? 7
        cursor 8,1
    )"));
}

TEST(ReadItem, EmptyAnswersAreTheEmptyTextAndZero) {
    ConsoleRig rig("\r   \r");
    EXPECT_EQ(rig.console.read_text_item(""), "");
    EXPECT_EQ(rig.console.read_number_item(""), 0.0f);
    EXPECT_EQ(dump_screen(rig.screen), picture(R"(
        01|?
        02|?
        cursor 3,1
    )"));
}

TEST(ReadItem, ReadLineKeepsWhatReadItemTrimsOrRefuses) {
    const std::string answer = "  Fern, Wire  ";
    {
        ConsoleRig rig(answer + "\r");
        EXPECT_EQ(rig.console.read_line(""), answer);
        EXPECT_EQ(golden::cursor_line(rig.screen), "cursor 2,1");
    }
    {
        ConsoleRig rig(answer + "\r\r");
        EXPECT_EQ(rig.console.read_text_item(""), "");
        EXPECT_EQ(golden::row_text(rig.screen, 3), "Redo from start");
    }
    {
        ConsoleRig rig("  Fern Wire  \r");
        EXPECT_EQ(rig.console.read_text_item(""), "Fern Wire");
    }
    {
        ConsoleRig rig("\"" + answer + "\"\r");
        EXPECT_EQ(rig.console.read_text_item(""), answer);
    }
}

TEST(ReadItem, ReadLineWritesThePromptWithoutAMark) {
    ConsoleRig rig("abc\r");
    rig.console.locate(4, 78);
    EXPECT_EQ(rig.console.read_line(":::::"), "abc");
    // The prompt wraps at column 80 like any long text; no fit rule moves it.
    EXPECT_EQ(dump_screen(rig.screen),
              "04|" + std::string(77, ' ') + ":::\n05|::abc\ncursor 6,1\n");
}

TEST(ReadItem, ThePromptWrapsAtColumn80WithoutTheFitRule) {
    ConsoleRig rig("7\r");
    rig.console.locate(2, 60);
    EXPECT_EQ(rig.console.read_number_item(" Enter new node number you are assigning "), 7.0f);
    EXPECT_EQ(dump_screen(rig.screen), "02|" + std::string(59, ' ') +
                                           " Enter new node numbe\n"
                                           "03|r you are assigning ? 7\n"
                                           "cursor 4,1\n");
}

TEST(ReadItem, BellKeysRingThroughTheTone) {
    ConsoleRig rig("");
    rig.front_end.add(Key::named(KeyName::up));
    rig.front_end.add(Key::character('a'));
    rig.front_end.add(Key::character(13));
    EXPECT_EQ(rig.console.read_line(""), "a");
    EXPECT_EQ(rig.front_end.sound_.bells, 1);
}

TEST(ReadItem, BreakWritesTheMarkDropsPendingKeysAndThrows) {
    ConsoleRig rig("ab\x03more\r");
    rig.console.locate(2, 1);
    rig.console.write("Name");
    EXPECT_THROW(rig.console.read_text_item(""), BreakRequest);
    EXPECT_EQ(rig.front_end.left(), 0u);
    EXPECT_EQ(rig.front_end.discarded, 5);
    EXPECT_EQ(golden::row_text(rig.screen, 2), "Name? ab*Break*");
    EXPECT_FALSE(rig.screen.cursor_visible());
}

}  // namespace
}  // namespace fernapp
