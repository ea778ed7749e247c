#include "coordinator/nodelist_crc.hpp"

#include <gtest/gtest.h>

namespace fernapp {
namespace {

const std::string rest = "Zone,77,Fernwire,P,S,-Unpublished-,300\r\nHost,100,N,P,S,1-2,300\r\n";

TEST(NodelistCrc, IsTheCcittCrcStartingFromZero) {
    EXPECT_EQ(nodelist_crc("123456789"), 0x31c3);
    EXPECT_EQ(nodelist_crc(""), 0);
}

TEST(NodelistCrc, CountsTheBytesAfterTheFirstLineUpToTheCtrlZ) {
    const std::string list =
        ";A Fernwire Nodelist for Friday, December 18, 2026 : 00000\r\n" + rest;
    EXPECT_EQ(nodelist_crc_of(list), nodelist_crc(rest));
    EXPECT_EQ(nodelist_crc_of(list + "\x1a"), nodelist_crc(rest));
}

TEST(NodelistCrc, TheFirstLinesCrcIsSetToWhatTheBytesGive) {
    const std::string head =
        ";A Fernwire Nodelist for Friday, December 18, 2026 -- Day number 352 : ";
    char crc[8];
    std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(nodelist_crc(rest)));
    EXPECT_TRUE(has_nodelist_crc(head + "12345\r\n" + rest));
    EXPECT_EQ(with_nodelist_crc(head + "12345\r\n" + rest + "\x1a"),
              head + crc + "\r\n" + rest + "\x1a");
    EXPECT_EQ(with_nodelist_crc(head + "7\n" + rest), head + crc + "\n" + rest);
}

TEST(NodelistCrc, AFirstLineWithoutOneIsLeftAlone) {
    for (const std::string first :
         {";A Fernwire nodelist segment for net 100", ";S comment : 12345", ";A ends in 12345",
          "Host,100,N,P,S,1-2,300"}) {
        EXPECT_FALSE(has_nodelist_crc(first + "\r\n" + rest)) << first;
        EXPECT_EQ(with_nodelist_crc(first + "\r\n" + rest), first + "\r\n" + rest);
    }
}

}  // namespace
}  // namespace fernapp
