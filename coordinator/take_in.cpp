#include "coordinator/take_in.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "coordinator/nodelist_entry.hpp"
#include "coordinator/take_in_memory.hpp"
#include "delivery/bounded_read.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/mail_attachments.hpp"
#include "dosfile/atomic_write.hpp"
#include "dosfile/file_name.hpp"
#include "dosfile/input_file.hpp"
#include "dosfile/path_text.hpp"
#include "failure/failure.hpp"
#include "platform/directory_stream.hpp"
#include "platform/unique_fd.hpp"
#include "pruner/field_list.hpp"

namespace fernapp {

namespace {

constexpr std::string_view application_extension = ".app";

// Who may not remove a file: the directory is another's, read-only to us.
bool is_permission_error(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// What a file that is no regular file is, in words.
std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string size_words(std::size_t bytes) {
    return bytes >= 1024 * 1024 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
                                : std::to_string(bytes / 1024) + " KiB";
}

// The entries of the directory `dir`, sorted, without the hidden ones
// (temporary files, ours and the mailers').
std::vector<std::string> visible_entries(int dir) {
    std::vector<std::string> names;
    DirectoryStream stream =
        DirectoryStream::from(UniqueFd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!stream.valid()) return names;
    while (const dirent* entry = stream.next())
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `entry` is `name` or one of its other names (Morris~1.app), as DOS
// compares names: apart from case.
bool of_the_same_form(const std::string& entry, const std::string& name) {
    if (equal_ignoring_case(entry, name)) return true;
    const std::size_t tilde = entry.rfind('~');
    if (tilde == std::string::npos) return false;
    int number = 0;
    std::size_t i = tilde + 1;
    for (; i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && number < 10000000; ++i)
        number = number * 10 + (entry[i] - '0');
    return number > 0 && equal_ignoring_case(entry, numbered_name(name, number));
}

// The bytes of the regular file `name` in `dir` when it has `size` of them.
bool holds_bytes(int dir, const std::string& name, std::string_view bytes) {
    const UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != bytes.size())
        return false;
    try {
        return read_regular_file(fd.get(), name, max_taken_application) == bytes;
    } catch (const DeliveryError&) {
        return false;
    }
}

struct Landing {
    std::string name;
    bool was_there = false;  // a copy with these bytes was there already
};

// Puts `bytes` in the working directory under the first free DOS name of
// `name`'s form, unless a file of that form holds them already (a run that
// ended before it removed the source). Throws Failure.
Landing land(int working, const std::string& name, std::string_view bytes) {
    const std::vector<std::string> entries = visible_entries(working);
    for (const std::string& entry : entries)
        if (of_the_same_form(entry, name) && holds_bytes(working, entry, bytes))
            return {entry, true};
    std::string free = name;
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return equal_ignoring_case(entry, candidate);
        });
    };
    for (int number = 1; taken(free); ++number) {
        free = numbered_name(name, number);
        if (free.empty()) raise_failure(too_many_files);
    }
    WriteOptions options;
    options.base = working;
    options.mode = 0600;
    options.claim_free_name = true;  // a name taken meanwhile is never replaced
    return {write_file_beneath(free, bytes, options).name, false};
}

// A name the working directory can hold as a DOS name.
bool is_dos_name(const std::string& name) {
    if (name.find_first_of("/\\") != std::string::npos) return false;
    try {
        return resolve_file_name(name) == name;
    } catch (const Failure&) {
        return false;
    }
}

struct Run {
    int working;
    TakeInMemory memory;
    const std::function<void(const std::string&)>& say;
    struct stat working_stat {};
    bool left = false;

    void took(const Landing& landing, const std::string& from) {
        say("Took " + screen_safe(landing.name) + " from " + screen_safe(from) +
            (landing.was_there ? " (its copy was there already)" : ""));
    }
    void leave(const std::string& what, const std::string& why) {
        say("Left " + screen_safe(what) + ": " + why);
        left = true;
    }

    // Checks what was read and lands it; the landing, or nothing when left.
    // `lasting` tells whether a leaving holds for good (no application)
    // rather than for this run (the copy could not be written).
    std::optional<Landing> take_bytes(const std::string& shown, const std::string& name,
                                      std::string_view bytes, bool* lasting = nullptr) {
        if (lasting) *lasting = true;
        if (!looks_like_application(bytes)) {
            leave(shown, "not an application (its first line is no nodelist entry)");
            return std::nullopt;
        }
        if (!is_dos_name(name)) {
            leave(shown, "not a DOS file name");
            return std::nullopt;
        }
        try {
            return land(working, name, bytes);
        } catch (const Failure& failure) {
            if (lasting) *lasting = false;
            leave(shown, "not copied: " + std::string(failure_message(failure.number)));
            return std::nullopt;
        }
    }

    void take_file(int dir, const std::string& source, const std::string& entry);
    void take_maildir(int dir, const std::string& source);
    void take_message(int dir, const std::string& shown, const std::string& entry);
    void take_source(const std::string& source);
};

void Run::take_file(int dir, const std::string& source, const std::string& entry) {
    const std::string name = arrived_application_name(entry);
    if (name.empty()) return;  // another program's file
    const std::string shown = source + "/" + entry;
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return leave(shown, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return leave(shown, kind_of(st.st_mode));
    if (static_cast<std::size_t>(st.st_size) > max_taken_application)
        return leave(shown, "larger than " + size_words(max_taken_application));
    if (memory.has(source_key(st))) return;  // copied before, not ours to remove
    const UniqueFd fd(
        ::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid()) return leave(shown, std::strerror(errno));
    if (::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return leave(shown, "changed while it was read");
    std::string bytes;
    try {
        bytes = read_regular_file(fd.get(), shown, max_taken_application);
    } catch (const DeliveryError& error) {
        return leave(shown, error.reason);
    }
    const auto landed = take_bytes(shown, name, bytes);
    if (!landed) return;
    // The copy is on disk: only now does the source go.
    if (::unlinkat(dir, entry.c_str(), 0) != 0) {
        const int error = errno;
        if (!is_permission_error(error)) return leave(shown, std::strerror(error));
        try {
            memory.remember(source_key(opened));
        } catch (const Failure& failure) {
            return leave(shown, "copied, but not remembered: " +
                                    std::string(failure_message(failure.number)));
        }
    }
    took(*landed, shown);
}

void Run::take_message(int dir, const std::string& shown, const std::string& entry) {
    struct stat st {};
    if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;  // no message
    const std::string whole = source_key(st);
    if (memory.has(whole)) return;
    const auto remember = [&](const std::string& key) {
        try {
            memory.remember(key);
        } catch (const Failure& failure) {
            leave(shown, "not remembered: " + std::string(failure_message(failure.number)));
        }
    };
    if (static_cast<std::size_t>(st.st_size) > max_taken_message) {
        leave(shown, "larger than " + size_words(max_taken_message));
        return remember(whole);
    }
    const UniqueFd fd(
        ::openat(dir, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return leave(shown, std::strerror(errno));
    std::string message;
    try {
        message = read_regular_file(fd.get(), shown, max_taken_message);
    } catch (const DeliveryError& error) {
        return leave(shown, error.reason);
    }
    std::vector<MailAttachment> attachments;
    try {
        attachments = mail_attachments(message, max_taken_application);
    } catch (const DeliveryError& error) {
        return leave(shown, error.reason);
    }
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const MailAttachment& attachment = attachments[i];
        if (!ends_with_ignoring_case(attachment.name, application_extension)) continue;
        const std::string key = source_key(st, static_cast<int>(i + 1));
        if (memory.has(key)) continue;
        const std::string part = shown + " (attachment " + attachment.name + ")";
        bool lasting = true;
        if (attachment.too_large) {
            leave(part, "larger than " + size_words(max_taken_application));
        } else if (const auto landed =
                       take_bytes(part, attachment.name, attachment.bytes, &lasting)) {
            took(*landed, part);
        }
        // The message stays: what it held is taken, or named, once; a copy
        // that could not be written is tried again by the next run.
        if (lasting) remember(key);
    }
}

void Run::take_maildir(int dir, const std::string& source) {
    for (const char* folder : {"new", "cur"}) {
        const UniqueFd sub(::openat(dir, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) {
            leave(source + "/" + folder, std::strerror(errno));
            continue;
        }
        for (const std::string& entry : visible_entries(sub.get()))
            take_message(sub.get(), source + "/" + folder + "/" + entry, entry);
    }
}

// Whether `dir` holds the three folders of a Maildir.
bool is_maildir(int dir) {
    for (const char* folder : {"cur", "new", "tmp"}) {
        struct stat st {};
        if (::fstatat(dir, folder, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

void Run::take_source(const std::string& source) {
    const UniqueFd dir(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return leave(source, std::strerror(errno));
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return leave(source, std::strerror(errno));
    if (st.st_dev == working_stat.st_dev && st.st_ino == working_stat.st_ino)
        return leave(source, "the working directory itself");
    if (is_maildir(dir.get())) return take_maildir(dir.get(), source);
    for (const std::string& entry : visible_entries(dir.get())) take_file(dir.get(), source, entry);
}

}  // namespace

bool looks_like_application(std::string_view bytes) {
    InputFile file = InputFile::from_bytes(std::string(bytes));
    FieldList fields;
    int count = 0;
    try {
        count = read_field_list(file, fields);
    } catch (const Failure&) {
        return false;
    }
    return count >= 7 && nodelist_keyword(fields.field[1]).has_value() &&
           nodelist_number(fields.field[2]).has_value();
}

std::string arrived_application_name(std::string_view name) {
    if (ends_with_ignoring_case(name, application_extension)) return std::string(name);
    // binkd's name for a file that would clash: Morris.app.1
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return "";
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return "";
    const std::string_view stem = name.substr(0, dot);
    return ends_with_ignoring_case(stem, application_extension) &&
                   stem.size() > application_extension.size()
               ? std::string(stem)
               : "";
}

int take_in(const std::vector<std::string>& sources, int working,
            const std::function<void(const std::string&)>& say) {
    Run run{working, TakeInMemory{}, say};
    // One take-in at a time in a working directory (a cron run that overlaps
    // the last one waits for it), else both could copy the same file.
    int locked;
    do locked = ::flock(working, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        run.leave(".", std::strerror(errno));
        return take_in_left_exit_status;
    }
    if (::fstat(working, &run.working_stat) != 0) {
        run.leave(".", std::strerror(errno));
        return take_in_left_exit_status;
    }
    try {
        run.memory = TakeInMemory::load(working);
    } catch (const DeliveryError& error) {
        run.leave(take_in_memory_name, error.reason);
        return take_in_left_exit_status;
    }
    for (const std::string& source : sources) run.take_source(source);
    return run.left ? take_in_left_exit_status : 0;
}

}  // namespace fernapp
