#include "dosfile/atomic_write.hpp"

#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "dosfile/file_name.hpp"
#include "dosfile/os_failure.hpp"
#include "failure/failure.hpp"
#include "platform/ending_signals_held.hpp"
#include "platform/fd_io.hpp"

namespace fernapp {

namespace {

// A lookup that would leave the directory is a bad name; anything else is
// the error's own failure.
[[noreturn]] void raise_lookup_failure(int error) {
    if (error == EXDEV) raise_failure(bad_file_name);
    raise_os_failure(error);
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The directory part of the path and the name within it.
struct Target {
    std::string path;
    std::string directory;  // empty for the base directory itself
    std::string name;
};

Target split_target(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {path, {}, path};
    return {path, path.substr(0, slash), path.substr(slash + 1)};
}

// What stands at the name before the write.
struct Existing {
    bool present = false;   // some entry has the name, so it must be replaced
    bool has_mode = false;  // it is (or a link beneath leads to) a regular file
    mode_t mode = 0;
};

// An existing file that may not be written (read-only, a directory, a device)
// is refused as the DOS file layer refused it. A symbolic link is replaced,
// never written through, and refused when it leads out of the directory.
Existing check_existing_target(int dir, const Target& target, const WriteOptions& options) {
    struct stat st;
    if (::fstatat(dir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        raise_os_failure(errno);
    }
    Existing existing{true, false, 0};
    if (S_ISLNK(st.st_mode)) {
        const UniqueFd to = open_beneath(options.base, target.path, false, options.resolver);
        if (!to.valid()) {
            if (errno == EXDEV || errno == ELOOP) raise_failure(bad_file_name);
            if (errno == ENOENT) return existing;  // a dangling link beneath
            raise_os_failure(errno);
        }
        if (::fstat(to.get(), &st) != 0) raise_os_failure(errno);
    }
    if (!S_ISREG(st.st_mode)) raise_failure(path_file_access_error);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::faccessat(dir, target.name.c_str(), W_OK, 0) != 0)
        raise_failure(path_file_access_error);
    existing.has_mode = true;
    existing.mode = st.st_mode & 0777;
    return existing;
}

// A name for a temporary file that nobody can guess.
std::string hidden_name() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned long>(::getpid()) ^
                          static_cast<unsigned long>(std::time(nullptr)) ^
                          reinterpret_cast<std::uintptr_t>(&random);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string name = ".fernapp-";
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    return name;
}

constexpr int name_attempts = 100;

// The temporary file: unnamed (`name` empty) or under a hidden name.
struct Temporary {
    UniqueFd fd;
    std::string name;
};

// An unnamed file where the kernel and the file system have O_TMPFILE; a
// hidden name otherwise. Nothing is returned when O_TMPFILE is not to be had.
std::optional<Temporary> create_unnamed(int dir) {
    UniqueFd fd(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.valid()) return Temporary{std::move(fd), {}};
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    raise_os_failure(errno);
}

Temporary create_named(int dir) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = hidden_name();
        UniqueFd fd(::openat(dir, name.c_str(),
                             O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) return Temporary{std::move(fd), std::move(name)};
        if (errno != EEXIST) raise_os_failure(errno);
    }
    raise_failure(too_many_files);
}

// Links the unnamed file as `name`; 0 or the error. ENOENT also stands for a
// system without /proc where only a privileged process could link it.
int link_unnamed(int fd, int dir, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno == EPERM ? ENOENT : errno;
}

// Links the temporary file as `name`: 0 or the error.
int link_temporary(const Temporary& temporary, int dir, const std::string& name) {
    if (temporary.name.empty()) return link_unnamed(temporary.fd.get(), dir, name);
    return ::linkat(dir, temporary.name.c_str(), dir, name.c_str(), 0) == 0 ? 0 : errno;
}

// Thrown inside: an unnamed file that cannot be linked, so the write starts
// again with a named one.
struct CannotLinkUnnamed {};

// Puts the complete temporary file in place and tells the name it took.
WriteResult put_in_place(const Temporary& temporary, int dir, const Target& target,
                         const Existing& existing, const WriteOptions& options) {
    const bool unnamed = temporary.name.empty();
    if (options.claim_free_name) {
        // Linked, never renamed: a name somebody else holds is never replaced.
        for (int number = 0;; ++number) {
            const std::string name = number == 0 ? target.name : numbered_name(target.name, number);
            if (name.empty()) raise_failure(too_many_files);
            const int error = link_temporary(temporary, dir, name);
            if (error == EEXIST) continue;
            if (error == ENOENT && unnamed) throw CannotLinkUnnamed{};
            if (error != 0) raise_os_failure(error);
            if (!unnamed) ::unlinkat(dir, temporary.name.c_str(), 0);
            return {name, number};
        }
    }
    if (!unnamed) {
        if (::renameat(dir, temporary.name.c_str(), dir, target.name.c_str()) != 0)
            raise_os_failure(errno);
        return {target.name, 0};
    }
    if (!existing.present) {
        const int error = link_temporary(temporary, dir, target.name);
        if (error == 0) return {target.name, 0};
        if (error == ENOENT) throw CannotLinkUnnamed{};
        if (error != EEXIST) raise_os_failure(error);
    }
    // A link cannot replace a name: the file gets a hidden name for the
    // moment of the rename over the old one.
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::string hidden = hidden_name();
        const int error = link_temporary(temporary, dir, hidden);
        if (error == EEXIST) continue;
        if (error == ENOENT) throw CannotLinkUnnamed{};
        if (error != 0) raise_os_failure(error);
        if (::renameat(dir, hidden.c_str(), dir, target.name.c_str()) != 0) {
            const int rename_error = errno;
            ::unlinkat(dir, hidden.c_str(), 0);
            raise_os_failure(rename_error);
        }
        return {target.name, 0};
    }
    raise_failure(too_many_files);
}

// One attempt at the whole write with the given kind of temporary file.
std::optional<WriteResult> write_through(int dir, const Target& target, std::string_view bytes,
                                         mode_t mode, const Existing& existing,
                                         const WriteOptions& options, bool unnamed) {
    std::optional<Temporary> made;
    if (unnamed) made = create_unnamed(dir);
    if (!made) {
        if (unnamed) return std::nullopt;
        made = create_named(dir);
    }
    Temporary& temporary = *made;
    try {
        const int fd = temporary.fd.get();
        if (options.group != static_cast<gid_t>(-1) &&
            ::fchown(fd, static_cast<uid_t>(-1), options.group) != 0)
            raise_os_failure(errno);
        if (::fchmod(fd, mode) != 0) raise_os_failure(errno);
        if (!write_fully(fd, bytes)) raise_os_failure(errno);
        if (::fsync(fd) != 0 && errno != EINVAL) raise_os_failure(errno);
        WriteResult placed = put_in_place(temporary, dir, target, existing, options);
        if (::close(temporary.fd.release()) != 0) raise_os_failure(errno);
        return placed;
    } catch (...) {
        temporary.fd.reset();
        if (!temporary.name.empty()) ::unlinkat(dir, temporary.name.c_str(), 0);
        throw;
    }
}

// Makes the new name itself last (best effort).
void sync_directory(int dir) {
    const UniqueFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.valid()) ::fsync(readable.get());
}

}  // namespace

WriteResult write_file_beneath(const std::string& path, std::string_view bytes,
                               const WriteOptions& options) {
    if (!is_beneath_name(path)) raise_failure(bad_file_name);
    const Target target = split_target(path);
    if (target.name.empty() || target.name == ".") raise_failure(path_file_access_error);
    if (options.top_level_only && !target.directory.empty()) raise_lookup_failure(ENOENT);
    const UniqueFd dir = open_beneath(options.base, target.directory, true, options.resolver);
    if (!dir.valid()) raise_lookup_failure(errno);
    const Existing existing =
        options.claim_free_name ? Existing{} : check_existing_target(dir.get(), target, options);
    mode_t mode = options.apply_umask ? (options.mode & ~current_umask()) : options.mode;
    if (options.keep_existing_mode && existing.has_mode) mode = existing.mode;

    const EndingSignalsHeld held;
    std::optional<WriteResult> placed;
    if (options.unnamed_temporary) {
        try {
            placed = write_through(dir.get(), target, bytes, mode, existing, options, true);
        } catch (const CannotLinkUnnamed&) {
        }
    }
    if (!placed) placed = write_through(dir.get(), target, bytes, mode, existing, options, false);
    sync_directory(dir.get());
    return *placed;
}

}  // namespace fernapp
