#include "delivery/copy_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "console/tone.hpp"
#include "delivery/delivery_error.hpp"
#include "tests/stream_run.hpp"
#include "tests/test_files.hpp"

namespace fernapp {
namespace {

// The outbound of a mailer of its own: its user and group.
constexpr uid_t mailer_user = 4343;
constexpr gid_t mailer_group = 4242;
constexpr uid_t stranger = 4444;
constexpr gid_t strangers_group = 4545;

struct FolderCase {
    const char* name;
    // The fernapp/ folder found in the outbound, or none: made by the run.
    std::optional<uid_t> owner;
    gid_t group;
    mode_t mode;
    std::string refusal;  // after the folder's path; empty: the copy is queued
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFolder : public ::testing::TestWithParam<FolderCase> {};

// A copy folder that someone else made in a shared outbound is used only when
// it is the running user's or the outbound owner's, in the outbound's group;
// else nothing is written in it and the delivery's line names it.
TEST_P(CopyFolder, UsedOnlyWhenOursOrTheMailers) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder another owner needs root";
    const FolderCase& c = GetParam();
    test::ScratchDir dir;
    const std::string base = (dir / "outbound").string();
    const std::string folder = base + "/fernapp";
    ASSERT_EQ(::mkdir(base.c_str(), 0775), 0);
    ASSERT_EQ(::chown(base.c_str(), mailer_user, mailer_group), 0);
    ASSERT_EQ(::chmod(base.c_str(), 01777), 0);  // others may write it
    if (c.owner) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), *c.owner, c.group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    }
    SystemTime time;
    const FlowFileLocation where = flow_file_location(base, 77, FtnAddress{77, 100, 0, 0});
    std::string refusal;
    try {
        queue_file_copy(base, where, folder, "Morris.app", "bytes", time);
    } catch (const DeliveryError& error) {
        refusal = error.reason;
    }
    if (c.refusal.empty()) {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(dir.read("outbound/fernapp/Morris.app"), "bytes");
        return;
    }
    EXPECT_EQ(refusal, folder + ": " + c.refusal);
    EXPECT_EQ(test::tree(dir / "outbound"), std::set<std::string>{"fernapp"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFolder,
    ::testing::Values(FolderCase{"made_by_the_run", std::nullopt, 0, 0, ""},
                      FolderCase{"the_running_users", 0, mailer_group, 02775, ""},
                      FolderCase{"the_outbound_owners", mailer_user, mailer_group, 02775, ""},
                      FolderCase{"a_strangers_open_to_all", stranger, mailer_group, 0777,
                                 "owned by another user than this one or the outbound's owner"},
                      FolderCase{"a_strangers_closed", stranger, mailer_group, 0755,
                                 "owned by another user than this one or the outbound's owner"},
                      FolderCase{"ours_in_another_group", 0, strangers_group, 0775,
                                 "not in the outbound's group"},
                      FolderCase{"the_mailers_in_another_group", mailer_user, strangers_group, 0777,
                                 "not in the outbound's group"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
