#include "dosfile/os_failure.hpp"

#include <cerrno>

#include "failure/failure.hpp"

namespace fernapp {

int failure_for_errno(int error) {
    struct Row {
        int error;
        int failure;
    };
    static constexpr Row table[] = {
        {ENOENT, path_not_found},
        {ENOTDIR, path_not_found},
        {ELOOP, path_not_found},
        {EACCES, path_file_access_error},
        {EPERM, path_file_access_error},
        {EISDIR, path_file_access_error},
        {EROFS, permission_denied},
        {ETXTBSY, permission_denied},
        {EBUSY, permission_denied},
        {ENOSPC, disk_full},
        {EDQUOT, disk_full},
        {EFBIG, disk_full},
        {EMFILE, too_many_files},
        {ENFILE, too_many_files},
        {EIO, device_io_error},
        {ENAMETOOLONG, bad_file_name},
        {ENOMEM, out_of_memory},
        {ENXIO, device_unavailable},
        {ENODEV, device_unavailable},
    };
    for (const Row& row : table)
        if (row.error == error) return row.failure;
    return path_file_access_error;
}

void raise_os_failure(int error, RaisePlace where) {
    Failure failure{failure_for_errno(error), failure_place(where)};
    failure.os_error = error;
    throw failure;
}

}  // namespace fernapp
