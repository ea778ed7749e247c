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

struct RouteCase {
    const char* name;
    PasswordRoute route;
    bool with_password;  // the e-mail's text
    const char* password_line;
    const char* node_line;
};

class NoticeRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(NoticeRoute, NamesTheAddressAndHowThePasswordComesWithoutItWhereItIsNotMailed) {
    const RouteCase& c = GetParam();
    NodeNotice n = sample_notice();
    n.route = c.route;
    const std::string text = notice_text(n, "\r", c.with_password);
    EXPECT_EQ(text.find("Hello Pat Morrison,\r"), 0u) << text;
    EXPECT_NE(text.find("\rThe_Sample_Board is now node 77:100/123 of Fernwire.\r" +
                        std::string(c.password_line) + "\r"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r  address 77:100/123\r  node 77:100/0 <the coordinator's host> " +
                        std::string(c.node_line) + "\r"),
              std::string::npos)
        << text;
    if (!c.with_password || c.route == PasswordRoute::packet_password) {
        EXPECT_EQ(text.find("Ab3dE9xY"), std::string::npos) << text;
    }
    EXPECT_EQ(text.back(), '\r');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(notice_subject(n), "Your Fernwire node number");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeRoute,
    ::testing::Values(
        RouteCase{"netmail_of_a_random_password", PasswordRoute::mail, false,
                  "Your session password was sent by e-mail to the address in your application.",
                  "<your session password>"},
        RouteCase{"mail_of_a_random_password", PasswordRoute::mail, true,
                  "Your session password is Ab3dE9xY.", "Ab3dE9xY"},
        RouteCase{"netmail_of_the_packet_password", PasswordRoute::packet_password, false,
                  "Your session password is the areamgr/packet password of your application.",
                  "<your session password>"},
        RouteCase{"netmail_of_a_password_no_mail_takes", PasswordRoute::coordinator, false,
                  "Your session password comes from the coordinator, who passes it on to you.",
                  "<your session password>"},
        RouteCase{"mail_of_the_packet_password", PasswordRoute::packet_password, true,
                  "Your session password is the areamgr/packet password of your application.",
                  "<your session password>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeNotice, AnAnswerCannotStartAKludgeLine) {
    // A quoted item of the application may hold a CR and ^A.
    NodeNotice n = sample_notice();
    n.board_name = without_control_codes("Board\r\x01INTL 1:1/1 1:1/2");
    n.sysop_name = sysop_name_of(
        "Pat\r\x01"
        "FMPT_9");
    const std::string text = notice_text(n, "\r", false);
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

}  // namespace
}  // namespace fernapp
