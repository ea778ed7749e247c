// What fernapp-web makes sure of before it takes a visitor: the user it runs
// as, the group the landed files get, and a spool it can write.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace fernapp::web {

// Each check throws std::runtime_error with the reason it failed.

// The group landed files get: `--group NAME`, else the spool's own group
// when the spool is setgid, else none (the files stay 0600).
std::optional<gid_t> landed_file_group(const std::string& group_name, const std::string& spool);

// Started as root: `user` must be given; checks it exists. Started as
// another user, `user` must be empty or that user.
void check_user(const std::string& user);

// Drops root for `user`: its groups, its group, its user id, for good.
// Does nothing when not running as root.
void drop_privileges(const std::string& user);

// Creates a file in the spool as the user this runs as, gives it `group`
// and mode 0640 when one is given, and removes it again.
void check_spool_writable(const std::string& spool, std::optional<gid_t> group);

// The name of the user this runs as, for messages.
std::string running_user();

// Raises the soft limit on open files to the hard one: each session holds a
// socket and three pipes.
void raise_open_file_limit();

}  // namespace fernapp::web
