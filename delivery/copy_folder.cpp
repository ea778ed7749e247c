#include "delivery/copy_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "delivery/delivery_error.hpp"

namespace fernapp {

void check_copy_folder(int dir, const OutboundBase& base, const std::string& path) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0) throw system_error(path, errno);
    struct stat outbound {};
    if (::stat(base.path.c_str(), &outbound) != 0) throw system_error(base.path, errno);
    // Root's folder is as safe as our own: root may write anywhere anyway.
    if (folder.st_uid != ::geteuid() && folder.st_uid != outbound.st_uid && folder.st_uid != 0)
        throw path_error(path, "owned by another user than this one or the outbound's owner");
    if (folder.st_gid != base.group) throw path_error(path, "not in the outbound's group");
}

}  // namespace fernapp
