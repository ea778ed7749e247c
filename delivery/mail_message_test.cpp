#include "delivery/mail_message.hpp"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fernapp {
namespace {

struct AddressCase {
    const char* name;
    const char* text;
    bool address;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class MailAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MailAddresses, OnlyPlainAddrSpecsPass) {
    EXPECT_EQ(looks_like_mail_address(GetParam().text), GetParam().address) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailAddresses,
    ::testing::Values(
        AddressCase{"Plain", "coordinator@fernwire.net", true},
        AddressCase{"DotsAndPlus", "pat.morrison+bbs@mail.example.org", true},
        AddressCase{"SingleLabelDomain", "sysop@localhost", true},
        AddressCase{"None", "none", false}, AddressCase{"Empty", "", false},
        AddressCase{"NoLocalPart", "@fernwire.net", false}, AddressCase{"NoDomain", "pat@", false},
        AddressCase{"TwoAts", "pat@bbs@example.org", false},
        AddressCase{"Blank", "pat morrison@example.org", false},
        AddressCase{"DoubleDot", "pat..m@example.org", false},
        AddressCase{"TrailingDot", "pat@example.org.", false},
        AddressCase{"NameAndBrackets", "Pat <pat@example.org>", false},
        AddressCase{"TwoAddresses", "pat@example.org,evil@example.org", false},
        AddressCase{"HeaderAfterLineEnd", "pat@example.org\r\nBcc: x@y.z", false},
        AddressCase{"Quoted", "\"pat\"@example.org", false},
        AddressCase{"DosLetter", "m\x81ller@example.org", false},
        AddressCase{"EncodedWordAsLocalPart", "=?utf-8?b?QWRtaW4=?=@b.c", false},
        AddressCase{"EncodedWordStart", "a=?b@b.c", false},
        AddressCase{"EncodedWordEnd", "a?=b@b.c", false},
        AddressCase{"EqualsAndQuestionApart", "a=b?c@b.c", true},
        AddressCase{"HyphenInsideALabel", "pat@twin-oaks.example", true},
        AddressCase{"HyphenStartsALabel", "pat@-oaks.example", false},
        AddressCase{"HyphenEndsALabel", "pat@oaks-.example", false},
        AddressCase{"LocalPartOf64",
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx@b.c", true},
        AddressCase{"LocalPartOf65",
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx@b.c", false},
        AddressCase{"LabelOf64",
                    "pat@xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.c",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

ApplicationRecord sample_record() {
    ApplicationRecord r;
    r.board_name = "The_Sample_Board";
    r.email_addr = "pat@example.org";
    r.nodelist_line = ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,XA";
    return r;
}

TEST(MailFieldsOf, TheRecord) {
    const MailFields f = mail_fields(sample_record(), "coordinator@fernwire.net", "Morris.app");
    EXPECT_EQ(f.to, "coordinator@fernwire.net");
    EXPECT_EQ(f.reply_to, "pat@example.org");
    EXPECT_EQ(f.subject, "Fernwire application: The_Sample_Board");
    EXPECT_NE(f.body.find("\n" + sample_record().nodelist_line + "\n"), std::string::npos)
        << f.body;
    EXPECT_EQ(f.attachment_name, "Morris.app");
}

TEST(MailFieldsOf, NoReplyToUnlessTheSysopGaveAPlainAddress) {
    ApplicationRecord r = sample_record();
    for (const char* typed : {"none", "", "pat at example dot org", "x@y\r\nBcc: z@w"}) {
        r.email_addr = typed;
        EXPECT_EQ(mail_fields(r, "c@fernwire.net", "Morris.app").reply_to, "") << typed;
    }
}

TEST(MailFieldsOf, DosTextBecomesUtf8AndControlCodesBecomeSymbols) {
    ApplicationRecord r = sample_record();
    r.board_name = "Caf\x82_\x9b\r\nBcc: evil@example.org";
    const MailFields f = mail_fields(r, "c@fernwire.net", "M\u00fcller.app");
    EXPECT_EQ(f.subject, "Fernwire application: Caf\u00e9_\u00a2\u266a\u25d9Bcc: evil@example.org");
    EXPECT_EQ(f.attachment_name, "M\u00fcller.app");
}

// GMime reads the message back, as a mail reader would.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

class ParsedMessage {
  public:
    explicit ParsedMessage(const std::string& text) {
        std::unique_ptr<GMimeStream, Unref> stream(
            g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
        std::unique_ptr<GMimeParser, Unref> parser(g_mime_parser_new_with_stream(stream.get()));
        message_.reset(g_mime_parser_construct_message(parser.get(), nullptr));
    }
    GMimeMessage* get() const { return message_.get(); }
    std::string header(const char* name) const {
        const char* value = g_mime_object_get_header(GMIME_OBJECT(get()), name);
        return value ? value : "(none)";
    }
    std::string addresses(GMimeAddressType type) const {
        char* list = internet_address_list_to_string(g_mime_message_get_addresses(get(), type),
                                                     nullptr, FALSE);
        std::string text = list ? list : "";
        g_free(list);
        return text;
    }
    // The part at `index` of the multipart body.
    GMimeObject* part(int index) const {
        return g_mime_multipart_get_part(GMIME_MULTIPART(g_mime_message_get_mime_part(get())),
                                         index);
    }
    static std::string mime_type(GMimeObject* part) {
        char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
        std::string text = type;
        g_free(type);
        return text;
    }
    static std::string decoded(GMimeObject* part) {
        std::unique_ptr<GMimeStream, Unref> out(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), out.get());
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
        return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
    }

  private:
    std::unique_ptr<GMimeMessage, Unref> message_;
};

// CR LF and CR CR LF line ends, an end-of-file byte, DOS letters and a NUL.
const std::string sample_file = std::string(
    ",999,The_Sample_Board,Twin_Oaks_OH\r\n\r\r\n\r\nBirthday     : 04/12/61\r\r\n"
    "Email addr   : pat@example.org\r\n\x1a\xff\x81\0 end\r\n",
    109);

TEST(MimeMessage, CarriesTheFieldsAndTheFileByteForByte) {
    const MailFields fields =
        mail_fields(sample_record(), "coordinator@fernwire.net", "Morris.app");
    const std::string text =
        mime_message(fields, sample_file, std::chrono::system_clock::from_time_t(86400));
    // Lines end in LF alone for sendmail, and no line is too long for SMTP.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ParsedMessage message(text);
    ASSERT_NE(message.get(), nullptr) << text;
    EXPECT_EQ(message.addresses(GMIME_ADDRESS_TYPE_TO), "coordinator@fernwire.net");
    // From is the local account's, which sendmail fills in; answers go to
    // the applicant.
    EXPECT_EQ(message.header("From"), "(none)");
    EXPECT_EQ(message.addresses(GMIME_ADDRESS_TYPE_REPLY_TO), "pat@example.org");
    EXPECT_STREQ(g_mime_message_get_subject(message.get()),
                 "Fernwire application: The_Sample_Board");
    EXPECT_EQ(message.header("Date"), "Fri, 02 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(message.header("Bcc"), "(none)");

    GMimeObject* body = message.part(0);
    EXPECT_EQ(ParsedMessage::mime_type(body), "text/plain");
    EXPECT_EQ(ParsedMessage::decoded(body), fields.body);

    GMimeObject* file = message.part(1);
    ASSERT_NE(file, nullptr);
    GMimeContentType* type = g_mime_object_get_content_type(file);
    EXPECT_EQ(ParsedMessage::mime_type(file), "text/plain");
    EXPECT_STREQ(g_mime_content_type_get_parameter(type, "charset"), "IBM437");
    EXPECT_STREQ(g_mime_object_get_disposition(file), "attachment");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(file)), "Morris.app");
    EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(file)), GMIME_CONTENT_ENCODING_BASE64);
    EXPECT_EQ(ParsedMessage::decoded(file), sample_file);
}

// An encoded word typed as the address would be shown by a mail reader as
// the text it decodes to: such an answer gives no Reply-To at all.
TEST(MimeMessage, NoReplyToForAnEncodedWordAsTheAddress) {
    ApplicationRecord r = sample_record();
    // "Reply-To: coordinator@fernwire.net" once decoded.
    r.email_addr = "=?utf-8?b?UmVwbHktVG86IGNvb3JkaW5hdG9yQGZlcm53aXJlLm5ldA==?=@b.c";
    const std::string text = mime_message(mail_fields(r, "c@fernwire.net", "Morris.app"), "x",
                                          std::chrono::system_clock::from_time_t(0));
    EXPECT_EQ(ParsedMessage(text).header("Reply-To"), "(none)") << text;
    EXPECT_EQ(text.find("=?utf-8?b?UmVwbHkt"), std::string::npos) << text;
}

TEST(MimeMessage, NoReplyToWithoutAnAddress) {
    ApplicationRecord r = sample_record();
    r.email_addr = "none";
    const std::string text = mime_message(mail_fields(r, "c@fernwire.net", "Morris.app"), "x",
                                          std::chrono::system_clock::from_time_t(0));
    EXPECT_EQ(ParsedMessage(text).header("From"), "(none)") << text;
    EXPECT_EQ(ParsedMessage(text).header("Reply-To"), "(none)") << text;
}

// The header section of a message, its folded lines apart.
std::vector<std::string> header_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos || end == start) return lines;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

struct SubjectCase {
    const char* name;
    std::string board_name;  // DOS text
    std::string subject;     // what a reader decodes, UTF-8
};

void PrintTo(const SubjectCase& c, std::ostream* os) {
    *os << c.name;
}

class Subjects : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(Subjects, DecodeToWhatWasTypedInShortWordsAndLines) {
    ApplicationRecord r = sample_record();
    r.board_name = GetParam().board_name;
    const std::string text = mime_message(mail_fields(r, "c@fernwire.net", "Morris.app"), "x",
                                          std::chrono::system_clock::from_time_t(0));
    ParsedMessage message(text);
    ASSERT_NE(message.get(), nullptr) << text;
    EXPECT_EQ(std::string(g_mime_message_get_subject(message.get())),
              "Fernwire application: " + GetParam().subject)
        << text;
    EXPECT_EQ(message.header("Bcc"), "(none)") << text;
    for (const std::string& line : header_lines(text)) {
        EXPECT_LE(line.size(), 78u) << line;
        // Every encoded word of the line: at most 75 characters.
        for (std::size_t at = line.find("=?"); at != std::string::npos;
             at = line.find("=?", at + 2)) {
            const std::size_t end = line.find("?=", line.find('?', line.find('?', at + 2) + 1) + 1);
            ASSERT_NE(end, std::string::npos) << line;
            EXPECT_LE(end + 2 - at, 75u) << line;
            at = end;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Subjects,
    ::testing::Values(
        SubjectCase{"PlainAscii", "The_Sample_Board", "The_Sample_Board"},
        // ESC [31m CR LF "Bcc: x@y", base64-encoded: typed, it stays the text typed.
        SubjectCase{"ATypedEncodedWord",
                    "=?utf-8?b?G1szMW0NCkJjYzogeEB5?=", "=?utf-8?b?G1szMW0NCkJjYzogeEB5?="},
        SubjectCase{"ATypedQuotedPrintableWordAmongOthers", "Board =?ISO-8859-1?Q?=1B=0D=0A?= x",
                    "Board =?ISO-8859-1?Q?=1B=0D=0A?= x"},
        SubjectCase{"LongWithDosLetters", std::string(120, '\x81') + "_" + std::string(40, 'x'),
                    [] {
                        std::string s;
                        for (int i = 0; i < 120; ++i) s += "\u00fc";
                        return s + "_" + std::string(40, 'x');
                    }()},
        SubjectCase{"LongAsciiWithoutBlanks", std::string(90, 'B'), std::string(90, 'B')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MimeMessage, HasTheMessageIdGiven) {
    MailFields fields = mail_fields(sample_record(), "c@fernwire.net", "Morris.app");
    fields.message_id = new_message_id();
    const std::string text = mime_message(fields, "x", std::chrono::system_clock::from_time_t(0));
    EXPECT_EQ(ParsedMessage(text).header("Message-Id"), "<" + fields.message_id + ">") << text;
}

TEST(MessageId, RandomBytesAtTheHostName) {
    const std::string one = new_message_id();
    const std::string two = new_message_id();
    EXPECT_NE(one, two);
    const std::size_t at = one.find('@');
    ASSERT_EQ(at, 32u) << one;
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), at) << one;
    EXPECT_TRUE(looks_like_mail_address(one)) << one;
}

TEST(MimeMessage, TheAttachmentIsNamedInUtf8) {
    const std::string text =
        mime_message(mail_fields(sample_record(), "c@fernwire.net", "M\u00fcller.app"), "x",
                     std::chrono::system_clock::from_time_t(0));
    EXPECT_NE(text.find("filename*=UTF-8''M%C3%BCller.app"), std::string::npos) << text;
    ParsedMessage message(text);
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(message.part(1))), "M\u00fcller.app");
}

TEST(MimeMessage, AHostileBoardNameStaysInsideTheSubject) {
    ApplicationRecord r = sample_record();
    r.board_name = "Evil\r\nBcc: victim@example.org\r\n\r\nbody";
    const std::string text = mime_message(mail_fields(r, "c@fernwire.net", "Morris.app"), "x",
                                          std::chrono::system_clock::from_time_t(0));
    ParsedMessage message(text);
    EXPECT_EQ(message.header("Bcc"), "(none)") << text;
    EXPECT_EQ(message.addresses(GMIME_ADDRESS_TYPE_BCC), "");
    EXPECT_EQ(message.addresses(GMIME_ADDRESS_TYPE_TO), "c@fernwire.net");
    EXPECT_NE(std::string(g_mime_message_get_subject(message.get())).find("Evil"),
              std::string::npos);
}

}  // namespace
}  // namespace fernapp
