#include "delivery/delivery_plan.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

Settings with_outbound(const std::function<void(Settings&)>& change = {}) {
    Settings s = Settings::built_in();
    s.outbound = "/var/spool/ftn/outbound";
    if (change) change(s);
    return s;
}

// The reason that planning gives, or "" when it succeeds.
std::string plan_error(const Settings& s, const std::optional<BinkdConfig>& configured = {}) {
    try {
        plan_file_attach(s, configured);
        return "";
    } catch (const DeliveryError& error) {
        return error.reason;
    }
}

TEST(FileAttachPlan, TheRegionalCoordinatorInTheSysopsZoneByDefault) {
    const FileAttachPlan plan = plan_file_attach(with_outbound());
    EXPECT_EQ(plan.node, (FtnAddress{77, 100, 0, 0}));
    EXPECT_EQ(plan.base, "/var/spool/ftn/outbound");
    EXPECT_EQ(plan.where.flow_file, "/var/spool/ftn/outbound/00640000.flo");
    EXPECT_EQ(plan.copy_directory, "/var/spool/ftn/outbound/fernapp");
    EXPECT_EQ(queued_line("Morris.app", plan),
              "Morris.app queued for 77:100/0 in /var/spool/ftn/outbound.");
}

TEST(FileAttachPlan, TheForwardingNodeInAnotherZone) {
    const FileAttachPlan plan =
        plan_file_attach(with_outbound([](Settings& s) { s.send_to = "forward"; }));
    EXPECT_EQ(plan.node, (FtnAddress{1, 100, 77, 0}));
    EXPECT_EQ(plan.where.flow_file, "/var/spool/ftn/outbound.001/0064004d.flo");
    EXPECT_EQ(queued_line("Li.app", plan),
              "Li.app queued for 1:100/77 in /var/spool/ftn/outbound.001.");
}

TEST(FileAttachPlan, TheZoneOfTheBaseFromItsSettingOrTheTemporaryNode) {
    // The base serves zone 1: the forwarding node is there, the coordinator not.
    Settings s = with_outbound([](Settings& s) { s.outbound_zone = std::string("1"); });
    EXPECT_EQ(plan_file_attach(s).where.directory, "/var/spool/ftn/outbound.04d");
    s.send_to = "forward";
    EXPECT_EQ(plan_file_attach(s).where.directory, "/var/spool/ftn/outbound");
    // Without the setting, the sysop's own zone, from the temporary node.
    s = with_outbound([](Settings& s) { s.temp_node = "1:100/999"; });
    EXPECT_EQ(plan_file_attach(s).where.directory, "/var/spool/ftn/outbound.04d");
}

struct SettingErrorCase {
    const char* name;
    std::function<void(Settings&)> change;
    const char* reason;
};

void PrintTo(const SettingErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class FileAttachSettingErrors : public ::testing::TestWithParam<SettingErrorCase> {};

TEST_P(FileAttachSettingErrors, NameTheSetting) {
    EXPECT_EQ(plan_error(with_outbound(GetParam().change)), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileAttachSettingErrors,
    ::testing::Values(SettingErrorCase{"MalformedRcNode", [](Settings& s) { s.rc_node = "77:100"; },
                                       "FERNAPP_RC_NODE: not a zone:net/node[.point] address"},
                      SettingErrorCase{"MalformedForwardNode",
                                       [](Settings& s) {
                                           s.send_to = "forward";
                                           s.forward_node = "1:100/77 US";
                                       },
                                       "FERNAPP_FORWARD_NODE: not a zone:net/node[.point] address"},
                      SettingErrorCase{"UnknownSendTo", [](Settings& s) { s.send_to = "RC"; },
                                       "FERNAPP_SEND_TO: neither rc nor forward"},
                      SettingErrorCase{"MalformedZone",
                                       [](Settings& s) { s.outbound_zone = "zone 2"; },
                                       "FERNAPP_OUTBOUND_ZONE: not a zone number from 1 to 65535"},
                      SettingErrorCase{"MalformedTemporaryNodeGivesNoZone",
                                       [](Settings& s) { s.temp_node = "77-100-999"; },
                                       "FERNAPP_TEMP_NODE: not a zone:net/node[.point] address"},
                      SettingErrorCase{"AZoneWithoutAnOutboundDirectoryName",
                                       [](Settings& s) { s.rc_node = "4096:100/0"; },
                                       "zone 4096 has no outbound directory name"},
                      SettingErrorCase{"ARelativeOutbound",
                                       [](Settings& s) { s.outbound = "outbound"; },
                                       "FERNAPP_OUTBOUND: not an absolute path"},
                      SettingErrorCase{"MalformedTemporaryNodeUnusedWithAZone",
                                       [](Settings& s) {
                                           s.temp_node = "77-100-999";
                                           s.outbound_zone = "77";
                                       },
                                       ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileAttachPlan, AZoneAboveTheOutboundsNamesInTheBasesOwnZone) {
    // The base's own zone needs no name of its own.
    const FileAttachPlan plan = plan_file_attach(with_outbound([](Settings& s) {
        s.rc_node = "4096:1/2";
        s.outbound_zone = "4096";
    }));
    EXPECT_EQ(plan.where.flow_file, "/var/spool/ftn/outbound/00010002.flo");
}

TEST(FileAttachPlan, BinkdsZoneForTheBaseWhichTheZoneSettingMustAgreeWith) {
    const BinkdConfig fidonet{"/etc/binkd/binkd.cfg",
                              {BinkdDomain{"fidonet", "/var/spool/ftn/outbound", 2, ""}},
                              {BinkdAddress{2, "fidonet", 0}}};
    // binkd serves zone 2 from the base: zone 77 goes to outbound.04d.
    EXPECT_EQ(plan_file_attach(with_outbound(), fidonet).where.directory,
              "/var/spool/ftn/outbound.04d");
    EXPECT_EQ(plan_error(with_outbound([](Settings& s) { s.outbound_zone = "2"; }), fidonet), "");
    const Settings disagreeing = with_outbound([](Settings& s) { s.outbound_zone = "77"; });
    EXPECT_EQ(plan_error(disagreeing, fidonet),
              "FERNAPP_OUTBOUND_ZONE 77 disagrees with zone 2 of binkd's domain fidonet in "
              "/etc/binkd/binkd.cfg");
    try {
        plan_file_attach(disagreeing, fidonet);
    } catch (const DeliveryError& error) {
        EXPECT_EQ(not_queued_line("Morris.app", error, true),
                  "Morris.app not queued: FERNAPP_OUTBOUND_ZONE 77 disagrees with zone 2 of "
                  "binkd's domain fidonet");
    }
}

TEST(FileAttachPlan, FiveDTheZonesOwnDomainsBase) {
    // binkd queues zone 77 in fernwire's base and zone 1 in fidonet's .001.
    const BinkdConfig five_d{"/etc/binkd/binkd.cfg",
                             {BinkdDomain{"fidonet", "/var/spool/ftn/outbound", 2, ""},
                              BinkdDomain{"fernwire", "/var/spool/ftn/fernwire", 77, ""}},
                             {BinkdAddress{2, "fidonet", 0}, BinkdAddress{77, "fernwire", 0}}};
    const FileAttachPlan plan = plan_file_attach(with_outbound(), five_d);
    EXPECT_EQ(plan.where.flow_file, "/var/spool/ftn/fernwire/00640000.flo");
    EXPECT_EQ(plan.copy_directory, "/var/spool/ftn/fernwire/fernapp");
    EXPECT_EQ(queued_line("Morris.app", plan),
              "Morris.app queued for 77:100/0 in /var/spool/ftn/fernwire.");
    EXPECT_EQ(plan_file_attach(with_outbound([](Settings& s) { s.send_to = "forward"; }), five_d)
                  .where.flow_file,
              "/var/spool/ftn/outbound.001/0064004d.flo");
    // An outbound that is no domain's base is never read by that binkd.
    EXPECT_EQ(
        plan_error(with_outbound([](Settings& s) { s.outbound = "/var/spool/ftn/outb"; }), five_d),
        "FERNAPP_OUTBOUND /var/spool/ftn/outb is the outbound of no domain of binkd's in "
        "/etc/binkd/binkd.cfg");
    // A zone without a domain, and no address that tells binkd's match.
    const BinkdConfig no_address{"/etc/binkd/binkd.cfg", {five_d.domains}, {}};
    EXPECT_EQ(plan_error(with_outbound([](Settings& s) { s.send_to = "forward"; }), no_address),
              "binkd's queue for zone 1: no domain of zone 1 and no address line in "
              "/etc/binkd/binkd.cfg");
}

TEST(OutboundLocation, TheHeldNoticeGoesWhereBinkdReadsTheNodesZone) {
    test::ScratchDir dir;
    dir.write("binkd.cfg", "domain fidonet " + (dir / "outb").string() + " 2\ndomain fernwire " +
                               (dir / "fernwire").string() +
                               " 77\naddress 2:5047/999@fidonet 77:100/0@fernwire\n");
    Settings s = with_outbound([&](Settings& s) {
        s.outbound = (dir / "outb").string();
        s.binkd_config = (dir / "binkd.cfg").string();
    });
    EXPECT_EQ(outbound_location(s, FtnAddress{77, 100, 123, 0}).flow_file,
              (dir / "fernwire" / "0064007b.flo").string());
    EXPECT_EQ(outbound_location(s, FtnAddress{1, 100, 77, 0}).flow_file,
              (dir / "outb.001" / "0064004d.flo").string());
    // A configuration that does not read the outbound refuses, naming it.
    s.outbound = (dir / "elsewhere").string();
    try {
        outbound_location(s, FtnAddress{77, 100, 123, 0});
        ADD_FAILURE() << "no refusal";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.reason, "FERNAPP_OUTBOUND " + s.outbound +
                                    " is the outbound of no domain of binkd's in " +
                                    s.binkd_config);
    }
}

TEST(DeliveryLines, NameNoServerPathInTheHostedMode) {
    const FileAttachPlan plan = plan_file_attach(with_outbound());
    EXPECT_EQ(queued_line("Morris~1.app", plan, true), "Morris~1.app queued for 77:100/0.");
    const DeliveryError error = system_error("/var/spool/ftn/outbound", EACCES);
    EXPECT_EQ(not_queued_line("Morris.app", error, true),
              "Morris.app not queued: Permission denied");
    EXPECT_EQ(not_queued_line("Morris.app", error, false),
              "Morris.app not queued: /var/spool/ftn/outbound: Permission denied");
    EXPECT_EQ(not_mailed_line("Morris.app", DeliveryError{"sendmail exited with status 75"}, true),
              "Morris.app not mailed: sendmail exited with status 75");
}

TEST(DeliveryLines, OutsideTextInAReasonBecomesPrintable) {
    EXPECT_EQ(not_queued_line("Morris.app", "/home/a\nb: x"),
              "Morris.app not queued: /home/a?b: x");
}

TEST(MailSettings, SendmailByAbsolutePathToAnAddress) {
    Settings s = Settings::built_in();
    s.sendmail = "/usr/sbin/sendmail";
    EXPECT_NO_THROW(check_mail_settings(s));
    auto reason = [](const Settings& s) {
        try {
            check_mail_settings(s);
            return std::string();
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    };
    s.sendmail = "sendmail";
    EXPECT_EQ(reason(s), "FERNAPP_SENDMAIL: not an absolute path");
    s.sendmail = "/usr/sbin/sendmail";
    s.coordinator_email = "the coordinator";
    EXPECT_EQ(reason(s), "FERNAPP_COORDINATOR_EMAIL: not an e-mail address");
}

TEST(DeliveryLines, TellWhatHappened) {
    EXPECT_EQ(mailed_line("Morris.app", "coordinator@fernwire.net"),
              "Morris.app mailed to coordinator@fernwire.net.");
    EXPECT_EQ(not_queued_line("Morris.app", "/var/spool/ftn/outbound: Permission denied"),
              "Morris.app not queued: /var/spool/ftn/outbound: Permission denied");
    EXPECT_EQ(not_mailed_line("Morris.app", "sendmail exited with status 75"),
              "Morris.app not mailed: sendmail exited with status 75");
}

TEST(DeliveryLines, OutsideTextBecomesPrintable) {
    EXPECT_EQ(screen_safe("/var/spool/ftn"), "/var/spool/ftn");
    EXPECT_EQ(screen_safe("a\x07"
                          "b\x1b[2Jc\x7f\xc3\xa9"),
              "a?b?[2Jc???");
}

TEST(Deliveries, NoneWithTheBuiltInSettings) {
    const Settings s = Settings::built_in();
    EXPECT_FALSE(wants_file_attach(s));
    EXPECT_FALSE(wants_mail(s));
}

}  // namespace
}  // namespace fernapp
