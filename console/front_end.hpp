// The front end: where keys come from and where the screen model is shown.
// One interface, two implementations (terminal and stream); the form never
// knows which one runs.
#pragma once

#include <exception>
#include <string_view>

#include "console/key.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"

namespace fernapp {

// Thrown by a front end whose visitor has typed nothing for too long: the
// program ends at once, with no report and no file.
struct SessionIdle : std::exception {
    const char* what() const noexcept override { return "the session went idle"; }
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // Shows the screen as it stands, then waits for the next key. At the end
    // of input it raises failure 62, "Input past end of file".
    virtual Key wait_key(const Screen& screen) = 0;
    // Drops every key typed so far and not yet taken.
    virtual void discard_pending_keys() = 0;
    // Takes the next key if it has been typed already and is break (Ctrl+C),
    // as DOS looks for break between statements; never waits.
    virtual bool take_break_key() { return false; }
    // Called before the screen is cleared, with the screen as it was.
    virtual void screen_will_clear(const Screen& screen) = 0;
    // Called before rows 1-24 scroll up, with row 1 still on the screen.
    virtual void screen_will_scroll(const Screen&) {}
    // Shows the screen as it stands, without waiting; at the end of the
    // program it leaves the terminal's cursor where the screen's stands.
    virtual void present(const Screen& screen) = 0;
    // Shows the screen as it stands while the program works on without a
    // read (after Enter, before waiting for a tone): the cursor hidden.
    virtual void show_busy(const Screen&) {}
    // Whether keys come from a keyboard and the screen is a terminal.
    virtual bool is_console() const = 0;
    virtual SoundOutput& sound() = 0;
    virtual TimeSource& time() = 0;
    // The application file has been written: shown as `name` (DOS text),
    // lying in the current directory as `disk_name`, holding `bytes`. A front
    // end that can hand it to the user does so when the program ends.
    virtual void file_written(std::string_view name, std::string_view disk_name,
                              std::string_view bytes) {
        (void)name, (void)disk_name, (void)bytes;
    }
    // The application file could not be written (`reason` says why), and
    // the user keeps it: shown as `name`, holding `bytes`. A front end that
    // can hand it over does so when the program ends, saying it was not kept.
    virtual void file_not_stored(std::string_view name, std::string_view bytes,
                                 std::string_view reason) {
        (void)name, (void)bytes, (void)reason;
    }
};

}  // namespace fernapp
