#include "delivery/binkd_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using fernapp::test::ScratchDir;

BinkdDomain base(const char* name, const char* path, int zone) {
    return BinkdDomain{name, path, zone, ""};
}

BinkdDomain alias(const char* name, const char* of) {
    return BinkdDomain{name, "", 0, of};
}

TEST(BinkdConfigWords, SplitAsBinkdSplitsThem) {
    EXPECT_EQ(binkd_config_words("  domain\tfidonet /var/spool/ftn/outb 2 # the default\r"),
              (std::vector<std::string>{"domain", "fidonet", "/var/spool/ftn/outb", "2"}));
    EXPECT_EQ(
        binkd_config_words(R"(domain pascalnet d:\\fido\\outbound\\pascalne 115)"),
        (std::vector<std::string>{"domain", "pascalnet", R"(d:\fido\outbound\pascalne)", "115"}));
    EXPECT_EQ(binkd_config_words(R"(sysname "Ivan's BBS" x#y)"),
              (std::vector<std::string>{"sysname", "Ivan's BBS", "x#y"}));
    EXPECT_TRUE(binkd_config_words("# domain fidonet /x 2").empty());
}

TEST(BinkdConfigText, DebiansStockDomainsAndItsInclude) {
    const BinkdConfigText text = parse_binkd_config_text(
        "log /var/log/binkd/binkd\n"
        "domain fidonet /var/spool/ftn/outb/ 2\n"
        "DOMAIN fido alias-for fidonet\n"
        "#domain fernwire /nowhere 77\n"
        "address 2:5047/999@fidonet\n"
        "include /etc/binkd/binkd.inc\n");
    EXPECT_EQ(text.error, "");
    EXPECT_EQ(text.domains, (std::vector<BinkdDomain>{base("fidonet", "/var/spool/ftn/outb", 2),
                                                      alias("fido", "fidonet")}));
    EXPECT_EQ(text.includes, std::vector<std::string>{"/etc/binkd/binkd.inc"});
    // As binkd: the keyword is the word as written, before slashes are dropped.
    EXPECT_EQ(parse_binkd_config_text("domain f Alias-for// 21\n").domains,
              std::vector<BinkdDomain>{base("f", "Alias-for", 21)});
    EXPECT_EQ(text.order, (std::vector<BinkdConfigText::Line>{BinkdConfigText::Line::domain,
                                                              BinkdConfigText::Line::domain,
                                                              BinkdConfigText::Line::include}));
}

struct MalformedCase {
    const char* name;
    std::string text;
    const char* error;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedBinkdConfig : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBinkdConfig, NamesTheLine) {
    EXPECT_EQ(parse_binkd_config_text(GetParam().text).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedBinkdConfig,
    ::testing::Values(MalformedCase{"TooFewWords", "\ndomain fidonet /outb\n",
                                    "line 2: domain: not enough arguments"},
                      MalformedCase{"ZoneZero", "domain fidonet /outb 0\n",
                                    "line 1: domain fidonet: not a zone from 1 to 65535"},
                      MalformedCase{"ZoneNotANumber", "domain fidonet /outb two\n",
                                    "line 1: domain fidonet: not a zone from 1 to 65535"},
                      MalformedCase{"ZoneTooLarge", "domain fidonet /outb 65536\n",
                                    "line 1: domain fidonet: not a zone from 1 to 65535"},
                      MalformedCase{"AnEmptyPath", "domain fidonet \"\" 2\n",
                                    "line 1: domain: an empty argument"},
                      MalformedCase{"AnAliasOfNothing", "domain a alias-for \"\"\n",
                                    "line 1: domain: an empty argument"},
                      MalformedCase{"AliasWithMore", "domain a alias-for b c\n",
                                    "line 1: domain: too many arguments"},
                      MalformedCase{"IncludeWithoutAFile", "include\n",
                                    "line 1: include: one file name expected"},
                      MalformedCase{"ALineLongerThanBinkdReads", std::string(1025, 'x') + "\n",
                                    "line 1: longer than 1024 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

class BinkdConfigFiles : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The reason reading gives, or "" when it reads.
    std::string read_error(const std::string& name) const {
        try {
            read_binkd_config(path(name));
            return "";
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    }
    ScratchDir dir;
};

TEST_F(BinkdConfigFiles, IncludesAreReadInPlaceAndRelativeToTheIncludingFile) {
    ::mkdir(path("conf.d").c_str(), 0755);
    dir.write("binkd.cfg", "domain fidonet " + path("outb") +
                               " 2\ninclude conf.d/fernwire.cfg\ndomain other /o 3\n");
    dir.write("conf.d/fernwire.cfg", "domain fernwire alias-for fidonet\n");
    const BinkdConfig config = read_binkd_config(path("binkd.cfg"));
    EXPECT_EQ(config.domains,
              (std::vector<BinkdDomain>{base("fidonet", path("outb").c_str(), 2),
                                        alias("fernwire", "fidonet"), base("other", "/o", 3)}));
    ::mkdir(path("outb").c_str(), 0755);
    ASSERT_EQ(::symlink(path("outb").c_str(), path("outb-link").c_str()), 0);
    for (const std::string& outbound : {path("outb"), path("outb") + "/", path("outb-link")}) {
        const BinkdDomain* found = domain_of_outbound(config, outbound);
        ASSERT_NE(found, nullptr) << outbound;
        EXPECT_EQ(found->name, "fidonet");
    }
    EXPECT_EQ(domain_of_outbound(config, path("elsewhere")), nullptr);
    // A configuration named is read whatever it serves.
    const auto named = binkd_config_of(path("binkd.cfg"), path("elsewhere"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->path, path("binkd.cfg"));
}

// binkd's addresses and the queue of a zone, as binkd itself finds them.
struct QueueCase {
    const char* name;
    std::string config;
    int zone;
    const char* base;  // "" where the configuration cannot say
    int base_zone;
    const char* missing;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class BinkdQueues : public ::testing::TestWithParam<QueueCase> {};

TEST_P(BinkdQueues, AreTheBaseOfTheZonesDomainElseTheMatchedDomainsZoneDirectory) {
    const QueueCase& c = GetParam();
    ScratchDir dir;
    dir.write("binkd.cfg", c.config);
    const BinkdConfig config = read_binkd_config((dir / "binkd.cfg").string());
    std::string missing;
    const auto queue = binkd_queue(config, c.zone, missing);
    if (*c.base == '\0') {
        EXPECT_FALSE(queue);
        EXPECT_EQ(missing, c.missing + (" in " + config.path));
        return;
    }
    ASSERT_TRUE(queue) << missing;
    EXPECT_EQ(queue->base, c.base);
    EXPECT_EQ(queue->base_zone, c.base_zone);
}

const std::string five_d =
    "domain fidonet /var/spool/ftn/outb 2\ndomain fernwire /var/spool/ftn/fernwire 77\n"
    "address 2:5047/999@fidonet 77:100/999@fernwire\n";
const std::string debian =
    "domain fidonet /var/spool/ftn/outb 2\ndomain fernwire alias-for fidonet\n"
    "address 2:5047/999@fidonet 77:100/999@fernwire\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BinkdQueues,
    ::testing::Values(
        QueueCase{"FiveDTheZonesOwnDomain", five_d, 77, "/var/spool/ftn/fernwire", 77, ""},
        QueueCase{"FiveDTheFirstDomain", five_d, 2, "/var/spool/ftn/outb", 2, ""},
        QueueCase{"FiveDAnotherZoneInTheMainAddresssDomain", five_d, 1, "/var/spool/ftn/outb", 2,
                  ""},
        QueueCase{"AnAliasOfTheAddressInTheZone", debian, 77, "/var/spool/ftn/outb", 2, ""},
        QueueCase{"AnAddressOfTheZoneInAnotherDomain",
                  five_d + "domain other /o 3\naddress 1:2/3@fernwire\n", 1,
                  "/var/spool/ftn/fernwire", 77, ""},
        QueueCase{"AnAddressWithoutADomainTakesTheFirst",
                  "domain fidonet /outb 2\ndomain zone3 /z3 3\naddress 1:2/3\n", 4, "/outb", 2, ""},
        QueueCase{"NoAddressAndNoDomainOfTheZone", "domain fidonet /outb 2\n", 77, "", 0,
                  "no domain of zone 77 and no address line"},
        QueueCase{"AnAddressInADomainNotDefined",
                  "domain fidonet /outb 2\naddress 77:1/1@nowhere\n", 77, "", 0,
                  "no domain nowhere for the address of zone 77"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BinkdConfigFiles, WhatBinkdItselfRefusesIsRefused) {
    dir.write("twice.cfg", "domain a /a 1\ndomain a /b 2\n");
    EXPECT_EQ(read_error("twice.cfg"), path("twice.cfg") + ": a: domain defined twice");
    dir.write("alias.cfg", "domain b alias-for a\ndomain a /a 1\n");
    EXPECT_EQ(read_error("alias.cfg"),
              path("alias.cfg") + ": b: alias for a, which is not defined before it");
    dir.write("bad.cfg", "domain a /a x\n");
    EXPECT_EQ(read_error("bad.cfg"),
              path("bad.cfg") + ": line 1: domain a: not a zone from 1 to 65535");
    EXPECT_EQ(read_error("missing.cfg"), path("missing.cfg") + ": No such file or directory");
    dir.write("loop.cfg", "include loop.cfg\n");
    EXPECT_EQ(read_error("loop.cfg"), path("loop.cfg") + ": includes nested too deep");
    dir.write("missing-include.cfg", "include nowhere.cfg\n");
    EXPECT_EQ(read_error("missing-include.cfg"),
              path("nowhere.cfg") + ": No such file or directory");
}

TEST_F(BinkdConfigFiles, AFifoOrAHugeFileIsNotRead) {
    ::mkfifo(path("fifo.cfg").c_str(), 0644);
    EXPECT_EQ(read_error("fifo.cfg"), path("fifo.cfg") + ": not a regular file");
    dir.write("huge.cfg", "");
    ASSERT_EQ(::truncate(path("huge.cfg").c_str(), 2 << 20), 0);
    EXPECT_EQ(read_error("huge.cfg"), path("huge.cfg") + ": larger than 1 MiB");
}

TEST_F(BinkdConfigFiles, AnIncludeThatOnlyTheMailerMayReadIsSkipped) {
    dir.write("binkd.cfg", "domain fidonet /outb 2\ninclude binkd.inc\n");
    dir.write("binkd.inc", "node 2:1/1 - secret\n");
    dir.write("closed.cfg", "domain fidonet /outb 2\n");
    ::chmod(path("binkd.inc").c_str(), 0);
    ::chmod(path("closed.cfg").c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // Read as a user that is not the files' owner (nobody, where this runs as root).
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        const bool skipped = read_error("binkd.cfg").empty();
        const bool refused = read_error("closed.cfg") == path("closed.cfg") + ": Permission denied";
        ::_exit((skipped ? 0 : 1) | (refused ? 0 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the mailer's include was not skipped";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a configuration it may not read was not refused";
}

}  // namespace
}  // namespace fernapp
