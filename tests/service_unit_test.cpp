// fernapp-web's systemd unit as `make install` puts it down, staged under
// DESTDIR: where it lands for each prefix, and what systemd-analyze makes of
// it. `systemd-analyze verify` wants the unit's program and the manual pages
// it names to exist, so it checks a copy whose ExecStart points into the
// staged tree, with MANPATH there too: the staged files are then the ones
// the unit finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using fernapp::test::read_file;
using fernapp::test::run_shell;
using fernapp::test::ScratchDir;
using fernapp::test::ShellResult;

std::string quoted(const fs::path& path) {
    return std::string("'").append(path.string()).append("'");
}

// The install rules of this build, run for `prefix` under `stage`.
void install_staged(const fs::path& stage, const std::string& prefix) {
    const ShellResult install =
        run_shell("DESTDIR=" + quoted(stage) + " " + quoted(FERNAPP_CMAKE_COMMAND) + " --install " +
                  quoted(FERNAPP_BUILD_DIR) + " --prefix " + prefix);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
}

// The value of the unit's first `key=` line.
std::string setting(const std::string& unit, const std::string& key) {
    std::smatch m;
    return std::regex_search(unit, m, std::regex("(^|\n)" + key + "=([^\n]*)")) ? m[2].str() : "";
}

struct UnitPlace {
    const char* name;
    const char* prefix;
    const char* unit;  // under DESTDIR
    const char* program;
};

void PrintTo(const UnitPlace& c, std::ostream* os) {
    *os << c.name;
}

class ServiceUnitPlace : public ::testing::TestWithParam<UnitPlace> {};

TEST_P(ServiceUnitPlace, LandsWhereSystemdLooksAndStartsTheInstalledServer) {
    const UnitPlace& c = GetParam();
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(install_staged(dir / "stage", c.prefix));
    const fs::path unit = dir / "stage" / c.unit;
    ASSERT_TRUE(fs::exists(unit)) << unit;
    const std::string text = read_file(unit);
    EXPECT_EQ(setting(text, "ExecStart").rfind(std::string(c.program) + " --spool ", 0), 0u)
        << setting(text, "ExecStart");
    EXPECT_TRUE(fs::exists(dir / "stage" / fs::path(c.program).relative_path()));
    // The same unit among the examples of the documentation.
    EXPECT_EQ(read_file(dir / "stage" / fs::path(c.prefix).relative_path() /
                        "share/doc/fernapp/examples/fernapp-web.service"),
              text);
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, ServiceUnitPlace,
    ::testing::Values(
        // Debian 12's systemd directory, as the package installs it.
        UnitPlace{"Usr", "/usr", "lib/systemd/system/fernapp-web.service", "/usr/bin/fernapp-web"},
        UnitPlace{"UsrLocal", "/usr/local", "usr/local/lib/systemd/system/fernapp-web.service",
                  "/usr/local/bin/fernapp-web"},
        UnitPlace{"Opt", "/opt/fern", "opt/fern/lib/systemd/system/fernapp-web.service",
                  "/opt/fern/bin/fernapp-web"}),
    [](const auto& info) { return std::string(info.param.name); });

class ServiceUnit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fernapp::test::have_program("systemd-analyze"))
            GTEST_SKIP() << "systemd-analyze is not installed: run scripts/setup.sh --test";
        ASSERT_NO_FATAL_FAILURE(install_staged(stage, "/opt/fern"));
        installed = read_file(stage / "opt/fern/lib/systemd/system/fernapp-web.service");
        ASSERT_FALSE(installed.empty());
        fs::create_directories(dir / "check");
    }

    // systemd-analyze verify on a copy of `unit` whose program is the staged one.
    ShellResult verify(const std::string& unit) {
        const std::string staged =
            std::regex_replace(unit, std::regex("\nExecStart=/opt/fern/"),
                               "\nExecStart=" + (stage / "opt/fern/").string());
        dir.write("check/fernapp-web.service", staged);
        return run_shell("MANPATH=" + quoted(stage / "opt/fern/share/man") +
                         " systemd-analyze verify " + quoted(dir / "check/fernapp-web.service"));
    }

    ScratchDir dir;
    fs::path stage = dir / "stage";
    std::string installed;
};

TEST_F(ServiceUnit, VerifiesWithTheInstalledServerAndManualPages) {
    const ShellResult v = verify(installed);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.err, "") << "systemd-analyze has something to say about the unit";
}

// The check above would see a fault: a unit whose program is not there.
TEST_F(ServiceUnit, VerifyFindsAProgramThatIsNotInstalled) {
    const ShellResult v = verify(
        std::regex_replace(installed, std::regex("bin/fernapp-web "), "bin/no-such-server "));
    EXPECT_NE(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.err.find("no-such-server"), std::string::npos) << v.err;
}

TEST_F(ServiceUnit, SecurityRatingIsOk) {
    dir.write("check/fernapp-web.service", installed);
    // --threshold=20: a non-zero exit status above an exposure of 2.0.
    const ShellResult rating =
        run_shell("systemd-analyze security --offline=yes --threshold=20 --no-pager " +
                  quoted(dir / "check/fernapp-web.service"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rating.out, m,
                                  std::regex("Overall exposure level for fernapp-web.service: "
                                             "([0-9]+[.][0-9]) ([A-Z]+)")))
        << rating.out << rating.err;
    EXPECT_LE(std::stod(m[1].str()), 2.0) << rating.out;
    EXPECT_EQ(m[2].str(), "OK") << rating.out;
    EXPECT_EQ(rating.status, 0) << rating.out << rating.err;
}

}  // namespace
}  // namespace fernapp
