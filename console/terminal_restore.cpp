#include "console/terminal_restore.hpp"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "platform/fd_io.hpp"

namespace fernapp {

TerminalRestore::Change& TerminalRestore::next_change() {
    if (size() >= capacity)
        throw std::length_error("more terminal changes than the undo stack holds");
    changes_[size()] = Change{};
    return changes_[size()];
}

// The change is whole before a handler can see it.
void TerminalRestore::publish() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    count_ = count_ + 1;
}

void TerminalRestore::modes_set(int fd, const termios& before, const termios& after) {
    Change& change = next_change();
    change.kind = Kind::modes;
    change.fd = fd;
    change.before = before;
    change.after = after;
    publish();
}

void TerminalRestore::bytes_written(int fd, std::string made, std::string undo) {
    Change& change = next_change();
    change.kind = Kind::bytes;
    change.fd = fd;
    change.made = std::move(made);
    change.undo = std::move(undo);
    publish();
}

void TerminalRestore::handler_set(int sig, const struct sigaction& before) {
    Change& change = next_change();
    change.kind = Kind::handler;
    change.sig = sig;
    change.old_action = before;
    publish();
}

void TerminalRestore::write(int fd, const std::string& bytes) const noexcept {
    if (output_gone_ == 0 && fd >= 0) write_fully(fd, bytes);
}

void TerminalRestore::undo(const Change& change) const noexcept {
    switch (change.kind) {
        case Kind::modes:
            ::tcsetattr(change.fd, TCSAFLUSH, &change.before);
            break;
        case Kind::bytes:
            write(change.fd, change.undo);
            break;
        case Kind::handler:
            ::sigaction(change.sig, &change.old_action, nullptr);
            break;
    }
}

void TerminalRestore::redo(const Change& change) const noexcept {
    switch (change.kind) {
        case Kind::modes:
            ::tcsetattr(change.fd, TCSAFLUSH, &change.after);
            break;
        case Kind::bytes:
            write(change.fd, change.made);
            break;
        case Kind::handler:
            break;
    }
}

void TerminalRestore::unwind() noexcept {
    const int saved_errno = errno;
    // Each change is taken off before it is undone, so that a signal that
    // comes in between never undoes it twice.
    while (count_ > 0) {
        const sig_atomic_t top = count_ - 1;
        count_ = top;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        undo(changes_[static_cast<std::size_t>(top)]);
    }
    errno = saved_errno;
}

void TerminalRestore::undo_terminal() noexcept {
    const int saved_errno = errno;
    for (std::size_t i = size(); i-- > 0;)
        if (changes_[i].kind != Kind::handler) undo(changes_[i]);
    errno = saved_errno;
}

void TerminalRestore::redo_terminal() noexcept {
    const int saved_errno = errno;
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i)
        if (changes_[i].kind != Kind::handler) redo(changes_[i]);
    errno = saved_errno;
}

void TerminalRestore::set_ending(int fd, std::string_view bytes) {
    const sig_atomic_t copy = 1 - ending_copy_;
    ending_[static_cast<std::size_t>(copy)].assign(bytes);
    ending_fd_ = fd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ending_copy_ = copy;
}

void TerminalRestore::write_ending() const noexcept {
    const int saved_errno = errno;
    write(ending_fd_, ending_[static_cast<std::size_t>(ending_copy_)]);
    errno = saved_errno;
}

}  // namespace fernapp
