#include "delivery/sendmail.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"

namespace fernapp {
namespace {

using test::ScratchDir;

class Sendmail : public ::testing::Test {
  protected:
    // A sendmail of the test's own: a shell script with `body`.
    std::string program(const std::string& body) {
        dir.write("sendmail", "#!/bin/sh\n" + body + "\n");
        ::chmod((dir / "sendmail").c_str(), 0755);
        return (dir / "sendmail").string();
    }
    // The reason of the failure, or "" when sendmail took the message.
    std::string send(const std::string& path, const std::string& message = "Subject: x\n\nhi\n") {
        try {
            send_with_sendmail(path, message);
            return "";
        } catch (const DeliveryError& error) {
            return error.reason;
        }
    }
    ScratchDir dir;
};

TEST_F(Sendmail, GetsTheMessageOnItsInputWithTheUsualOptions) {
    const std::string out = (dir / "got").string();
    const std::string message = "To: c@fernwire.net\nSubject: x\n\n.\nline\n";
    EXPECT_EQ(send(program("printf '%s\\n' \"$#\" \"$@\" > '" + out + "'; cat >> '" + out + "'"),
                   message),
              "");
    EXPECT_EQ(dir.read("got"), "2\n-t\n-oi\n" + message);
}

TEST_F(Sendmail, GetsNoneOfTheProgramsOtherDescriptors) {
    // A descriptor that this program holds open without close-on-exec.
    dir.write("marker", "");
    const int held = ::open((dir / "marker").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const std::string out = (dir / "fds").string();
    EXPECT_EQ(
        send(program("cat >/dev/null; for f in /proc/$$/fd/*; do readlink \"$f\" || :; done > '" +
                     out + "'")),
        "");
    ::close(held);
    EXPECT_NE(dir.read("fds"), "");
    EXPECT_EQ(dir.read("fds").find("marker"), std::string::npos) << dir.read("fds");
}

TEST_F(Sendmail, AFailingExitStatusIsTheReason) {
    EXPECT_EQ(send(program("cat >/dev/null; exit 75")), "sendmail exited with status 75");
}

TEST_F(Sendmail, ASignalIsTheReason) {
    EXPECT_EQ(send(program("kill -9 $$")), "sendmail was ended by signal 9");
}

TEST_F(Sendmail, AMessageNotReadWholeIsAFailureButNotTheProgramsEnd) {
    // Far more than a socket buffer holds; sendmail reads none of it.
    EXPECT_EQ(send(program("exit 0"), std::string(8 << 20, 'x')),
              "sendmail did not read the whole message");
}

TEST_F(Sendmail, AProgramThatCannotBeStartedIsNamed) {
    const std::string missing = (dir / "no-such-sendmail").string();
    EXPECT_EQ(send(missing), missing + ": No such file or directory");
    dir.write("not-executable", "#!/bin/sh\n");
    EXPECT_EQ(send((dir / "not-executable").string()),
              (dir / "not-executable").string() + ": Permission denied");
}

TEST(SendmailFailure, Reasons) {
    EXPECT_EQ(sendmail_failure({true, 0}, true), "");
    EXPECT_EQ(sendmail_failure({true, 75}, true), "sendmail exited with status 75");
    EXPECT_EQ(sendmail_failure({true, 75}, false), "sendmail exited with status 75");
    EXPECT_EQ(sendmail_failure({false, 15}, true), "sendmail was ended by signal 15");
}

}  // namespace
}  // namespace fernapp
