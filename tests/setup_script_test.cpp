// scripts/setup.sh on a machine that has nothing installed: which Debian
// packages each front end's set-up asks apt-get for, and whether it fetches
// the page's npm modules. dpkg-query, apt-get, id and npm are stand-ins that
// record what they are asked; the script runs from a copy of scripts/ beside
// a web/ holding only the lockfile, as in a fresh clone, with a scratch tree
// standing for / (FERNAPP_SETUP_ROOT) where it refuses starts and switches
// off what the packages enabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using fernapp::test::read_file;
using fernapp::test::run_shell;
using fernapp::test::ScratchDir;
using fernapp::test::ShellResult;

struct SetupCase {
    const char* name;
    const char* options;
    std::vector<std::string> asked;    // packages among those apt-get installs
    std::vector<std::string> unasked;  // packages it must not install
    const char* npm;                   // the npm command it runs in web/, if any
};

void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// What the web needs, which the terminal program does not.
const std::vector<std::string> web_packages = {"nodejs", "npm", "fonts-dejavu-core",
                                               "libboost-dev"};

const char* const npm_runtime = "npm ci --omit=dev --no-audit --no-fund --loglevel=error in web";

// The set-up's scripts in tree/scripts/ of `dir`, beside tree/web/ with only the lockfile.
void copy_scripts(const ScratchDir& dir) {
    for (const char* sub : {"bin", "tree/scripts", "tree/web", "root"})
        fs::create_directories(dir / sub);
    for (const char* script : {"setup.sh", "install-packages.sh"})
        fs::copy_file(fs::path(FERNAPP_SOURCE_DIR) / "scripts" / script,
                      dir / "tree/scripts" / script);
    fs::copy_file(fs::path(FERNAPP_SOURCE_DIR) / "web/package-lock.json",
                  dir / "tree/web/package-lock.json");
}

// Stand-ins in bin/ of `dir` for a machine that has nothing installed, with
// `apt_get` as apt-get's body.
void stand_ins(ScratchDir& dir, const std::string& apt_get) {
    const std::string log = (dir / "log").string();
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"dpkg-query", "exit 1"},
        {"id", "echo 0"},
        {"apt-get", apt_get},
        {"npm", "echo \"npm $* in $(basename \"$PWD\")\" >>'" + log + "'"},
        {"locale", "echo de_DE.iso88591"},
    };
    for (const auto& [name, body] : programs) {
        dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }
}

ShellResult run_setup(const ScratchDir& dir, const std::string& options) {
    return run_shell("PATH=" + (dir / "bin").string() + ":/usr/bin:/usr/sbin:/bin:/sbin " +
                     "FERNAPP_SETUP_ROOT=" + (dir / "root").string() + " sh " +
                     (dir / "tree/scripts/setup.sh").string() + " " + options);
}

class SetupScript : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupScript, AsksForWhatItsFrontEndNeeds) {
    const SetupCase& c = GetParam();
    ScratchDir dir;
    copy_scripts(dir);
    const std::string log = (dir / "log").string();
    stand_ins(dir, "echo \"apt-get $*\" >>'" + log + "'");
    const ShellResult r = run_setup(dir, c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::set<std::string> installed;
    std::string npm;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("npm ", 0) == 0) npm.append(line);
        if (line.rfind("apt-get ", 0) != 0) continue;
        // Each apt-get waits for a lock that another apt holds.
        EXPECT_NE(line.find(" -o DPkg::Lock::Timeout="), std::string::npos) << line;
        std::istringstream words(line.substr(8));
        std::vector<std::string> all;
        for (std::string word; words >> word;) all.push_back(word);
        const auto verb = std::find(all.begin(), all.end(), "install");
        if (verb == all.end()) continue;
        for (auto word = verb + 1; word != all.end(); ++word)
            if ((*word)[0] != '-') installed.insert(*word);
    }
    for (const std::string& p : c.asked) EXPECT_EQ(installed.count(p), 1u) << p;
    for (const std::string& p : c.unasked) EXPECT_EQ(installed.count(p), 0u) << p;
    EXPECT_EQ(installed.count("websocketd"), 0u) << "the server is our own";
    EXPECT_EQ(npm, c.npm) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, SetupScript,
    ::testing::Values(
        // `make run` and `make install`'s build: nothing from the web.
        SetupCase{
            "TerminalProgram", "", {"make", "cmake", "g++", "libncurses-dev"}, web_packages, ""},
        // `make serve`: its server and page too, the page's runtime modules
        // alone. (npm is not asked for: the stand-in npm is there.)
        SetupCase{"Web",
                  "--web",
                  {"make", "nodejs", "fonts-dejavu-core", "libboost-dev"},
                  {},
                  npm_runtime},
        // The tests: the page's modules and the tests' own.
        SetupCase{"Tests",
                  "--test",
                  {"nodejs", "libboost-dev", "libgtest-dev", "systemd", "debhelper"},
                  {},
                  "npm ci --no-audit --no-fund --loglevel=error in web"},
        // The package: debhelper to build it, the page's runtime modules alone.
        SetupCase{"Package",
                  "--package",
                  {"nodejs", "fonts-dejavu-core", "dpkg-dev", "debhelper"},
                  {"libgtest-dev", "chromium"},
                  npm_runtime}),
    [](const auto& info) { return std::string(info.param.name); });

// The packages' daemons neither start nor stay enabled: while apt-get
// installs, policy-rc.d refuses; afterwards the units the install enabled
// are disabled and masked and the inetd entries it added are commented out,
// while what was there before stays as it was.
TEST(SetupScriptServices, InstallsWithoutStartingOrEnablingAService) {
    ScratchDir dir;
    copy_scripts(dir);
    const fs::path root = dir / "root";
    const fs::path units = root / "etc/systemd/system";
    fs::create_directories(units / "multi-user.target.wants");
    fs::create_directories(root / "usr/sbin");
    fs::create_symlink("/lib/systemd/system/ssh.service",
                       units / "multi-user.target.wants/ssh.service");
    dir.write("root/usr/sbin/policy-rc.d", "#!/bin/sh\n# the machine's own\nexit 0\n");
    fs::permissions(root / "usr/sbin/policy-rc.d", fs::perms::owner_all);
    const std::string echo_entry = "echo\tstream\ttcp\tnowait\troot\tinternal";
    dir.write("root/etc/inetd.conf", "# a comment\n" + echo_entry + "\n");
    // apt-get asks policy-rc.d as invoke-rc.d would, then enables as
    // deb-systemd-helper does and adds an inetd entry as update-inetd does.
    const std::string r = root.string();
    const std::string install =
        "case \"$*\" in *install*) ;; *) exit 0 ;; esac\n"
        "'" +
        r + "/usr/sbin/policy-rc.d' nginx.service start; echo \"policy $?\" >>'" +
        (dir / "log").string() +
        "'\n"
        "cd '" +
        r +
        "/etc/systemd/system' || exit 1\n"
        "mkdir -p multi-user.target.wants sockets.target.wants\n"
        "ln -s /lib/systemd/system/nginx.service multi-user.target.wants/nginx.service\n"
        "ln -s /lib/systemd/system/avahi-daemon.socket sockets.target.wants/avahi-daemon.socket\n"
        "ln -s /lib/systemd/system/avahi-daemon.service dbus-org.freedesktop.Avahi.service\n"
        "printf 'binkp\\tstream\\ttcp\\tnowait\\tftn\\t/usr/sbin/tcpd\\t/usr/sbin/binkd -i\\n' "
        ">>'" +
        r + "/etc/inetd.conf'\n";
    stand_ins(dir, install);
    const ShellResult result = run_setup(dir, "--test");
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    EXPECT_EQ(read_file(dir / "log").find("policy 101"), 0u) << read_file(dir / "log");
    EXPECT_EQ(read_file(root / "usr/sbin/policy-rc.d"), "#!/bin/sh\n# the machine's own\nexit 0\n");
    EXPECT_FALSE(fs::exists(root / "usr/sbin/policy-rc.d.fernapp-saved"));
    // Disabled: the links the install made are gone; the one before stays.
    EXPECT_FALSE(fs::is_symlink(units / "multi-user.target.wants/nginx.service"));
    EXPECT_FALSE(fs::is_symlink(units / "sockets.target.wants/avahi-daemon.socket"));
    EXPECT_FALSE(fs::is_symlink(units / "dbus-org.freedesktop.Avahi.service"));
    EXPECT_EQ(fs::read_symlink(units / "multi-user.target.wants/ssh.service"),
              "/lib/systemd/system/ssh.service");
    // Masked: what the install enabled, and nothing else.
    for (const char* unit : {"nginx.service", "avahi-daemon.socket", "avahi-daemon.service"}) {
        ASSERT_TRUE(fs::is_symlink(units / unit)) << unit;
        EXPECT_EQ(fs::read_symlink(units / unit), "/dev/null") << unit;
    }
    EXPECT_FALSE(fs::exists(units / "ssh.service"));
    // The new inetd entry is off, the machine's own stays on.
    const std::string inetd = read_file(root / "etc/inetd.conf");
    EXPECT_NE(inetd.find("\n" + echo_entry + "\n"), std::string::npos) << inetd;
    EXPECT_NE(inetd.find("#binkp"), std::string::npos) << inetd;
    EXPECT_EQ(inetd.find("\nbinkp"), std::string::npos) << inetd;
}

}  // namespace
}  // namespace fernapp
