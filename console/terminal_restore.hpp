// What the terminal front end changed, kept where its signal handlers can
// reach it: an undo stack of the terminal's modes, the bytes that set the
// terminal's own modes, and the signal handlers, in the order they were
// changed; the move below the last row for an ending by a signal; and
// whether a resize or a stop asks for a redraw.
//
// The front end's end and an ending signal both unwind the stack, the last
// change first; a stop undoes the terminal's changes and makes them again
// when the program goes on. Everything the signal path reads is written
// before it can run and is not touched while it may: it allocates nothing,
// takes no lock and calls only async-signal-safe functions. Nothing is
// truncated: a string is kept whole, and a change beyond the stack's room
// is refused with an exception when it is recorded.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace fernapp {

class TerminalRestore {
  public:
    static constexpr std::size_t capacity = 16;

    TerminalRestore() = default;
    TerminalRestore(const TerminalRestore&) = delete;
    TerminalRestore& operator=(const TerminalRestore&) = delete;

    // Records a change just made. Each throws std::length_error when the
    // stack is full.
    // The terminal's modes on `fd` went from `before` to `after`.
    void modes_set(int fd, const termios& before, const termios& after);
    // `made` was written to `fd`; `undo` writes the terminal's modes back.
    void bytes_written(int fd, std::string made, std::string undo);
    // The handler of `sig` was replaced; `before` was its disposition.
    void handler_set(int sig, const struct sigaction& before);

    // Undoes every change, the last first, and forgets them. Signal-safe.
    void unwind() noexcept;
    // Undoes the terminal's modes and bytes, the handlers left as they are,
    // and makes them again: around a stop. Signal-safe.
    void undo_terminal() noexcept;
    void redo_terminal() noexcept;
    // How many changes are recorded.
    std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }

    // The terminal takes nothing more: bytes are no longer written.
    void output_gone() noexcept { output_gone_ = 1; }

    // The bytes an ending by a signal writes after unwinding, to `fd`: set
    // afresh as the screen changes, read by the handler. Two copies, so that
    // the handler reads the one not being rewritten.
    void set_ending(int fd, std::string_view bytes);
    void write_ending() const noexcept;

    // A size change or a return from a stop: the screen is drawn again.
    void note_redraw() noexcept { redraw_ = 1; }
    bool take_redraw() noexcept {
        const bool asked = redraw_ != 0;
        redraw_ = 0;
        return asked;
    }

  private:
    enum class Kind { modes, bytes, handler };
    struct Change {
        Kind kind = Kind::modes;
        int fd = -1;  // modes, bytes
        termios before{};
        termios after{};
        std::string made;  // bytes
        std::string undo;
        int sig = 0;  // handler
        struct sigaction old_action {};
    };

    Change& next_change();
    void publish() noexcept;
    void undo(const Change& change) const noexcept;
    void redo(const Change& change) const noexcept;
    void write(int fd, const std::string& bytes) const noexcept;

    std::array<Change, capacity> changes_{};
    volatile sig_atomic_t count_ = 0;
    volatile sig_atomic_t output_gone_ = 0;
    volatile sig_atomic_t redraw_ = 0;
    std::array<std::string, 2> ending_;
    volatile sig_atomic_t ending_copy_ = 0;
    volatile sig_atomic_t ending_fd_ = -1;
};

}  // namespace fernapp
