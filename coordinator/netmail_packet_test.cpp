#include "coordinator/netmail_packet.hpp"

#include <gtest/gtest.h>

namespace fernapp {
namespace {

unsigned word_at(const std::string& bytes, std::size_t offset) {
    return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1])
                                                           << 8;
}

Netmail sample_mail() {
    Netmail mail;
    mail.from_node = {77, 100, 0, 0};
    mail.to_node = {77, 100, 999, 0};
    mail.from_name = "Fernwire coordinator";
    mail.to_name = "Pat Morrison";
    mail.subject = "Your Fernwire node number";
    mail.text = "Hello\r";
    mail.msgid_serial = 0x1a2b3c4d;
    mail.written = std::chrono::system_clock::from_time_t(1766300000);  // 2025-12-21 06:53:20
    return mail;
}

TEST(PacketHeader, IsTypeTwoPlusWithTheAddressesWhereFscZeroZeroFourEightPutsThem) {
    const std::string h = packet_header({77, 100, 0, 0}, {77, 100, 999, 3}, sample_mail().written);
    ASSERT_EQ(h.size(), packet_header_size);
    EXPECT_EQ(word_at(h, 0x00), 0u);    // origin node
    EXPECT_EQ(word_at(h, 0x02), 999u);  // destination node
    EXPECT_EQ(word_at(h, 0x04), 2025u);
    EXPECT_EQ(word_at(h, 0x06), 11u);  // December, from 0
    EXPECT_EQ(word_at(h, 0x08), 21u);
    EXPECT_EQ(word_at(h, 0x12), 2u);  // packet type
    EXPECT_EQ(word_at(h, 0x14), 100u);
    EXPECT_EQ(word_at(h, 0x16), 100u);
    EXPECT_EQ(h.substr(0x1a, 8), std::string(8, '\0'));  // no password
    EXPECT_EQ(word_at(h, 0x22), 77u);
    EXPECT_EQ(word_at(h, 0x24), 77u);
    EXPECT_EQ(word_at(h, 0x28), 0x0100u);  // the capability word's copy, bytes swapped
    EXPECT_EQ(word_at(h, 0x2c), 0x0001u);
    EXPECT_EQ(word_at(h, 0x2e), 77u);
    EXPECT_EQ(word_at(h, 0x30), 77u);
    EXPECT_EQ(word_at(h, 0x32), 0u);
    EXPECT_EQ(word_at(h, 0x34), 3u);
}

TEST(PacketHeader, APointSendsWithNetFfffAndItsNetInAuxNet) {
    const std::string h = packet_header({77, 100, 5, 2}, {77, 100, 999, 0}, sample_mail().written);
    EXPECT_EQ(word_at(h, 0x14), 0xffffu);
    EXPECT_EQ(word_at(h, 0x26), 100u);
    EXPECT_EQ(word_at(h, 0x32), 2u);
}

TEST(PackedMessage, HoldsTheKludgesBeforeTheText) {
    const std::string m = packed_message(sample_mail());
    EXPECT_EQ(word_at(m, 0), 2u);
    EXPECT_EQ(word_at(m, 2), 0u);
    EXPECT_EQ(word_at(m, 4), 999u);
    EXPECT_EQ(word_at(m, 10), 1u);  // private
    EXPECT_EQ(m.substr(14, 20), std::string("21 Dec 25  06:53:20") + '\0');
    EXPECT_NE(
        m.find(std::string("Pat Morrison\0Fernwire coordinator\0Your Fernwire node number\0", 60)),
        std::string::npos);
    EXPECT_NE(m.find("\x01INTL 77:100/999 77:100/0\r\x01MSGID: 77:100/0 1a2b3c4d\r"
                     "\x01TZUTC: 0000\rHello\r"),
              std::string::npos);
    EXPECT_EQ(m.find("FMPT"), std::string::npos);
    EXPECT_EQ(m.back(), '\0');
}

TEST(PackedMessage, DatesAreLocalTimeWithTheirOffsetInTzutcAndThePidKludgeNamesTheProgram) {
    Netmail mail = sample_mail();
    mail.program = "fernapp 1.1.0";
    mail.utc_offset = std::chrono::hours(-5);
    const std::string m = packed_message(mail);
    EXPECT_EQ(m.substr(14, 20), std::string("21 Dec 25  01:53:20") + '\0');
    EXPECT_NE(m.find("1a2b3c4d\r\x01PID: fernapp 1.1.0\r\x01TZUTC: -0500\rHello\r"),
              std::string::npos);
    const std::string h =
        packet_header(mail.from_node, mail.to_node, mail.written, mail.utc_offset);
    EXPECT_EQ(word_at(h, 0x0a), 1u);  // the hour, local
}

TEST(Tzutc, GivesHoursAndMinutesWithASignOnlyWestOfGreenwich) {
    using std::chrono::minutes;
    EXPECT_EQ(tzutc_text(minutes(0)), "0000");
    EXPECT_EQ(tzutc_text(minutes(60)), "0100");
    EXPECT_EQ(tzutc_text(minutes(330)), "0530");
    EXPECT_EQ(tzutc_text(minutes(-210)), "-0330");
}

TEST(PackedMessage, PointsGetTheirKludgesAndLongNamesAreCut) {
    Netmail mail = sample_mail();
    mail.from_node.point = 4;
    mail.to_node.point = 7;
    mail.to_name = std::string(50, 'x');
    const std::string m = packed_message(mail);
    EXPECT_NE(m.find("\x01"
                     "FMPT 4\r\x01TOPT 7\r"),
              std::string::npos);
    EXPECT_NE(m.find(std::string(35, 'x') + '\0'), std::string::npos);
    EXPECT_EQ(m.find(std::string(36, 'x')), std::string::npos);
}

TEST(PacketWithMessage, ANewPacketEndsWithTwoZeroBytes) {
    const auto packet = packet_with_message("", sample_mail());
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->size(), packet_header_size + packed_message(sample_mail()).size() + 2);
    EXPECT_EQ(packet->substr(packet->size() - 2), std::string(2, '\0'));
}

TEST(PacketWithMessage, AWaitingPacketGetsTheMessageBeforeItsEnd) {
    const std::string first = *packet_with_message("", sample_mail());
    const auto both = packet_with_message(first, sample_mail());
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, first.substr(0, first.size() - 2) + packed_message(sample_mail()) +
                         std::string(2, '\0'));
}

TEST(PacketWithMessage, WhatIsNoPacketIsLeftAlone) {
    EXPECT_FALSE(packet_with_message("not a packet", sample_mail()));
    const std::string whole = *packet_with_message("", sample_mail());
    // One byte short, or with something after its end.
    EXPECT_FALSE(packet_with_message(whole.substr(0, whole.size() - 1), sample_mail()));
    EXPECT_FALSE(packet_with_message(whole + "x", sample_mail()));
    EXPECT_FALSE(packet_with_message(whole.substr(0, packet_header_size) + "\x02", sample_mail()));
}

}  // namespace
}  // namespace fernapp
