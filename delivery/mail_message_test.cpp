#include "delivery/mail_message.hpp"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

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
    ::testing::Values(AddressCase{"Plain", "coordinator@fernwire.net", true},
                      AddressCase{"DotsAndPlus", "pat.morrison+bbs@mail.example.org", true},
                      AddressCase{"SingleLabelDomain", "sysop@localhost", true},
                      AddressCase{"None", "none", false}, AddressCase{"Empty", "", false},
                      AddressCase{"NoLocalPart", "@fernwire.net", false},
                      AddressCase{"NoDomain", "pat@", false},
                      AddressCase{"TwoAts", "pat@bbs@example.org", false},
                      AddressCase{"Blank", "pat morrison@example.org", false},
                      AddressCase{"DoubleDot", "pat..m@example.org", false},
                      AddressCase{"TrailingDot", "pat@example.org.", false},
                      AddressCase{"NameAndBrackets", "Pat <pat@example.org>", false},
                      AddressCase{"TwoAddresses", "pat@example.org,evil@example.org", false},
                      AddressCase{"HeaderAfterLineEnd", "pat@example.org\r\nBcc: x@y.z", false},
                      AddressCase{"Quoted", "\"pat\"@example.org", false},
                      AddressCase{"DosLetter", "m\x81ller@example.org", false}),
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
    EXPECT_EQ(f.from, "pat@example.org");
    EXPECT_EQ(f.subject, "Fernwire application: The_Sample_Board");
    EXPECT_NE(f.body.find("\n" + sample_record().nodelist_line + "\n"), std::string::npos)
        << f.body;
    EXPECT_EQ(f.attachment_name, "Morris.app");
}

TEST(MailFieldsOf, NoFromUnlessTheSysopGaveAnAddress) {
    ApplicationRecord r = sample_record();
    for (const char* typed : {"none", "", "pat at example dot org", "x@y\r\nBcc: z@w"}) {
        r.email_addr = typed;
        EXPECT_EQ(mail_fields(r, "c@fernwire.net", "Morris.app").from, "") << typed;
    }
}

TEST(MailFieldsOf, DosTextBecomesUtf8AndControlCodesBecomeSymbols) {
    ApplicationRecord r = sample_record();
    r.board_name = "Caf\x82_\x9b\r\nBcc: evil@example.org";
    const MailFields f = mail_fields(r, "c@fernwire.net", "sub/M\x81ller.app");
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
    EXPECT_EQ(message.addresses(GMIME_ADDRESS_TYPE_FROM), "pat@example.org");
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

TEST(MimeMessage, LeavesFromToSendmailWithoutAnAddress) {
    ApplicationRecord r = sample_record();
    r.email_addr = "none";
    const std::string text = mime_message(mail_fields(r, "c@fernwire.net", "Morris.app"), "x",
                                          std::chrono::system_clock::from_time_t(0));
    EXPECT_EQ(ParsedMessage(text).header("From"), "(none)") << text;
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
