#include "coordinator/node_notice.hpp"

#include <gtest/gtest.h>

namespace fernapp {
namespace {

NodeNotice sample_notice() {
    NodeNotice n;
    n.network_name = "Fernwire";
    n.board_name = "The_Sample_Board";
    n.sysop_name = sysop_name_of("Pat_Morrison");
    n.address = {77, 100, 123, 0};
    n.coordinator = {77, 100, 0, 0};
    n.password = "Ab3dE9xY";
    return n;
}

TEST(NodeNotice, NamesTheAddressAndThePasswordOnLinesOfItsOwn) {
    const std::string text = notice_text(sample_notice(), "\r");
    EXPECT_EQ(text.find("Hello Pat Morrison,\r"), 0u) << text;
    EXPECT_NE(text.find("\rThe_Sample_Board is now node 77:100/123 of Fernwire.\r"
                        "Your session password is Ab3dE9xY.\r"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\r');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(notice_subject(sample_notice()), "Your Fernwire node number");
}

TEST(NodeNotice, AnAnswerCannotStartAKludgeLine) {
    // A quoted item of the application may hold a CR and ^A.
    NodeNotice n = sample_notice();
    n.board_name = without_control_codes("Board\r\x01INTL 1:1/1 1:1/2");
    n.sysop_name = sysop_name_of(
        "Pat\r\x01"
        "FMPT_9");
    const std::string text = notice_text(n, "\r");
    EXPECT_EQ(text.find('\x01'), std::string::npos) << text;
    EXPECT_NE(text.find("Board??INTL 1:1/1 1:1/2 is now node"), std::string::npos) << text;
    EXPECT_EQ(n.sysop_name, "Pat??FMPT 9");
}

TEST(NodeNotice, ApplicationDetailsAreFoundByTheirLabel) {
    const std::string file =
        ",999,B,P,S,1-2,300\r\n\r\r\n\r\nEmail addr   : pat@example.org\r\nBBS Url addr : \r\n";
    EXPECT_EQ(application_detail(file, "Email addr   : "), "pat@example.org");
    EXPECT_EQ(application_detail(file, "BBS Url addr : "), "");
    EXPECT_EQ(application_detail(file, "Voice #      : "), "");
}

TEST(NodeNotice, TheBinkdLineIsTheCoordinatorsNodeLine) {
    EXPECT_EQ(binkd_node_line({77, 100, 123, 0}, "Ab3dE9xY"), "node 77:100/123 - Ab3dE9xY");
}

}  // namespace
}  // namespace fernapp
