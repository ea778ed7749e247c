// fernapp --take-in as a coordinator's timer runs it: what has arrived in
// binkd's inbound, a web spool or a Maildir moves into the working directory
// under free DOS names, and what is not an application stays where it is,
// named on its own line.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "tests/peer_process.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

namespace fs = std::filesystem;
using namespace test;
using fernapp::test::read_file;

// Applications as the form writes them, the first line a nodelist entry.
std::string application(const std::string& sysop) {
    return ",999,The_Sample_Board,Twin_Oaks_OH," + sysop +
           ",1-555-555-0123,28800,CM,XA,V32b,V42,VFC,MNP\r\n\r\r\n\r\nName:  --    : " + sysop +
           "\r\n";
}
const std::string pat = application("Pat_Morrison");
const std::string ann = application("Ann_Morrisey");

struct TakeInRun {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs fernapp --take-in in `work` with `sources`; `in_child` runs first.
TakeInRun run_take_in(const fs::path& work, const std::vector<std::string>& sources,
                      const std::function<void()>& in_child = {}) {
    const fs::path log = work.parent_path() / "take-in.log";
    fs::remove(log);
    std::vector<std::string> argv{FERNAPP_BINARY, "--take-in"};
    argv.insert(argv.end(), sources.begin(), sources.end());
    const pid_t pid = spawn(argv, log, [&] {
        if (in_child) in_child();
        if (::chdir(work.c_str()) != 0) ::_exit(125);
    });
    TakeInRun run;
    if (const auto status = wait_for_exit(pid, 30s)) {
        run.status = *status;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string text = read_file(log);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        run.lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return run;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Place {
    fs::path inbound;
    fs::path work;
};

struct TakeInCase {
    const char* name;
    std::function<void(const Place&)> arrive;
    std::vector<std::string> lines;  // "IN" stands for the inbound's path
    int status;
    std::vector<std::string> work_after;     // the working directory's names
    std::vector<std::string> inbound_after;  // what stays in the inbound
    std::function<void(const Place&)> check;
};

void PrintTo(const TakeInCase& c, std::ostream* os) {
    *os << c.name;
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class TakeIn : public ::testing::TestWithParam<TakeInCase> {};

TEST_P(TakeIn, MovesTheApplicationsAndNamesWhatItLeaves) {
    const TakeInCase& c = GetParam();
    ScratchDir root;
    const Place place{root / "inb", root / "work"};
    fs::create_directories(place.inbound);
    fs::create_directories(place.work);
    c.arrive(place);
    const TakeInRun run = run_take_in(place.work, {place.inbound.string()});
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        const std::size_t in = line.find("IN");
        if (in != std::string::npos) line.replace(in, 2, place.inbound.string());
        expected.push_back(line);
    }
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(names_in(place.work), c.work_after);
    EXPECT_EQ(names_in(place.inbound), c.inbound_after);
    if (c.check) c.check(place);
}

const TakeInCase take_in_cases[] = {
    {"APlainApplication",
     [](const Place& p) { write(p.inbound / "Morris.app", pat); },
     {"Took Morris.app from IN/Morris.app"},
     0,
     {"Morris.app"},
     {},
     [](const Place& p) { EXPECT_EQ(read_file(p.work / "Morris.app"), pat); }},
    {"BinkdsNameForAClashLandsUnderTheNextFreeName",
     [](const Place& p) {
         write(p.work / "Morris.app", ann);
         write(p.inbound / "Morris.app.1", pat);
     },
     {"Took Morris~1.app from IN/Morris.app.1"},
     0,
     {"Morris.app", "Morris~1.app"},
     {},
     [](const Place& p) {
         EXPECT_EQ(read_file(p.work / "Morris.app"), ann);
         EXPECT_EQ(read_file(p.work / "Morris~1.app"), pat);
     }},
    {"UpperAndLowerCaseAreOneDosName",
     [](const Place& p) {
         write(p.inbound / "MORRIS.APP", pat);
         write(p.inbound / "morris.app", ann);
     },
     {"Took MORRIS.APP from IN/MORRIS.APP", "Took morris~1.app from IN/morris.app"},
     0,
     {"MORRIS.APP", "morris~1.app"},
     {},
     nullptr},
    {"AWebSpoolsNamesGiveWayToTheWorkingDirectorys",
     [](const Place& p) {
         // fernapp-web's spool: its own free names, Morris.app and Morris~1.app.
         write(p.work / "Morris.app", application("Old_Morrison"));
         write(p.inbound / "Morris.app", pat);
         write(p.inbound / "Morris~1.app", ann);
     },
     {"Took Morris~1.app from IN/Morris.app", "Took Morris~2.app from IN/Morris~1.app"},
     0,
     {"Morris.app", "Morris~1.app", "Morris~2.app"},
     {},
     [](const Place& p) {
         EXPECT_EQ(read_file(p.work / "Morris~1.app"), pat);
         EXPECT_EQ(read_file(p.work / "Morris~2.app"), ann);
     }},
    {"ALinkIsLeft",
     [](const Place& p) {
         write(p.inbound.parent_path() / "elsewhere.app", pat);
         fs::create_symlink(p.inbound.parent_path() / "elsewhere.app", p.inbound / "Morris.app");
     },
     {"Left IN/Morris.app: a symbolic link"},
     3,
     {},
     {"Morris.app"},
     nullptr},
    {"AFifoIsLeftWithoutWaiting",
     [](const Place& p) { ::mkfifo((p.inbound / "Morris.app").c_str(), 0644); },
     {"Left IN/Morris.app: a FIFO"},
     3,
     {},
     {"Morris.app"},
     nullptr},
    {"AFileOverTheBoundIsLeft",
     [](const Place& p) { write(p.inbound / "Morris.app", pat + std::string(70000, 'x')); },
     {"Left IN/Morris.app: larger than 64 KiB"},
     3,
     {},
     {"Morris.app"},
     nullptr},
    {"NotAnApplicationIsLeft",
     [](const Place& p) { write(p.inbound / "Morris.app", "Hello, coordinator.\r\n"); },
     {"Left IN/Morris.app: not an application (its first line is no nodelist entry)"},
     3,
     {},
     {"Morris.app"},
     nullptr},
    {"TheMailersOtherFilesAreNotLookedAt",
     [](const Place& p) {
         write(p.inbound / "0000abcd.pkt", "packet");
         write(p.inbound / "Morris.app", pat);
     },
     {"Took Morris.app from IN/Morris.app"},
     0,
     {"Morris.app"},
     {"0000abcd.pkt"},
     nullptr},
    {"ACopyLeftByAnInterruptedRunIsNotMadeAgain",
     [](const Place& p) {
         // The last run linked the copy and ended before it removed the source.
         write(p.work / "Morris.app", pat);
         write(p.inbound / "Morris.app.1", pat);
     },
     {"Took Morris.app from IN/Morris.app.1 (its copy was there already)"},
     0,
     {"Morris.app"},
     {},
     nullptr},
    {"AllAtOnceTakesWhatItCanAndSaysThree",
     [](const Place& p) {
         write(p.inbound / "Morris.app", pat);
         write(p.inbound / "Morris.app.1", ann);
         ::mkfifo((p.inbound / "Li.app").c_str(), 0644);
     },
     {"Left IN/Li.app: a FIFO", "Took Morris.app from IN/Morris.app",
      "Took Morris~1.app from IN/Morris.app.1"},
     3,
     {"Morris.app", "Morris~1.app"},
     {"Li.app"},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, TakeIn, ::testing::ValuesIn(take_in_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A message as a mail client sends it: a text, the application attached in
// base64, and a picture beside it.
std::string message_with_attachment(const std::string& name, const std::string& bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        base64 += table[(value >> 18) & 63];
        base64 += table[(value >> 12) & 63];
        base64 += i + 1 < bytes.size() ? table[(value >> 6) & 63] : '=';
        base64 += i + 2 < bytes.size() ? table[value & 63] : '=';
    }
    return "From: pat@example.org\r\nTo: coordinator@fernwire.net\r\n"
           "Subject: My application\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain\r\n\r\nHere it is.\r\n"
           "--b1\r\nContent-Type: image/png\r\nContent-Disposition: attachment; "
           "filename=\"board.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n"
           "--b1\r\nContent-Type: text/plain; charset=IBM437\r\n"
           "Content-Disposition: attachment; filename=\"" +
           name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n--b1--\r\n";
}

TEST(TakeInMaildir, TakesTheAttachmentOnceAndTheMessageStays) {
    ScratchDir root;
    const fs::path maildir = root / "Maildir";
    for (const char* folder : {"cur", "new", "tmp"}) fs::create_directories(maildir / folder);
    const fs::path work = root / "work";
    fs::create_directories(work);
    write(work / "Morris.app", ann);
    const std::string message = message_with_attachment("Morris.app", pat);
    write(maildir / "new" / "1700000000.1.host", message);
    write(maildir / "new" / "1700000001.2.host", "From: a@b\r\nSubject: hello\r\n\r\nno file\r\n");

    const TakeInRun first = run_take_in(work, {maildir.string()});
    EXPECT_EQ(first.lines,
              std::vector<std::string>{"Took Morris~1.app from " +
                                       (maildir / "new" / "1700000000.1.host").string() +
                                       " (attachment Morris.app)"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(read_file(work / "Morris~1.app"), pat);
    EXPECT_EQ(read_file(maildir / "new" / "1700000000.1.host"), message);

    // The mail client reads it: new/ to cur/ with its flags. Nothing again.
    fs::rename(maildir / "new" / "1700000000.1.host", maildir / "cur" / "1700000000.1.host:2,S");
    const TakeInRun second = run_take_in(work, {maildir.string()});
    EXPECT_TRUE(second.lines.empty()) << second.lines.front();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(names_in(work),
              (std::vector<std::string>{".fernapp-take-in", "Morris.app", "Morris~1.app"}));
}

// The uid of another user, with no entry of its own, and its group.
constexpr uid_t coordinator_uid = 64322;
constexpr gid_t nogroup = 65534;

// In a child before exec: the coordinator's own account, not root.
void become_coordinator() {
    const gid_t groups[] = {nogroup};
    if (::setgroups(1, groups) != 0 || ::setgid(nogroup) != 0 || ::setuid(coordinator_uid) != 0)
        ::_exit(99);
}

// Whether the coordinator's account can run the program of the build tree.
bool coordinator_reaches_the_build() {
    const pid_t child = ::fork();
    if (child == 0) {
        become_coordinator();
        ::_exit(::access(FERNAPP_BINARY, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TakeInForeign, AFileItMayReadButNotRemoveIsCopiedOnceAndRemembered) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's inbound needs root to set up";
    if (!coordinator_reaches_the_build())
        GTEST_SKIP() << "uid " << coordinator_uid << " cannot reach " << FERNAPP_BINARY;
    ScratchDir root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    // Debian's inbound: the mailer's (here root's), 0755; its files 0644.
    const fs::path inbound = root / "inb";
    const fs::path work = root / "work";
    fs::create_directories(inbound);
    fs::create_directories(work);
    ASSERT_EQ(::chmod(inbound.c_str(), 0755), 0);
    ASSERT_EQ(::chown(work.c_str(), coordinator_uid, nogroup), 0);
    write(inbound / "Morris.app", pat);
    ASSERT_EQ(::chmod((inbound / "Morris.app").c_str(), 0644), 0);
    ASSERT_EQ(::chown(root.path().c_str(), coordinator_uid, nogroup), 0);  // for the log

    const TakeInRun first = run_take_in(work, {inbound.string()}, become_coordinator);
    EXPECT_EQ(first.lines, std::vector<std::string>{"Took Morris.app from " +
                                                    (inbound / "Morris.app").string()});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(read_file(work / "Morris.app"), pat);
    EXPECT_TRUE(fs::exists(inbound / "Morris.app"));

    // The coordinator prunes it and moves it away; the next runs copy nothing.
    fs::remove(work / "Morris.app");
    for (int run = 0; run < 2; ++run) {
        const TakeInRun again = run_take_in(work, {inbound.string()}, become_coordinator);
        EXPECT_TRUE(again.lines.empty()) << again.lines.front();
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(names_in(work), std::vector<std::string>{".fernapp-take-in"});
    }
    // A new file under the same name is another application: it is taken.
    write(inbound / "Morris.app", ann);
    const TakeInRun changed = run_take_in(work, {inbound.string()}, become_coordinator);
    EXPECT_EQ(changed.lines, std::vector<std::string>{"Took Morris.app from " +
                                                      (inbound / "Morris.app").string()});
    EXPECT_EQ(read_file(work / "Morris.app"), ann);
}

TEST(TakeInSources, AMissingSourceOrTheWorkingDirectoryItselfIsNamed) {
    ScratchDir root;
    const fs::path work = root / "work";
    fs::create_directories(work);
    write(work / "Morris.app", pat);
    const TakeInRun run = run_take_in(work, {(root / "nowhere").string(), work.string()});
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "Left " + (root / "nowhere").string() + ": No such file or directory",
                             "Left " + work.string() + ": the working directory itself"}));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(read_file(work / "Morris.app"), pat);
}

TEST(TakeInSources, ASecondRunWaitsUntilTheFirstIsDone) {
    ScratchDir root;
    const fs::path inbound = root / "inb";
    const fs::path work = root / "work";
    fs::create_directories(inbound);
    fs::create_directories(work);
    write(inbound / "Morris.app", pat);
    // A take-in that runs already holds the working directory's lock.
    const UniqueFd held(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    const pid_t second =
        spawn({FERNAPP_BINARY, "--take-in", inbound.string()}, root / "second.log", [&] {
            if (::chdir(work.c_str()) != 0) ::_exit(125);
        });
    EXPECT_FALSE(wait_for_exit(second, 1s)) << "it did not wait";
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::exists(inbound / "Morris.app"));
    ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
    EXPECT_EQ(wait_for_exit(second, 30s), 0);
    EXPECT_EQ(read_file(work / "Morris.app"), pat);
    EXPECT_FALSE(fs::exists(inbound / "Morris.app"));
}

}  // namespace
}  // namespace fernapp
