// Installing the program: the install rules and the uninstall script of this
// build, staged under DESTDIR as `make install` and `make uninstall` run them,
// and the Debian package that `make package` builds, unpacked and run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string source_dir = FERNAPP_SOURCE_DIR;

using Command = test::ShellResult;
using test::run_shell;

// The installed files: `files`, and the README's pictures under `docdir`.
std::set<std::string> with_screens(const std::string& docdir, std::set<std::string> files) {
    for (const auto& e : fs::directory_iterator(source_dir + "/docs/screens"))
        if (e.path().extension() == ".svg" || e.path().extension() == ".png")
            files.insert(docdir + "docs/screens/" + e.path().filename().string());
    return files;
}

// `text` with every run of white space one space.
std::string words(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The hosted mode's starter beside the program and its page under the data
// directory, added to `files`.
std::set<std::string> with_web(const std::string& prefix, std::set<std::string> files) {
    files.insert(prefix + "bin/fernapp-web");
    files.insert(prefix + "share/man/man1/fernapp-web.1.gz");
    for (const char* name : {"index.html", "fernapp-page.js", "fernapp-page-parts.js",
                             "fernapp-page-screen.js", "fernapp-page-view.js", "fernapp-page.css",
                             "favicon.svg", "xterm.module.js", "xterm.css", "DejaVuSansMono.ttf"})
        files.insert(prefix + "share/fernapp/web/" + name);
    return files;
}

// The coordinator's and the delivery examples (binkd, sendmail, the
// take-in's timer) in the documentation's `docdir`, which come with the
// terminal program, added to `files`.
std::set<std::string> with_examples(const std::string& docdir, std::set<std::string> files) {
    for (const char* name : {"binkd.conf", "sendmail.conf", "fernapp-take-in.service",
                             "fernapp-take-in.timer"})
        files.insert(docdir + "examples/" + name);
    return files;
}

// The service unit in systemd's directory `unit_dir`, its user in the
// sysusers.d directory under `libdir`, and the examples in the
// documentation's `docdir`, added to `files`.
std::set<std::string> with_service(const std::string& unit_dir, const std::string& libdir,
                                   const std::string& docdir, std::set<std::string> files) {
    files.insert(unit_dir + "fernapp-web.service");
    files.insert(libdir + "sysusers.d/fernapp-web.conf");
    for (const char* name : {"fernapp-web.service", "nginx-fernapp-web.conf", "notify-take-in"})
        files.insert(docdir + "examples/" + name);
    return with_examples(docdir, std::move(files));
}

// What `make install` puts under `prefix` (relative, ending in "/") for the
// terminal program alone.
std::set<std::string> terminal_files(const std::string& prefix) {
    const std::string docdir = prefix + "share/doc/fernapp/";
    return with_examples(
        docdir,
        with_screens(docdir, {prefix + "bin/fernapp", docdir + "README.md.gz", docdir + "copyright",
                              docdir + "changelog.gz", prefix + "share/man/man1/fernapp.1.gz"}));
}

bool have(const std::string& program) {
    return test::have_program(program);
}

std::string quoted(const fs::path& path) {
    return std::string("'").append(path.string()).append("'");
}

using fernapp::test::read_file;

// The regular files under `root`, relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A gzip file's text; the empty text when it is no gzip file.
std::string gunzipped(const fs::path& path) {
    const Command c = run_shell("gzip -dc " + quoted(path));
    EXPECT_EQ(c.status, 0) << c.err;
    return c.out;
}

// The names of a program's sections, one a line.
std::string sections_of(const fs::path& program) {
    const Command c = run_shell("readelf -SW " + quoted(program));
    EXPECT_EQ(c.status, 0) << c.err;
    return c.out;
}

// Stripped of its symbols and of the compiler's notes, as Debian's tools strip.
void expect_stripped(const fs::path& program) {
    const std::string sections = sections_of(program);
    EXPECT_EQ(sections.find(" .symtab "), std::string::npos) << sections;
    EXPECT_EQ(sections.find(" .comment "), std::string::npos) << sections;
    EXPECT_EQ(sections.find(" .debug_info "), std::string::npos) << sections;
}

// The installed program in stream mode, started in an empty directory: the
// board name prune leads to the pruner, whose file-name question then meets
// the end of the input.
void expect_pruner_at_end_of_input(const fs::path& program) {
    ScratchDir work;
    const Command c = run_shell("cd " + quoted(work.path()) +
                                " && printf 'prune\\n' | LC_ALL=C.UTF-8 " + quoted(program));
    EXPECT_EQ(c.status, 255) << c.out << c.err;
    EXPECT_NE(c.out.find("                   Fernwire application pruner\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("Input past end of file"), std::string::npos) << c.out;
}

TEST(Install, PutsTheFilesUnderPrefixAndDestdirAndUninstallTakesThemAway) {
    ScratchDir dir;
    const fs::path stage = dir / "stage";
    const fs::path prefix = stage / "opt/fern";
    const std::string env = "DESTDIR=" + quoted(stage) + " ";

    // As `make install` runs it.
    const Command install = run_shell(env + quoted(FERNAPP_CMAKE_COMMAND) + " --install " +
                                      quoted(FERNAPP_BUILD_DIR) + " --prefix /opt/fern --strip");
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(files_under(stage), with_service("opt/fern/lib/systemd/system/", "opt/fern/lib/",
                                               "opt/fern/share/doc/fernapp/",
                                               with_web("opt/fern/", terminal_files("opt/fern/"))));
    EXPECT_EQ(mode_of(prefix / "bin/fernapp"), 0755u);
    EXPECT_EQ(mode_of(prefix / "bin/fernapp-web"), 0755u);
    EXPECT_EQ(mode_of(prefix / "share/doc/fernapp/examples/notify-take-in"), 0755u);
    EXPECT_EQ(read_file(prefix / "share/fernapp/web/index.html"),
              read_file(source_dir + "/web/index.html"));
    {
        // The installed starter finds the installed program and page: it
        // refuses a spool inside the page's directory, which it must know.
        const Command refused = run_shell(quoted(prefix / "bin/fernapp-web") + " --spool " +
                                          quoted(prefix / "share/fernapp/web"));
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("must not lie in the page's directory"), std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(mode_of(prefix / "share/man/man1/fernapp.1.gz"), 0644u);
    EXPECT_EQ(gunzipped(prefix / "share/man/man1/fernapp.1.gz"),
              read_file(source_dir + "/docs/fernapp.1"));
    EXPECT_EQ(gunzipped(prefix / "share/doc/fernapp/README.md.gz"),
              read_file(source_dir + "/README.md"));
    expect_stripped(prefix / "bin/fernapp");
    expect_stripped(prefix / "bin/fernapp-web");
    expect_pruner_at_end_of_input(prefix / "bin/fernapp");

    // Another program's manual page in the same directory stays.
    dir.write("stage/opt/fern/share/man/man1/other.1", ".TH OTHER 1\n");
    const std::string uninstall = env + quoted(FERNAPP_CMAKE_COMMAND) +
                                  " -DCMAKE_INSTALL_PREFIX=/opt/fern -P " +
                                  quoted(fs::path(FERNAPP_BUILD_DIR) / "cmake_uninstall.cmake");
    const Command first = run_shell(uninstall);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(files_under(stage), (std::set<std::string>{"opt/fern/share/man/man1/other.1"}));
    EXPECT_FALSE(fs::exists(prefix / "share/doc/fernapp"));
    EXPECT_FALSE(fs::exists(prefix / "lib/systemd/system/fernapp-web.service"));

    // Nothing left to remove is no failure.
    const Command again = run_shell(uninstall);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(files_under(stage), (std::set<std::string>{"opt/fern/share/man/man1/other.1"}));
}

// The one line `make install` says when it leaves the web part out, from
// what it printed; the empty text when it said nothing of the kind.
std::string left_out_line(const std::string& said) {
    std::istringstream lines(said);
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (line.find("web part") != std::string::npos) found.append(line).append("\n");
    return found;
}

// A fresh clone, no set-up run: `make install` builds and installs the
// terminal program alone, since fernapp-web's page lacks xterm.js, and says
// so in one line naming the command that fetches it; it never installs the
// server without its page. With the modules in place (copied here, as
// `npm ci` would put them), the same `make install` installs the server and
// its page. -DFERNAPP_WEB=OFF leaves the web part out again.
TEST(Install, OnAFreshCloneWithoutThePageInstallsTheTerminalProgramAlone) {
    const fs::path xterm = fs::path(source_dir) / "web/node_modules/@xterm/xterm";
    if (!fs::exists(xterm / "lib/xterm.mjs")) GTEST_SKIP() << "no xterm.js in web/: make setup-web";
    ScratchDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree);
    const Command copy = run_shell("tar -C " + quoted(fs::path(source_dir)) +
                                   " --exclude='./build*' --exclude=./.git"
                                   " --exclude=./web/node_modules -cf - . | tar -C " +
                                   quoted(tree) + " -xf -");
    ASSERT_EQ(copy.status, 0) << copy.err;
    auto install = [&](const std::string& stage) {
        return run_shell("cd " + quoted(tree) + " && make install DESTDIR=" + quoted(dir / stage) +
                         " PREFIX=/usr/local");
    };

    const Command alone = install("alone");
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    EXPECT_EQ(files_under(dir / "alone"), terminal_files("usr/local/"));
    const std::string said = left_out_line(alone.out + alone.err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("xterm.mjs"), std::string::npos) << said;
    EXPECT_NE(said.find("`make setup-web`"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(tree / "build/fernapp-web")) << "no server is built without its page";

    fs::create_directories(tree / "web/node_modules/@xterm");
    fs::copy(xterm, tree / "web/node_modules/@xterm/xterm", fs::copy_options::recursive);
    const Command whole = install("whole");
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    EXPECT_EQ(left_out_line(whole.out + whole.err), "");
    const std::set<std::string> files = files_under(dir / "whole");
    for (const char* file : {"usr/local/bin/fernapp", "usr/local/bin/fernapp-web",
                             "usr/local/share/fernapp/web/xterm.module.js",
                             "usr/local/lib/systemd/system/fernapp-web.service",
                             "usr/local/lib/sysusers.d/fernapp-web.conf"})
        EXPECT_EQ(files.count(file), 1u) << file;

    const Command off = run_shell("cd " + quoted(tree) + " && cmake -DFERNAPP_WEB=OFF build");
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    const Command without = install("without");
    ASSERT_EQ(without.status, 0) << without.out << without.err;
    EXPECT_EQ(files_under(dir / "without"), terminal_files("usr/local/"));
    EXPECT_NE(left_out_line(without.out + without.err).find("FERNAPP_WEB=OFF"), std::string::npos)
        << without.out << without.err;
}

// The lines of `text` from the first that starts with `from` on.
std::string from_line(const std::string& text, const std::string& from) {
    const auto at = text.find("\n" + from);
    return at == std::string::npos ? "" : text.substr(at + 1);
}

// The licence text of a DEP-5 paragraph: its continuation lines unindented,
// "." standing for an empty line.
std::string dep5_text(const std::string& paragraph) {
    std::string out;
    std::istringstream in(paragraph);
    std::string line;
    std::getline(in, line);  // the License: line
    while (std::getline(in, line) && !line.empty() && line[0] == ' ')
        out.append(line == " ." ? "" : line.substr(1)).append("\n");
    return out;
}

// The README's nginx front: its first nginx block.
std::string readme_nginx_block() {
    const std::string readme = read_file(source_dir + "/README.md");
    const auto start = readme.find("\n```nginx\n");
    if (start == std::string::npos) return "";
    const auto body = start + 10;
    return readme.substr(body, readme.find("\n```", body) + 1 - body);
}

// The examples of the unpacked package under `root`, each read by the program
// it is written for where that is installed.
void expect_examples(const fs::path& root, const fs::path& examples) {
    EXPECT_EQ(read_file(examples / "fernapp-web.service"),
              read_file(root / "lib/systemd/system/fernapp-web.service"));
    const std::string nginx = read_file(examples / "nginx-fernapp-web.conf");
    ASSERT_FALSE(readme_nginx_block().empty());
    EXPECT_NE(nginx.find(readme_nginx_block()), std::string::npos) << nginx;

    ScratchDir dir;
    {
        // The --notify example hands each landed file to the take-in
        // directory, a name already there kept.
        fs::create_directories(dir / "take-in");
        dir.write("Morris.app", "first\r\n");
        const std::string notify = "FERNAPP_TAKE_IN=" + quoted(dir / "take-in") + " " +
                                   quoted(examples / "notify-take-in") + " " +
                                   quoted(dir / "Morris.app");
        const Command first = run_shell(notify);
        EXPECT_EQ(first.status, 0) << first.out << first.err;
        dir.write("Morris.app", "second\r\n");
        const Command second = run_shell(notify);
        EXPECT_EQ(second.status, 0) << second.out << second.err;
        EXPECT_EQ(files_under(dir / "take-in"),
                  (std::set<std::string>{"Morris.app", "Morris~1.app"}));
        EXPECT_EQ(read_file(dir / "take-in/Morris.app"), "first\r\n");
        EXPECT_EQ(read_file(dir / "take-in/Morris~1.app"), "second\r\n");
        EXPECT_EQ(mode_of(dir / "take-in/Morris~1.app"), 0640u);
        const Command none = run_shell(notify + "-missing");
        EXPECT_NE(none.status, 0);
        EXPECT_EQ(files_under(dir / "take-in").size(), 2u) << "nothing half-written is left";
    }
    if (have("binkd") && fs::exists("/etc/binkd/binkd.cfg")) {
        // Added to Debian's stock configuration, its directories moved into
        // a scratch directory, binkd takes it: Fernwire is another name of
        // the stock fidonet domain, the coordinator's node known by its host.
        const std::string ftn = (dir / "ftn").string();
        for (const char* sub : {"/outb", "/inb/unsecure"}) fs::create_directories(ftn + sub);
        const std::string stock = std::regex_replace(
            std::regex_replace(read_file("/etc/binkd/binkd.cfg"), std::regex("/var/spool/ftn"), ftn),
            std::regex("/var/log/binkd"), dir.path().string());
        dir.write("binkd.conf", stock + "\n" +
                                    std::regex_replace(read_file(examples / "binkd.conf"),
                                                       std::regex("/var/spool/ftn"), ftn));
        const Command binkd = run_shell("binkd -d " + quoted(dir / "binkd.conf"));
        EXPECT_EQ(binkd.status, 0) << binkd.out << binkd.err;
        EXPECT_TRUE(std::regex_search(binkd.out, std::regex("fernwire +alias-for +fidonet")))
            << binkd.out;
        EXPECT_TRUE(std::regex_search(binkd.out, std::regex("77:100/0@fidonet +rc\\.fernwire\\.net")))
            << binkd.out;
    }
    if (have("msmtp")) {
        // msmtp reads it, the password from the service's credential.
        fs::create_directories(dir / "credentials");
        dir.write("credentials/smtp-password", "secret\n");
        dir.write("msmtprc", read_file(examples / "sendmail.conf"));
        fs::permissions(dir / "msmtprc", fs::perms::owner_read | fs::perms::owner_write);
        const Command msmtp =
            run_shell("CREDENTIALS_DIRECTORY=" + quoted(dir / "credentials") +
                      " msmtp --file=" + quoted(dir / "msmtprc") + " --pretend </dev/null");
        EXPECT_EQ(msmtp.status, 0) << msmtp.out << msmtp.err;
        EXPECT_NE(msmtp.out.find("host = mail.fernwire.net"), std::string::npos) << msmtp.out;
        EXPECT_NE(msmtp.out.find("password = *"), std::string::npos) << msmtp.out << msmtp.err;
    }
}

// The one .deb `make package` (scripts/package.sh) builds in `build`, moved
// to `out`.
fs::path built_package(const fs::path& build, const fs::path& out) {
    const Command built = run_shell("sh " + quoted(fs::path(source_dir) / "scripts/package.sh") +
                                    " " + quoted(build) + " " + quoted(out));
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    std::vector<fs::path> debs;
    if (fs::exists(out))
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".deb") debs.push_back(e.path());
    EXPECT_EQ(debs.size(), 1u) << built.out << built.err;
    return debs.size() == 1 ? debs[0] : fs::path();
}

// A maintainer script of the package `deb`; the empty text when it has none.
std::string maintainer_script(const fs::path& deb, const std::string& name) {
    return run_shell("dpkg-deb --ctrl-tarfile " + quoted(deb) + " | tar -xOf - ./" + name +
                     " 2>/dev/null")
        .out;
}

// The maintainer scripts run as dpkg runs them for a root that is not the
// machine's (DPKG_ROOT), on the unpacked package: install, `systemctl
// enable`, upgrade, remove, purge. systemctl and deb-systemd-invoke are
// stand-ins that only log, so nothing of this machine is touched;
// deb-systemd-helper and systemd-sysusers work on the fake root.
void expect_maintainer_scripts(const fs::path& deb, const ScratchDir& dir) {
    for (const std::string tool : {"deb-systemd-helper", "systemd-sysusers", "systemctl"})
        if (!have(tool)) {
            ADD_FAILURE() << tool << " is not installed";
            return;
        }
    const fs::path root = dir / "fake-root";
    const fs::path control = dir / "control";
    const fs::path stubs = dir / "stubs";
    fs::create_directories(root / "etc");
    fs::create_directories(stubs);
    ASSERT_EQ(run_shell("dpkg-deb -x " + quoted(deb) + " " + quoted(root) + " && dpkg-deb -e " +
                        quoted(deb) + " " + quoted(control))
                  .status,
              0);
    for (const char* stub : {"systemctl", "deb-systemd-invoke"}) {
        std::ofstream(stubs / stub)
            << "#!/bin/sh\necho \"" << stub << " $*\" >>" << quoted(dir / "invoked") << "\n";
        fs::permissions(stubs / stub, fs::perms::owner_all);
    }
    auto script = [&](const std::string& name, const std::string& arguments) {
        const Command c = run_shell("DPKG_ROOT=" + quoted(root) +
                                    " DPKG_MAINTSCRIPT_PACKAGE=fernapp PATH=" + quoted(stubs) +
                                    ":\"$PATH\" sh -e " + quoted(control / name) + " " + arguments);
        EXPECT_EQ(c.status, 0) << name << " " << arguments << ": " << c.out << c.err;
    };
    const fs::path link = root / "etc/systemd/system/multi-user.target.wants/fernapp-web.service";

    script("postinst", "configure");
    EXPECT_TRUE(std::regex_search(read_file(root / "etc/passwd"),
                                  std::regex("(^|\n)fernapp-web:x:[0-9]+:[0-9]+:")))
        << read_file(root / "etc/passwd");
    EXPECT_TRUE(
        std::regex_search(read_file(root / "etc/group"), std::regex("(^|\n)fernapp-web:x:[0-9]+:")))
        << read_file(root / "etc/group");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "installed, not enabled";

    const Command enable =
        run_shell("systemctl --root=" + quoted(root) + " enable fernapp-web.service");
    ASSERT_EQ(enable.status, 0) << enable.out << enable.err;
    ASSERT_TRUE(fs::is_symlink(link));
    script("postinst", "configure 1.1.0");
    EXPECT_TRUE(fs::is_symlink(link)) << "an upgrade keeps it enabled";
    script("prerm", "remove");
    script("postrm", "remove");
    EXPECT_TRUE(fs::is_symlink(link)) << "a removal keeps the state until the purge";
    // The spool as the unit leaves it, one application still in it: the
    // purge keeps it; emptied, the next purge removes it.
    fs::create_directories(root / "var/lib/fernapp-web");
    std::ofstream(root / "var/lib/fernapp-web/Morris.app") << "application\r\n";
    script("postrm", "purge");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "a purge leaves no link";
    EXPECT_TRUE(fs::exists(root / "var/lib/fernapp-web/Morris.app"));
    fs::remove(root / "var/lib/fernapp-web/Morris.app");
    script("postrm", "purge");
    EXPECT_FALSE(fs::exists(root / "var/lib/fernapp-web"));
    const Command dangling = run_shell("find -L " + quoted(root / "etc") + " -type l");
    EXPECT_EQ(dangling.out, "");
}

// The package as `make package` builds it, taken apart: one test, since
// building it is the slow part. It is built twice, from the same tree in
// two directories, minutes apart: the two are the same bytes.
TEST(Package, DebIsBuiltAsDistributionsBuildItAndLintianFindsNothing) {
    for (const std::string tool :
         {"dpkg-deb", "dpkg-buildflags", "dpkg-buildpackage", "dh", "lintian", "readelf"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed: make setup-package";
    ScratchDir dir;
    const fs::path deb = built_package(dir / "build", dir / "out");
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(deb.filename().string().rfind("fernapp_1.1.0_", 0), 0u) << deb;
    {
        const fs::path again = built_package(dir / "again", dir / "again-out");
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again.filename(), deb.filename());
        EXPECT_TRUE(read_file(again) == read_file(deb))
            << "two builds differ: diffoscope " << deb << " " << again;
    }

    auto field = [&](const std::string& name) {
        const Command c = run_shell("dpkg-deb -f " + quoted(deb) + " " + name);
        EXPECT_EQ(c.status, 0) << c.err;
        return c.out;
    };
    EXPECT_EQ(field("Package"), "fernapp\n");
    EXPECT_EQ(field("Version"), "1.1.0\n");
    EXPECT_EQ(field("Maintainer"), "Fernwire coordinators <coordinator@fernwire.net>\n");
    EXPECT_EQ(field("Section"), "misc\n");

    // The libraries the program links, the C++ runtime among them, and the
    // README naming the same, in alphabetical order.
    const std::string depends = field("Depends");
    std::vector<std::string> libraries;
    const std::regex package_name("(^|, )([a-z0-9.+-]+)");
    for (auto it = std::sregex_iterator(depends.begin(), depends.end(), package_name);
         it != std::sregex_iterator(); ++it)
        libraries.push_back((*it)[2]);
    // GMime and ALSA are loaded at run time, out of dpkg-shlibdeps's sight:
    // named by hand.
    std::vector<std::string> wanted = {"libc6", "libtinfo6", "libstdc++6", "libgmime-3.0-0"};
#ifdef FERNAPP_HAVE_ALSA
    wanted.push_back("libasound2");
#endif
    for (const std::string& library : wanted)
        EXPECT_NE(std::find(libraries.begin(), libraries.end(), library), libraries.end())
            << library << " missing in: " << depends;
    ASSERT_GE(libraries.size(), 2u);
    std::sort(libraries.begin(), libraries.end());
    std::string named;
    for (std::size_t i = 0; i < libraries.size(); ++i)
        named.append(i == 0 ? "" : i + 1 == libraries.size() ? " and " : ", ").append(libraries[i]);
    const std::string readme =
        std::regex_replace(read_file(source_dir + "/README.md"), std::regex("[ \n]+"), " ");
    EXPECT_NE(readme.find("depends on " + named + "."), std::string::npos)
        << "the README should say: depends on " << named << ".";

    // The files under /usr, owned by root.
    const Command list = run_shell("TZ=UTC dpkg-deb -c " + quoted(deb));
    ASSERT_EQ(list.status, 0) << list.err;
    std::set<std::string> files;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        // A link is listed as "path -> target".
        std::istringstream row(line.substr(0, line.find(" -> ")));
        std::string mode, owner, size, date, time, path;
        if (!(row >> mode >> owner >> size >> date >> time >> path)) continue;
        EXPECT_EQ(owner, "root/root") << path;
        if (mode[0] != 'd') files.insert(path);
        if (path == "./usr/bin/fernapp" || path == "./usr/bin/fernapp-web" ||
            path == "./usr/share/doc/fernapp/examples/notify-take-in") {
            EXPECT_EQ(mode, "-rwxr-xr-x") << path;
        }
        // Every time is the changelog's (SOURCE_DATE_EPOCH).
        EXPECT_EQ(date + " " + time, "2026-12-21 12:00") << path;
    }
    // And the overrides that lintian reads, each explained there.
    std::set<std::string> wanted_files =
        with_service("./lib/systemd/system/", "./usr/lib/", "./usr/share/doc/fernapp/",
                     with_web("./usr/", terminal_files("./usr/")));
    wanted_files.insert("./usr/share/lintian/overrides/fernapp");
    EXPECT_EQ(files, wanted_files);

    // The maintainer scripts of dh_installsysusers and dh_installsystemd
    // --no-enable: the user first, then the unit's state kept without
    // enabling it; a restart on upgrade (deb-systemd-invoke starts no
    // disabled unit that is not running), a stop on removal, the links
    // forgotten on purge.
    const std::string postinst = maintainer_script(deb, "postinst");
    const auto sysusers = postinst.find(
        "systemd-sysusers ${DPKG_ROOT:+--root=\"$DPKG_ROOT\"} "
        "fernapp-web.conf\n");
    const auto state = postinst.find("deb-systemd-helper update-state 'fernapp-web.service'");
    EXPECT_NE(sysusers, std::string::npos) << postinst;
    EXPECT_NE(state, std::string::npos) << postinst;
    EXPECT_LT(sysusers, state) << postinst;
    EXPECT_NE(postinst.find("if deb-systemd-helper --quiet was-enabled 'fernapp-web.service'; "
                            "then\n\t\t\t# Create new symlinks, if any."),
              std::string::npos)
        << "the unit is enabled only where it was:\n"
        << postinst;
    EXPECT_NE(postinst.find("deb-systemd-invoke $_dh_action 'fernapp-web.service'"),
              std::string::npos)
        << postinst;
    EXPECT_NE(maintainer_script(deb, "prerm")
                  .find("[ \"$1\" = remove ] && [ -d /run/systemd/system ] ; then\n"
                        "\tdeb-systemd-invoke stop 'fernapp-web.service'"),
              std::string::npos)
        << maintainer_script(deb, "prerm");
    EXPECT_NE(maintainer_script(deb, "postrm")
                  .find("deb-systemd-helper purge 'fernapp-web.service' >/dev/null || true"),
              std::string::npos)
        << maintainer_script(deb, "postrm");
    EXPECT_NE(depends.find("systemd | systemd-standalone-sysusers"), std::string::npos) << depends;
    expect_maintainer_scripts(deb, dir);
    // Our own server now: no websocketd.
    EXPECT_EQ(field("Recommends"), "\n");
    EXPECT_EQ(depends.find("websocketd"), std::string::npos) << depends;

    const fs::path root = dir / "root";
    const Command extract = run_shell("dpkg-deb -x " + quoted(deb) + " " + quoted(root));
    ASSERT_EQ(extract.status, 0) << extract.err;
    const fs::path doc = root / "usr/share/doc/fernapp";
    EXPECT_EQ(gunzipped(root / "usr/share/man/man1/fernapp.1.gz"),
              read_file(source_dir + "/docs/fernapp.1"));
    EXPECT_EQ(gunzipped(doc / "README.md.gz"), read_file(source_dir + "/README.md"));
    // This release first, the one before it after.
    const std::string changelog = gunzipped(doc / "changelog.gz");
    EXPECT_EQ(changelog.rfind("fernapp (1.1.0) ", 0), 0u) << changelog;
    EXPECT_NE(changelog.find("\nfernapp (1.0.0) "), std::string::npos) << changelog;
    expect_examples(root, doc / "examples");

    // The unit runs as the system user of sysusers.d, whose group reads the
    // spool (0750) and its files (0640).
    const std::string unit = read_file(root / "lib/systemd/system/fernapp-web.service");
    for (const char* line :
         {"\nUser=fernapp-web\n", "\nGroup=fernapp-web\n", "\nStateDirectory=fernapp-web\n",
          "\nStateDirectoryMode=0750\n", " --group fernapp-web "})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    EXPECT_EQ(unit.find("DynamicUser"), std::string::npos) << unit;
    EXPECT_TRUE(std::regex_search(read_file(root / "usr/lib/sysusers.d/fernapp-web.conf"),
                                  std::regex("\nu +fernapp-web +- +\"[^\"]+\" +/nonexistent\n")))
        << read_file(root / "usr/lib/sysusers.d/fernapp-web.conf");

    // A machine-readable copyright file holding the LICENSE's terms.
    const std::string copyright = read_file(doc / "copyright");
    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u);
    EXPECT_NE(copyright.find("\nCopyright: 2026 The fernapp authors\n"), std::string::npos);
    const std::string licence = read_file(source_dir + "/LICENSE");
    EXPECT_NE(licence.find("\nCopyright (c) 2026 The fernapp authors\n"), std::string::npos);
    const std::string terms = from_line(licence, "Permission is hereby granted");
    ASSERT_FALSE(terms.empty());
    const auto paragraphs = copyright.rfind("\nLicense: ");
    ASSERT_NE(paragraphs, std::string::npos);
    EXPECT_EQ(dep5_text(copyright.substr(paragraphs + 1)), terms);
    // xterm.js, shipped in the page: its holders, as its LICENSE names them,
    // and its terms, which are the same Expat terms.
    const std::string xterm_licence =
        read_file(source_dir + "/web/node_modules/@xterm/xterm/LICENSE");
    const auto xterm = copyright.find("\nFiles: web/node_modules/@xterm/xterm/*\n");
    ASSERT_NE(xterm, std::string::npos) << copyright;
    const std::string xterm_paragraph =
        copyright.substr(xterm, copyright.find("\n\n", xterm + 1) - xterm);
    std::istringstream holders(xterm_licence);
    int holders_named = 0;
    for (std::string line; std::getline(holders, line);)
        if (line.rfind("Copyright (c) ", 0) == 0) {
            EXPECT_NE(xterm_paragraph.find(" " + line.substr(14) + "\n"), std::string::npos)
                << line << " missing in:\n"
                << xterm_paragraph;
            ++holders_named;
        }
    EXPECT_GE(holders_named, 1) << xterm_licence;
    // And the holders the shipped files' own headers name.
    for (const char* file : {"lib/xterm.mjs", "css/xterm.css"}) {
        const std::string text =
            read_file(source_dir + "/web/node_modules/@xterm/xterm/" + file).substr(0, 2000);
        // The holder: up to a full stop (xterm.js's own excepted), a comma,
        // a parenthesis or the line's end.
        const std::regex notice("Copyright \\(c\\) (?:[0-9, -]+)?([^.,(\n]+(?:[.]js[^.,(\n]*)?)");
        int named = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), notice);
             it != std::sregex_iterator(); ++it, ++named) {
            std::string holder = (*it)[1].str();
            holder.erase(holder.find_last_not_of(' ') + 1);
            EXPECT_NE(xterm_paragraph.find(holder), std::string::npos)
                << holder << " (" << (*it)[0] << ") of " << file << " missing in:\n"
                << xterm_paragraph;
        }
        EXPECT_GE(named, 2) << file;
    }
    EXPECT_NE(xterm_paragraph.find("\nLicense: Expat"), std::string::npos) << xterm_paragraph;
    // Boost, compiled into fernapp-web: Beast's and Asio's authors, and the
    // licences' texts.
    for (const char* text :
         {"\nFiles: /usr/include/boost/*\n", " Christopher M. Kohlhoff;", " Vinnie Falco\n",
          "\nLicense: BSL-1.0\n Boost Software License - Version 1.0", "\nLicense: Zlib\n This",
          " Jean-loup Gailly and Mark Adler\n"})
        EXPECT_NE(copyright.find(text), std::string::npos) << text;
    EXPECT_EQ(words(from_line(xterm_licence, "Permission is hereby granted")), words(terms));

    // Stripped, the runtime shared, and hardened: PIE, relro with immediate
    // binding, the fortified functions.
    const fs::path program = root / "usr/bin/fernapp";
    expect_stripped(program);
    const Command dynamic = run_shell("readelf -dW " + quoted(program));
    EXPECT_NE(dynamic.out.find("Shared library: [libstdc++.so.6]"), std::string::npos)
        << dynamic.out;
    EXPECT_TRUE(std::regex_search(dynamic.out, std::regex("FLAGS_1.*\\bNOW\\b.*\\bPIE\\b")))
        << dynamic.out;
    const Command headers = run_shell("readelf -lW " + quoted(program));
    EXPECT_NE(headers.out.find("GNU_RELRO"), std::string::npos) << headers.out;
    const Command symbols = run_shell("readelf --dyn-syms -W " + quoted(program));
    EXPECT_TRUE(std::regex_search(symbols.out, std::regex("__[a-z]+_chk\\b"))) << symbols.out;

    expect_pruner_at_end_of_input(program);

    // No tag at all, pedantic and experimental ones included; the overrides
    // of debian/fernapp.lintian-overrides each say why.
    const Command lint =
        run_shell("lintian --pedantic -I -E --fail-on error,warning,info,pedantic " + quoted(deb));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_FALSE(std::regex_search(lint.out, std::regex("(^|\\n)[EWIPX]: "))) << lint.out;
}

}  // namespace
}  // namespace fernapp
