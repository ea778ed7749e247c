#include "console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace fernapp {
namespace {

using namespace std::chrono_literals;
using Mode = KeyDecoder::Mode;
using Time = KeyDecoder::Time;

const Time t0 = Time{} + 1h;

// Keys as words: printable characters as themselves, other characters as #n,
// named keys by name, separated by blanks.
std::string describe(Key key) {
    switch (key.name) {
        case KeyName::character:
            if (key.ch > 32 && key.ch < 127) return std::string(1, static_cast<char>(key.ch));
            return std::string("#").append(std::to_string(key.ch));
        case KeyName::left:
            return "Left";
        case KeyName::right:
            return "Right";
        case KeyName::up:
            return "Up";
        case KeyName::down:
            return "Down";
        case KeyName::home:
            return "Home";
        case KeyName::end:
            return "End";
        case KeyName::insert:
            return "Ins";
        case KeyName::del:
            return "Del";
        case KeyName::ctrl_left:
            return "^Left";
        case KeyName::ctrl_right:
            return "^Right";
        case KeyName::ctrl_end:
            return "^End";
        case KeyName::ctrl_home:
            return "^Home";
        case KeyName::ctrl_page_down:
            return "^PgDn";
        case KeyName::function:
            return "Fn";
        case KeyName::other:
            return "Other";
        case KeyName::refused:
            return "Refused";
    }
    return "?";
}

// Every key the decoder has decided by `now`.
std::string take_all(KeyDecoder& d, Time now) {
    std::string out;
    while (auto key = d.next(now)) {
        if (!out.empty()) out += ' ';
        out += describe(*key);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    Mode mode;
    std::string bytes;
    const char* at_once;             // decided as the bytes arrive
    const char* after_silence = "";  // decided only after 25 ms of silence
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, BytesBecomeKeys) {
    const DecodeCase& c = GetParam();
    KeyDecoder d({}, Charset::utf8(), c.mode);
    d.feed(c.bytes, t0);
    EXPECT_EQ(take_all(d, t0), c.at_once);
    EXPECT_EQ(take_all(d, t0 + 100ms), c.after_silence);
}

constexpr Mode T = Mode::terminal;
constexpr Mode S = Mode::stream;

INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(
        // Arrows and Home/End in their CSI and SS3 forms.
        DecodeCase{"csi_up", T, "\x1b[A", "Up"}, DecodeCase{"csi_down", T, "\x1b[B", "Down"},
        DecodeCase{"csi_right", T, "\x1b[C", "Right"}, DecodeCase{"csi_left", T, "\x1b[D", "Left"},
        DecodeCase{"ss3_up", T, "\x1bOA", "Up"}, DecodeCase{"ss3_down", T, "\x1bOB", "Down"},
        DecodeCase{"ss3_right", T, "\x1bOC", "Right"}, DecodeCase{"ss3_left", T, "\x1bOD", "Left"},
        DecodeCase{"csi_home", T, "\x1b[H", "Home"}, DecodeCase{"csi_end", T, "\x1b[F", "End"},
        DecodeCase{"ss3_home", T, "\x1bOH", "Home"}, DecodeCase{"ss3_end", T, "\x1bOF", "End"},
        // CSI n ~.
        DecodeCase{"tilde_1_home", T, "\x1b[1~", "Home"},
        DecodeCase{"tilde_2_ins", T, "\x1b[2~", "Ins"},
        DecodeCase{"tilde_3_del", T, "\x1b[3~", "Del"},
        DecodeCase{"tilde_4_end", T, "\x1b[4~", "End"},
        DecodeCase{"tilde_5_page_up", T, "\x1b[5~", "Other"},
        DecodeCase{"tilde_6_page_down", T, "\x1b[6~", "Other"},
        DecodeCase{"tilde_7_home", T, "\x1b[7~", "Home"},
        DecodeCase{"tilde_8_end", T, "\x1b[8~", "End"},
        // The xterm Ctrl forms.
        DecodeCase{"ctrl_left", T, "\x1b[1;5D", "^Left"},
        DecodeCase{"ctrl_right", T, "\x1b[1;5C", "^Right"},
        DecodeCase{"ctrl_end", T, "\x1b[1;5F", "^End"},
        DecodeCase{"ctrl_home", T, "\x1b[1;5H", "^Home"},
        DecodeCase{"ctrl_up_rings", T, "\x1b[1;5A", "Other"},
        DecodeCase{"ctrl_page_down", T, "\x1b[6;5~", "^PgDn"},
        DecodeCase{"ctrl_end_tilde", T, "\x1b[4;5~", "^End"},
        DecodeCase{"ctrl_del_rings", T, "\x1b[3;5~", "Other"},
        // Function keys.
        DecodeCase{"f1_ss3", T, "\x1bOP", "Fn"}, DecodeCase{"f4_ss3", T, "\x1bOS", "Fn"},
        DecodeCase{"f1_tilde", T, "\x1b[11~", "Fn"}, DecodeCase{"f5", T, "\x1b[15~", "Fn"},
        DecodeCase{"f12", T, "\x1b[24~", "Fn"},
        DecodeCase{"ctrl_f1_rings", T, "\x1b[1;5P", "Other"},
        DecodeCase{"ctrl_f5_rings", T, "\x1b[15;5~", "Other"},
        DecodeCase{"ctrl_f12_rings", T, "\x1b[24;5~", "Other"},
        DecodeCase{"ctrl_shift_f1_rings", T, "\x1b[1;6P", "Other"},
        DecodeCase{"ctrl_f4_ss3_as_older_xterms_send", T, "\x1bO5Sq", "Other q"},
        DecodeCase{"ctrl_f1_as_rxvt_sends_it_rings", T, "\x1b[11^q", "Other q"},
        // Plain bytes in terminal mode.
        DecodeCase{"del_is_backspace", T, "\x7f", "#8"},
        DecodeCase{"ctrl_h_is_backspace", T, "\b", "#8"}, DecodeCase{"cr_is_enter", T, "\r", "#13"},
        DecodeCase{"lf_is_ctrl_j", T, "\n", "#10"},
        DecodeCase{"cr_lf_on_a_terminal", T, "\r\n", "#13 #10"}, DecodeCase{"tab", T, "\t", "#9"},
        DecodeCase{"ctrl_c", T, "\x03", "#3"}, DecodeCase{"blank", T, " ", "#32"},
        // Stream mode: LF, CR and CR LF each one Enter.
        DecodeCase{"stream_lf", S, "a\nb", "a #13 b"},
        DecodeCase{"stream_cr", S, "a\rb", "a #13 b"},
        DecodeCase{"stream_cr_lf", S, "a\r\nb", "a #13 b"},
        DecodeCase{"stream_two_cr_lf", S, "\r\n\r\n", "#13 #13"},
        DecodeCase{"stream_two_lf", S, "\n\n", "#13 #13"},
        DecodeCase{"stream_two_cr", S, "\r\r", "#13 #13"},
        DecodeCase{"stream_lf_cr", S, "\n\r", "#13 #13"},
        DecodeCase{"stream_cr_then_lf_after_a_key", S, "\ra\n", "#13 a #13"},
        DecodeCase{"stream_del", S, "\x7f", "#8"}, DecodeCase{"stream_break", S, "\x03", "#3"},
        DecodeCase{"stream_escapes", S, "\x1b[D\x1b[3~", "Left Del"},
        // A whole sequence the table does not know is one key without
        // meaning; the text after it stays.
        DecodeCase{"unknown_csi", T, "\x1b[99Zabc", "Other a b c"},
        DecodeCase{"bracketed_paste_marks", T, "\x1b[200~hi\x1b[201~", "Other h i Other"},
        DecodeCase{"unknown_ss3", T, "\x1bOZq", "Other q"},
        DecodeCase{"ss3_with_a_modifier_as_older_xterms_send", T, "\x1bO5Dq", "^Left q"},
        DecodeCase{"csi_with_a_modifier_out_of_range", T, "\x1b[1;17Dq", "Other q"},
        DecodeCase{"csi_with_a_number_before_an_arrow", T, "\x1b[2Dq", "Other q"},
        DecodeCase{"private_csi", T, "\x1b[?1;2cq", "Other q"},
        DecodeCase{"shift_f13", T, "\x1b[25~", "Other"},
        // Shift with a grey editing key is the plain key, as on a PC; with
        // Ctrl too it is the Ctrl key. Alt or Meta with any key, and Shift
        // with any other key, mean nothing.
        DecodeCase{"shift_left", T, "\x1b[1;2D", "Left"},
        DecodeCase{"shift_right", T, "\x1b[1;2C", "Right"},
        DecodeCase{"shift_up", T, "\x1b[1;2Axy", "Up x y"},
        DecodeCase{"shift_down", T, "\x1b[1;2B", "Down"},
        DecodeCase{"shift_home", T, "\x1b[1;2H", "Home"},
        DecodeCase{"shift_end", T, "\x1b[1;2F", "End"},
        DecodeCase{"shift_ins", T, "\x1b[2;2~", "Ins"},
        DecodeCase{"shift_del", T, "\x1b[3;2~", "Del"},
        DecodeCase{"shift_page_up", T, "\x1b[5;2~", "Other"},
        DecodeCase{"shift_page_down", T, "\x1b[6;2~", "Other"},
        DecodeCase{"shift_home_tilde", T, "\x1b[1;2~", "Home"},
        DecodeCase{"ctrl_shift_left", T, "\x1b[1;6D", "^Left"},
        DecodeCase{"ctrl_shift_page_down", T, "\x1b[6;6~", "^PgDn"},
        DecodeCase{"alt_up", T, "\x1b[1;3A", "Other"},
        DecodeCase{"alt_right", T, "\x1b[1;3C", "Other"},
        DecodeCase{"alt_ctrl_left", T, "\x1b[1;7D", "Other"},
        DecodeCase{"meta_left", T, "\x1b[1;9D", "Other"},
        DecodeCase{"alt_del", T, "\x1b[3;3~", "Other"},
        DecodeCase{"shift_f1", T, "\x1b[1;2P", "Other"},
        DecodeCase{"shift_f5", T, "\x1b[15;2~", "Other"},
        DecodeCase{"alt_f1", T, "\x1b[1;3P", "Other"},
        DecodeCase{"back_tab", T, "\x1b[Zq", "Other q"},
        // The numeric keypad in application mode: what is printed on the
        // key, and keypad Enter is Enter.
        DecodeCase{"keypad_digits", T,
                   "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
                   "0 1 2 3 4 5 6 7 8 9"},
        DecodeCase{"keypad_signs", T, "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX",
                   "* + , - . / ="},
        DecodeCase{"keypad_enter", T, "\x1bOt\x1bOr\x1bOM", "4 2 #13"},
        DecodeCase{"keypad_in_a_stream", S, "\x1bOw\x1bOM", "7 #13"},
        // ESC and a byte that begins no sequence is Esc and that byte, however
        // fast it follows: typed ahead, or pasted.
        DecodeCase{"esc_then_letter", T,
                   "\x1b"
                   "xq",
                   "#27 x q"},
        DecodeCase{"text_esc_letter", T,
                   "abc\x1b"
                   "x",
                   "a b c #27 x"},
        DecodeCase{"esc_then_digit", T,
                   "\x1b"
                   "5",
                   "#27 5"},
        DecodeCase{"esc_then_enter", T, "\x1b\r", "#27 #13"},
        DecodeCase{"esc_then_blank", S, "\x1b x\n", "#27 #32 x #13"},
        DecodeCase{"esc_then_utf8", T, "\x1b\xc3\xa9", "#27 #130"},
        // A byte that cannot go on with a sequence: the keys typed so far,
        // then that byte.
        DecodeCase{"control_byte_ends_a_sequence", T, "\x1b[1\rz", "#27 [ 1 #13 z"},
        DecodeCase{"esc_inside_a_sequence", T, "\x1b[\x1b[A", "#27 [ Up"},
        DecodeCase{"utf8_inside_a_sequence", T, "\x1b[\xc3\xa9", "#27 [ #130"},
        DecodeCase{"control_byte_after_ss3", T, "\x1bO\r", "#27 O #13"},
        DecodeCase{"esc_esc_sequence", T, "\x1b\x1b[A", "#27 Up"},
        // Pasted text, byte by byte, escapes inside.
        DecodeCase{"pasted", T, "Fern, Wire\r", "F e r n , #32 W i r e #13"},
        DecodeCase{"pasted_with_keys", T, "ab\x1b[Dc\x1b[1;5Dd", "a b Left c ^Left d"},
        // UTF-8 to the DOS character set.
        DecodeCase{"e_acute", T, "\xc3\xa9", "#130"},
        DecodeCase{"light_shade", T, "\xe2\x96\x91", "#176"},
        DecodeCase{"pound", T, "\xc2\xa3", "#156"}, DecodeCase{"n_tilde", T, "\xc3\xb1", "#164"},
        DecodeCase{"no_break_space", T, "\xc2\xa0", "#255"},
        DecodeCase{"mixed", T, "a\xc3\xa9z", "a #130 z"},
        DecodeCase{"euro_refused", T, "\xe2\x82\xac", "Refused"},
        DecodeCase{"emoji_refused", T, "\xf0\x9f\x98\x80", "Refused"},
        DecodeCase{"cyrillic_refused", T, "\xd0\x96", "Refused"},
        DecodeCase{"refusal_keeps_the_rest", T,
                   "a\xe2\x82\xac"
                   "b",
                   "a Refused b"},
        DecodeCase{"broken_two_byte", T,
                   "\xc3"
                   "A",
                   "Refused A"},
        DecodeCase{"broken_three_byte", T,
                   "\xe2\x96"
                   "A",
                   "Refused A"},
        DecodeCase{"lone_continuation", T,
                   "\x80"
                   "a",
                   "Refused a"},
        DecodeCase{"invalid_lead_bytes", T, "\xc0\xff", "Refused Refused"},
        DecodeCase{"broken_before_an_escape", T, "\xc3\x1b[A", "Refused Up"},
        // A lone ESC waits for silence.
        DecodeCase{"lone_esc", T, "\x1b", "", "#27"},
        DecodeCase{"text_then_esc", T, "ab\x1b", "a b", "#27"},
        // A sequence cut short by the silence is the keys typed.
        DecodeCase{"esc_and_bracket_then_silence", T, "\x1b[", "", "#27 ["},
        DecodeCase{"esc_and_o_then_silence", T, "\x1bO", "", "#27 O"},
        DecodeCase{"half_a_ctrl_form_then_silence", T, "\x1b[1;5", "", "#27 [ 1 ; 5"},
        DecodeCase{"half_a_character_then_silence", T, "a\xe2\x82", "a", "Refused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, ALoneEscIsDecidedAfter25MillisecondsOfSilenceAndNotBefore) {
    KeyDecoder d({}, Charset::utf8(), T);
    d.feed("\x1b", t0);
    ASSERT_TRUE(d.deadline().has_value());
    EXPECT_EQ(*d.deadline(), t0 + 25ms);
    EXPECT_EQ(take_all(d, t0), "");
    EXPECT_EQ(take_all(d, t0 + 24ms), "");
    EXPECT_EQ(take_all(d, t0 + 25ms), "#27");
    EXPECT_FALSE(d.deadline().has_value());
    // What follows later is plain text again.
    d.feed("[A", t0 + 40ms);
    EXPECT_EQ(take_all(d, t0 + 40ms), "[ A");
}

TEST(KeyDecoder, ASequenceSplitAcrossFeedsStillDecodes) {
    KeyDecoder d({}, Charset::utf8(), T);
    d.feed("x\x1b", t0);
    EXPECT_EQ(take_all(d, t0 + 1ms), "x");
    d.feed("[", t0 + 10ms);
    // Silence counts from the last byte: 20 ms after "[" is not yet silence.
    EXPECT_EQ(take_all(d, t0 + 30ms), "");
    EXPECT_EQ(*d.deadline(), t0 + 35ms);
    d.feed("1;5", t0 + 31ms);
    d.feed("Cy", t0 + 50ms);
    EXPECT_EQ(take_all(d, t0 + 50ms), "^Right y");
    EXPECT_FALSE(d.deadline().has_value());
}

TEST(KeyDecoder, KeysAreHeldUntilTaken) {
    KeyDecoder d({}, Charset::utf8(), T);
    d.feed("ab", t0);
    d.feed("\x1b[B", t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 2ms), "a b Down");
}

TEST(KeyDecoder, DiscardDropsKeysAndPendingBytes) {
    KeyDecoder d({}, Charset::utf8(), T);
    d.feed("abc\x1b[", t0);
    d.discard();
    EXPECT_FALSE(d.deadline().has_value());
    d.feed("A", t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 1ms), "A");
    d.feed("\xc3", t0 + 2ms);
    d.discard();
    d.feed("z", t0 + 3ms);
    EXPECT_EQ(take_all(d, t0 + 3ms), "z");
}

TEST(KeyDecoder, FinishDecidesWhatIsPending) {
    struct {
        const char* bytes;
        const char* keys;
    } cases[] = {
        {"\x1b", "#27"},
        {"a\x1b[", "a #27 ["},
        {"\xe2\x96", "Refused"},
    };
    for (const auto& c : cases) {
        KeyDecoder d({}, Charset::utf8(), T);
        d.feed(c.bytes, t0);
        d.finish();
        EXPECT_EQ(take_all(d, t0), c.keys) << c.bytes;
        EXPECT_FALSE(d.deadline().has_value());
    }
}

TEST(KeyDecoder, AnEntryBeginningWithAnotherByteStillWaitsAndOtherwiseIsEscAndText) {
    KeyDecoder d({{"\x1b"
                   "ab",
                   Key::named(KeyName::home)}},
                 Charset::utf8(), T);
    d.feed(
        "\x1b"
        "ab",
        t0);
    EXPECT_EQ(take_all(d, t0), "Home");
    d.feed(
        "\x1b"
        "ac",
        t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 1ms), "#27 a c");
    d.feed(
        "\x1b"
        "a",
        t0 + 2ms);
    EXPECT_EQ(take_all(d, t0 + 2ms), "");
    EXPECT_EQ(take_all(d, t0 + 30ms), "#27 a");
}

TEST(KeyDecoder, ALatin1TerminalsBytesBecomeTheirDosCharacters) {
    const auto latin1 = Charset::from_iconv("ISO-8859-1");
    ASSERT_TRUE(latin1.has_value());
    KeyDecoder d({}, *latin1, T);
    // é, ü, ß; the currency sign ¤ has no DOS form.
    d.feed(
        "\xe9\xfc\xdf\xa4"
        "z",
        t0);
    EXPECT_EQ(take_all(d, t0), "#130 #129 #225 Refused z");
}

TEST(KeyDecoder, AMultibyteCharsetWaitsForTheWholeCharacter) {
    const auto euc = Charset::from_iconv("EUC-JP");
    if (!euc) GTEST_SKIP() << "iconv has no EUC-JP";
    KeyDecoder d({}, *euc, T);
    // A kanji has no DOS form; the Greek alpha has.
    d.feed("\xb0", t0);
    EXPECT_EQ(take_all(d, t0), "");
    d.feed(
        "\xa1\xa6\xc1"
        "a",
        t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 1ms), "Refused #224 a");
}

TEST(KeyDecoder, WithoutUtf8EachCharacterIsRefusedOnce) {
    // The C locale: é in Latin-1 (one byte, cut short by the next), é in
    // UTF-8 (two bytes), the euro sign (three), an emoji (four), a stray byte.
    KeyDecoder d({}, Charset::ascii(), T);
    d.feed("a\xe9\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80z", t0);
    EXPECT_EQ(take_all(d, t0), "a Refused Refused Refused Refused Refused z");
    // A Latin-1 é on its own waits for the silence, then rings once.
    d.feed("\xe9", t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 1ms), "");
    EXPECT_EQ(take_all(d, t0 + 30ms), "Refused");
}

TEST(KeyDecoder, TheTerminalsOwnTableComesFirst) {
    // The Linux console sends ESC [ [ A for F1; without the entry ESC [ [
    // is a whole sequence the table does not know, and the A after it is
    // typed text.
    {
        KeyDecoder plain({}, Charset::utf8(), T);
        plain.feed("\x1b[[A", t0);
        EXPECT_EQ(take_all(plain, t0 + 100ms), "Other A");
    }
    KeyDecoder d({{"\x1b[[A", Key::named(KeyName::function)},
                  {"\x1b[[E", Key::named(KeyName::function)},
                  // A terminal whose own string for a key is a fixed form meaning another.
                  {"\x1b[4~", Key::named(KeyName::del)}},
                 Charset::utf8(), T);
    d.feed("\x1b[[A\x1b[[E\x1b[4~\x1b[A", t0);
    EXPECT_EQ(take_all(d, t0), "Fn Fn Del Up");
}

TEST(KeyDecoder, AnEntryThatIsAPrefixOfAnotherWaitsForSilence) {
    KeyDecoder d({{"\x1b[Z", Key::named(KeyName::other)}, {"\x1b[Zz", Key::named(KeyName::home)}},
                 Charset::utf8(), T);
    d.feed("\x1b[Zz", t0);
    EXPECT_EQ(take_all(d, t0), "Home");
    d.feed("\x1b[Z", t0 + 1ms);
    EXPECT_EQ(take_all(d, t0 + 1ms), "");
    EXPECT_EQ(take_all(d, t0 + 30ms), "Other");
}

TEST(KeyDecoder, FixedFormsCoverTheEditingKeysAndDecodeAsWrittenOut) {
    // Every editing key the line editor knows has at least one fixed form.
    const std::vector<KeyString> forms = KeyDecoder::fixed_forms();
    for (KeyName name :
         {KeyName::left, KeyName::right, KeyName::up, KeyName::down, KeyName::home, KeyName::end,
          KeyName::insert, KeyName::del, KeyName::ctrl_left, KeyName::ctrl_right, KeyName::ctrl_end,
          KeyName::ctrl_home, KeyName::ctrl_page_down, KeyName::function}) {
        bool found = false;
        for (const KeyString& f : forms) found |= f.key == Key::named(name);
        EXPECT_TRUE(found) << describe(Key::named(name));
    }
    // No two forms share their bytes, and a decoder with no table of the
    // terminal's own reads each as the key written beside it.
    for (std::size_t i = 0; i < forms.size(); ++i)
        for (std::size_t j = i + 1; j < forms.size(); ++j)
            EXPECT_NE(forms[i].bytes, forms[j].bytes);
    KeyDecoder d({}, Charset::utf8(), T);
    for (const KeyString& f : forms) {
        d.feed(f.bytes, t0);
        EXPECT_EQ(take_all(d, t0), describe(f.key)) << f.bytes.substr(1);
        EXPECT_EQ(d.pending_bytes(), 0u);
    }
}

}  // namespace
}  // namespace fernapp
