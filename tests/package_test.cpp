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
    for (const char* name :
         {"index.html", "fernapp-page.js", "fernapp-page-parts.js", "fernapp-page-screen.js",
          "fernapp-page.css", "favicon.svg", "xterm.module.js", "xterm.css", "DejaVuSansMono.ttf"})
        files.insert(prefix + "share/fernapp/web/" + name);
    return files;
}

// The service unit in systemd's directory `unit_dir`, and the examples in the
// documentation's `docdir`, added to `files`.
std::set<std::string> with_service(const std::string& unit_dir, const std::string& docdir,
                                   std::set<std::string> files) {
    files.insert(unit_dir + "fernapp-web.service");
    for (const char* name : {"fernapp-web.service", "nginx-fernapp-web.conf", "binkd.conf",
                             "sendmail.conf", "fernapp-take-in.service", "fernapp-take-in.timer"})
        files.insert(docdir + "examples/" + name);
    return files;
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
    EXPECT_EQ(files_under(stage),
              with_service(
                  "opt/fern/lib/systemd/system/", "opt/fern/share/doc/fernapp/",
                  with_web("opt/fern/", with_screens("opt/fern/share/doc/fernapp/",
                                                     {"opt/fern/bin/fernapp",
                                                      "opt/fern/share/doc/fernapp/README.md.gz",
                                                      "opt/fern/share/doc/fernapp/copyright",
                                                      "opt/fern/share/doc/fernapp/changelog.gz",
                                                      "opt/fern/share/man/man1/fernapp.1.gz"}))));
    EXPECT_EQ(mode_of(prefix / "bin/fernapp"), 0755u);
    EXPECT_EQ(mode_of(prefix / "bin/fernapp-web"), 0755u);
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

// A fresh clone, no set-up run: `make install` builds the program, then stops
// before installing anything, since fernapp-web's page lacks xterm.js, and
// names the command that fetches it. With the modules in place (copied here,
// as `npm ci` would put them), the same `make install` installs the server
// and its page.
TEST(Install, OnAFreshCloneWithoutThePageStopsBeforeInstallingAnything) {
    const fs::path xterm = fs::path(source_dir) / "web/node_modules/@xterm/xterm";
    if (!fs::exists(xterm / "lib/xterm.mjs")) GTEST_SKIP() << "no xterm.js in web/: make setup-web";
    ScratchDir dir;
    const fs::path tree = dir / "tree";
    const fs::path stage = dir / "stage";
    fs::create_directories(tree);
    const Command copy = run_shell("tar -C " + quoted(fs::path(source_dir)) +
                                   " --exclude='./build*' --exclude=./.git"
                                   " --exclude=./web/node_modules -cf - . | tar -C " +
                                   quoted(tree) + " -xf -");
    ASSERT_EQ(copy.status, 0) << copy.err;
    const std::string install =
        "cd " + quoted(tree) + " && make install DESTDIR=" + quoted(stage) + " PREFIX=/usr/local";

    const Command refused = run_shell(install);
    EXPECT_NE(refused.status, 0) << refused.out << refused.err;
    EXPECT_TRUE(fs::exists(tree / "build/fernapp")) << "the program is built all the same";
    EXPECT_EQ(files_under(stage), std::set<std::string>{});
    const std::string said = words(refused.out + refused.err);
    EXPECT_NE(said.find("nothing installed"), std::string::npos) << said;
    EXPECT_NE(said.find("xterm.mjs"), std::string::npos) << said;
    EXPECT_NE(said.find("`make setup-web`"), std::string::npos) << said;

    fs::create_directories(tree / "web/node_modules/@xterm");
    fs::copy(xterm, tree / "web/node_modules/@xterm/xterm", fs::copy_options::recursive);
    const Command installed = run_shell(install);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::set<std::string> files = files_under(stage);
    for (const char* file : {"usr/local/bin/fernapp", "usr/local/bin/fernapp-web",
                             "usr/local/share/fernapp/web/xterm.module.js",
                             "usr/local/lib/systemd/system/fernapp-web.service"})
        EXPECT_EQ(files.count(file), 1u) << file;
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
    if (have("binkd")) {
        // Its directories moved into a scratch directory, binkd takes it.
        const std::string ftn = (dir / "ftn").string();
        for (const char* sub : {"/outb", "/inb/unsecure"}) fs::create_directories(ftn + sub);
        dir.write("binkd.conf", std::regex_replace(read_file(examples / "binkd.conf"),
                                                   std::regex("/var/spool/ftn"), ftn));
        const Command binkd = run_shell("binkd -d " + quoted(dir / "binkd.conf"));
        EXPECT_EQ(binkd.status, 0) << binkd.out << binkd.err;
        EXPECT_NE(binkd.out.find("fernwire " + ftn + "/outb 77"), std::string::npos) << binkd.out;
        EXPECT_NE(binkd.out.find("77:100/0@fernwire"), std::string::npos) << binkd.out;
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

// The package as `make package` builds it, taken apart: one test, since
// building it is the slow part.
TEST(Package, DebIsBuiltAsDistributionsBuildItAndLintianFindsNothing) {
    for (const std::string tool : {"dpkg-deb", "dpkg-buildflags", "lintian", "readelf"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    ScratchDir dir;
    const Command built = run_shell("sh " + quoted(fs::path(source_dir) / "scripts/package.sh") +
                                    " " + quoted(dir / "build") + " " + quoted(dir / "out"));
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".deb") debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1u);
    const fs::path deb = debs[0];
    EXPECT_EQ(deb.filename().string().rfind("fernapp_1.1.0_", 0), 0u) << deb;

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
    const Command list = run_shell("dpkg-deb -c " + quoted(deb));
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
        if (path == "./usr/bin/fernapp") {
            EXPECT_EQ(mode, "-rwxr-xr-x");
        }
    }
    EXPECT_EQ(files, with_service(
                         "./lib/systemd/system/", "./usr/share/doc/fernapp/",
                         with_web("./usr/", with_screens("./usr/share/doc/fernapp/",
                                                         {"./usr/bin/fernapp",
                                                          "./usr/share/doc/fernapp/README.md.gz",
                                                          "./usr/share/doc/fernapp/copyright",
                                                          "./usr/share/doc/fernapp/changelog.gz",
                                                          "./usr/share/man/man1/fernapp.1.gz"}))));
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
    EXPECT_NE(xterm_paragraph.find("\nLicense: Expat"), std::string::npos) << xterm_paragraph;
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

    const Command lint = run_shell("lintian --fail-on error,warning " + quoted(deb));
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_FALSE(std::regex_search(lint.out, std::regex("(^|\\n)[EW]: "))) << lint.out;
}

}  // namespace
}  // namespace fernapp
