#include "delivery/mail_attachments.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fernapp {
namespace {

const std::string headers =
    "From: pat@example.org\r\nTo: coordinator@fernwire.net\r\nSubject: x\r\n"
    "MIME-Version: 1.0\r\n";

TEST(MailAttachments, EachNamedPartDecodedInOrderThePathDropped) {
    const std::string message =
        headers +
        "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n"
        "--o\r\nContent-Type: multipart/alternative; boundary=\"i\"\r\n\r\n"
        "--i\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--i\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--i--\r\n"
        "--o\r\nContent-Type: text/plain; charset=IBM437\r\n"
        "Content-Disposition: attachment; filename=\"C:\\\\BBS\\\\Morris.app\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        ",999,Caf=82_Board=0D\r\n--o\r\n"
        "Content-Type: application/octet-stream; name=\"Li.app\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nLDk5OQ==\r\n--o--\r\n";
    const auto found = mail_attachments(message, 1024);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Morris.app");
    EXPECT_EQ(found[0].bytes, ",999,Caf\x82_Board\r");
    EXPECT_EQ(found[1].name, "Li.app");
    EXPECT_EQ(found[1].bytes, ",999");
    EXPECT_FALSE(found[1].too_large);
}

TEST(MailAttachments, ContentOverTheLimitIsNotKept) {
    const std::string message = headers +
                                "Content-Type: text/plain\r\nContent-Disposition: attachment; "
                                "filename=Big.app\r\n\r\n" +
                                std::string(200, 'x') + "\r\n";
    const auto found = mail_attachments(message, 100);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].too_large);
    EXPECT_EQ(found[0].bytes, "");
}

TEST(MailAttachments, NoneInAPlainMessageOrInNoMessage) {
    EXPECT_TRUE(mail_attachments(headers + "\r\nHello.\r\n", 1024).empty());
    EXPECT_TRUE(mail_attachments("", 1024).empty());
    EXPECT_TRUE(mail_attachments(std::string("\0\xff\x01", 3), 1024).empty());
}

}  // namespace
}  // namespace fernapp
