#include "coordinator/binkd_node_lines.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "coordinator/nodelist_entry.hpp"

namespace fernapp {
namespace {

const FtnAddress new_node{77, 100, 123, 0};
const std::string line = "node 77:100/123 - Secret1";

TEST(BinkdNodeLines, TheLineGoesAtTheEndWithTheFilesLineEnd) {
    EXPECT_EQ(binkd_node_line(new_node, "bbs.example.org:24555", "Secret1"),
              "node 77:100/123 bbs.example.org:24555 Secret1");
    EXPECT_EQ(binkd_node_line(new_node, "", "Secret1"), line);
    const struct {
        std::string before, after;
    } cases[] = {
        {"", line + "\n"},
        {"# new nodes\n", "# new nodes\n" + line + "\n"},
        {"# new nodes\r\nnode 77:100/5 - x\r\n",
         "# new nodes\r\nnode 77:100/5 - x\r\n" + line + "\r\n"},
        {"node 77:100/5 - x", "node 77:100/5 - x\n" + line + "\n"},
    };
    for (const auto& c : cases) {
        const NodeLineAddition result = add_binkd_node_line(c.before, new_node, line);
        ASSERT_TRUE(result.added) << c.before;
        EXPECT_EQ(result.bytes, c.after);
    }
}

TEST(BinkdNodeLines, AnAddressListedAlreadyIsRefusedAndNamed) {
    for (const std::string listed :
         {"node 77:100/123 - Old", "  Node\t77:100/123@fernwire host.example.org Old",
          "node 100/123 - Old"}) {
        const NodeLineAddition result =
            add_binkd_node_line("# nodes\n" + listed + "\n", new_node, line);
        EXPECT_FALSE(result.added) << listed;
        EXPECT_TRUE(result.bytes.empty());
        EXPECT_EQ(result.listed.find("Old"), std::string::npos) << result.listed;
        EXPECT_EQ(result.listed.substr(0, 5), "node ") << result.listed;
    }
    // Other nodes, points and zones, and comments, are no match.
    for (const std::string other : {"node 77:100/1234 - x", "node 77:100/123.1 - x",
                                    "node 78:100/123 - x", "# node 77:100/123 - x"})
        EXPECT_TRUE(add_binkd_node_line(other + "\n", new_node, line).added) << other;
}

TEST(SessionPasswordAnswer, OnlyWhatBinkdKeepsAsOneWordIsUsed) {
    EXPECT_EQ(usable_session_password("Secret1"), "Secret1");
    EXPECT_EQ(usable_session_password("a-b_c.d!$%&*+/=?@^~"), "a-b_c.d!$%&*+/=?@^~");
    EXPECT_EQ(usable_session_password(std::string(40, 'x')), std::string(40, 'x'));
    for (const std::string& refused :
         {std::string(), std::string("-"), std::string("-md"), std::string("-pipe"),
          std::string("two words"), std::string("hash#"), std::string("semi;colon"),
          std::string("quo\"te"), std::string("tab\t"), std::string(41, 'x'),
          std::string("caf\x82")})
        EXPECT_FALSE(usable_session_password(refused)) << refused;
}

struct HostCase {
    const char* name;
    std::string entry;
    std::string url;
    std::string host;
};

void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class BinkdHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(BinkdHost, ComesFromTheAnswersThatNameOne) {
    EXPECT_EQ(binkd_host_of(nodelist_fields(GetParam().entry), GetParam().url), GetParam().host);
}

const std::string plain = ",123,B,P,S,1-2,300,CM,XA";

INSTANTIATE_TEST_SUITE_P(
    Cases, BinkdHost,
    ::testing::Values(
        HostCase{"no_answer", plain, "", "-"},
        HostCase{"a_binkp_url", plain, "binkp://bbs.example.org:24555/", "bbs.example.org:24555"},
        HostCase{"a_bare_host_name", plain, " bbs.example.org ", "bbs.example.org"},
        HostCase{"a_web_url_names_no_mailer", plain, "http://bbs.example.org/", "-"},
        HostCase{"a_telnet_url_names_no_mailer", plain, "telnet://bbs.example.org", "-"},
        HostCase{"a_word_without_a_dot", plain, "localhost", "-"},
        HostCase{"words_binkd_would_read_as_more", plain, "bbs.example.org secret", "-"},
        HostCase{"a_port_out_of_range", plain, "bbs.example.org:70000", "-"},
        HostCase{"the_ibn_flag_s_host", plain + ",IBN:mail.example.org", "bbs.example.org",
                 "mail.example.org"},
        HostCase{"ina_with_ibn_s_port", plain + ",IBN:24555,INA:mail.example.org", "",
                 "mail.example.org:24555"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
