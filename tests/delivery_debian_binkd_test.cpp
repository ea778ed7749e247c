// The file attach as Debian's binkd runs it: binkd as its own user `ftn`,
// its configuration laid out as Debian's (the zone 2 domain fidonet, and
// fernwire another name of it), and fernapp run by an applicant's account
// in the ftn group. fernapp reads the zone from binkd's configuration,
// queues a copy that binkd may read, and binkd calls the right node.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/unique_fd.hpp"
#include "tests/delivery_peers.hpp"
#include "tests/delivery_run.hpp"
#include "tests/other_user.hpp"
#include "tests/peer_process.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

// The applicant's account: a uid with no entry of its own, in the group
// nogroup and, beside it, in binkd's group.
constexpr uid_t applicant_uid = 64321;
constexpr gid_t nogroup = 65534;

// A socket that listens where binkd would call the node that the misrouted
// file would go to; it only counts whether anybody called.
class Trap {
  public:
    Trap() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(fd_.get(), 4) == 0 &&
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    int port() const { return port_; }
    bool called() const {
        const UniqueFd caller(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        return caller.valid();
    }

  private:
    UniqueFd fd_;
    int port_ = -1;
};

TEST(DebianBinkd, GetsTheCopyQueuedInTheZoneItServesAndCallsTheRightNode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running binkd as ftn and fernapp as an applicant needs root";
    ASSERT_TRUE(fs::exists(binkd_program)) << "binkd is not installed: run scripts/setup.sh --test";
    const passwd* ftn = ::getpwnam("ftn");
    ASSERT_NE(ftn, nullptr) << "Debian's binkd package makes the user ftn";
    const uid_t ftn_uid = ftn->pw_uid;
    const gid_t ftn_gid = ftn->pw_gid;
    ASSERT_EQ(::getpwuid(applicant_uid), nullptr);
    FERNAPP_SKIP_UNLESS_USER_REACHES_BUILD(
        "the applicant (uid " + std::to_string(applicant_uid) + ")", applicant_uid, nogroup);

    ScratchDir root;
    own(root.path(), 0, 0, 0755);
    // binkd's side, as Debian lays it out: /var/spool/ftn and /etc/binkd.
    const fs::path spool = root / "ftn";
    const fs::path outb = spool / "outb";
    const fs::path etc = root / "binkd";
    for (const fs::path& dir : {spool, outb, spool / "inb", etc}) fs::create_directories(dir);
    own(spool / "inb", ftn_uid, ftn_gid, 0755);
    // The sysop lets the ftn group queue mail: the base and the directory
    // beside it (where the other zones' directories go) group-writable, setgid.
    own(spool, ftn_uid, ftn_gid, 02775);
    own(outb, ftn_uid, ftn_gid, 02775);

    // The coordinator's binkd at 77:100/0, and where 2:100/0 would be.
    const int port = free_loopback_port();
    ASSERT_GT(port, 0);
    const fs::path coordinator = root / "coordinator";
    fs::create_directories(coordinator / "inbound");
    fs::create_directories(coordinator / "outbound");
    write_text_file(
        coordinator / "binkd.cfg",
        binkd_config_text(debian_domains(coordinator / "outbound"), "77:100/0@fernwire",
                          coordinator / "inbound", port, coordinator / "binkd.log", ""));
    Daemon coordinator_binkd({binkd_program, "-s", (coordinator / "binkd.cfg").string()},
                             root / "coordinator.out");
    ASSERT_TRUE(wait_until([&] { return listening(port) || !coordinator_binkd.running(); }, 30s));
    ASSERT_TRUE(coordinator_binkd.running()) << read_file(coordinator / "binkd.log");
    const Trap two_100_0;
    ASSERT_GT(two_100_0.port(), 0);

    // The applicant's binkd.cfg: Debian's domains, its nodes, and the include
    // of session passwords that only ftn may read.
    const fs::path config = etc / "binkd.cfg";
    write_text_file(etc / "binkd.inc", "# session passwords\n");
    own(etc / "binkd.inc", ftn_uid, ftn_gid, 0600);
    write_text_file(
        config, binkd_config_text(
                    debian_domains(outb), "2:5047/999@fidonet 77:100/999@fernwire", spool / "inb",
                    free_loopback_port(), spool / "binkd.log",
                    "node 77:100/0@fernwire 127.0.0.1:" + std::to_string(port) +
                        " -\nnode 2:100/0@fidonet 127.0.0.1:" + std::to_string(two_100_0.port()) +
                        " -\ninclude " + (etc / "binkd.inc").string() + "\n"));

    // fernapp, run by the applicant in the ftn group.
    const fs::path form = root / "bbs";
    fs::create_directories(form);
    own(form, applicant_uid, nogroup, 0755);
    const StreamRun run = run_form_delivering(
        form, {{"FERNAPP_OUTBOUND", outb.string()}, {"FERNAPP_BINKD_CONFIG", config.string()}},
        [&] { become(applicant_uid, nogroup, ftn_gid); });
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(
        run.last_screen().find("\nMorris.app queued for 77:100/0 in " + outb.string() + ".04d.\n"),
        std::string::npos)
        << run.last_screen();
    const fs::path written = form / "Morris.app";
    const std::string application = read_file(written);
    const fs::path flow_file = outb.string() + ".04d/00640000.flo";
    const fs::path copy = outb / "fernapp" / "Morris.app";
    EXPECT_EQ(read_file(flow_file), "^" + copy.string() + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, ftn_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(flow_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, ftn_gid);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    // binkd as ftn sends what is queued and ends.
    const pid_t applicant_binkd =
        spawn({binkd_program, "-p", config.string()}, root / "applicant.out",
              [&] { become(ftn_uid, ftn_gid, ftn_gid); });
    const auto ended = wait_for_exit(applicant_binkd, 60s);
    if (!ended) {
        ::kill(applicant_binkd, SIGKILL);
        ::waitpid(applicant_binkd, nullptr, 0);
    }
    EXPECT_TRUE(wait_until(
        [&] { return read_file(coordinator / "inbound" / "Morris.app") == application; }, 30s))
        << read_file(spool / "binkd.log") << read_file(coordinator / "binkd.log");
    EXPECT_FALSE(fs::exists(flow_file)) << read_file(spool / "binkd.log");
    EXPECT_FALSE(fs::exists(copy)) << read_file(spool / "binkd.log");
    EXPECT_FALSE(two_100_0.called()) << read_file(spool / "binkd.log");
    // The applicant's own file: as written, the applicant's alone.
    EXPECT_EQ(read_file(written), application);
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, applicant_uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace fernapp
