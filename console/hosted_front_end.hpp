// The hosted front end: the terminal renderer and the key decoder over the
// pipes that websocketd connects to one visitor's page, where xterm.js draws
// the screen. The terminal is a fixed 80x25 xterm: nothing asks terminfo or
// termios. What a terminal cannot carry goes to the page as private OSC
// sequences, which the page consumes and never shows:
//   ESC ] 7707 ; tone ; HERTZ ; MILLISECONDS ESC \    a tone starts
//   ESC ] 7707 ; tone-stop ESC \                       a sounding tone stops
//   ESC ] 7707 ; file ; NAME ; BYTES ESC \             the written file, for download
//   ESC ] 7707 ; file-kept ; NAME ; BYTES ESC \        the file that could not be
//                                                      written: the visitor's only copy
//   ESC ] 7707 ; idle-warning ; MILLISECONDS ESC \    the idle limit is that near
//   ESC ] 7707 ; end ; idle ; MILLISECONDS ESC \       no key came for that long
//   ESC ] 7707 ; end ESC \                             the program has ended
// NAME (in UTF-8) and BYTES are written as hexadecimal digits, two a byte.
// The idle limit counts keys the form takes: a key that changes nothing on
// the screen (one the form ignores, or rings the bell for) does not count.
// The idle warning comes once in each stretch without such a key, when a
// minute of the idle limit is left (half the limit, where that is shorter);
// the bare end comes last, so that the page tells a program that ended from
// a connection that was lost.
//
// The server learns what it must log, apart from the page's stream, on a
// report descriptor of its own (FERNAPP_LANDED_FD), one line each:
//   landed NAME      the file lies in the spool as NAME (its name on disk)
//   not-landed WHY   the file could not be written in the spool, for this reason
//   idle             the session ends for the idle limit
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/front_end.hpp"
#include "console/key_input.hpp"
#include "console/renderer.hpp"
#include "console/terminal_caps.hpp"

namespace fernapp {

constexpr std::chrono::minutes default_idle_limit{15};

// The idle limit FERNAPP_IDLE_MINUTES gives: a positive number of minutes
// (decimals allowed, as 0.5) up to a day; none for any other text.
std::optional<std::chrono::milliseconds> parse_idle_minutes(std::string_view text);

// How long before the idle limit the page is warned: a minute, or half the
// limit where that is shorter.
std::chrono::milliseconds idle_warning_lead(std::chrono::milliseconds idle_limit);

// The bytes as hexadecimal digits, two a byte, lower case.
std::string hex_bytes(std::string_view bytes);

// A private sequence for the page: the fields joined by ";".
std::string page_notice(std::initializer_list<std::string_view> fields);

class HostedFrontEnd : public FrontEnd {
  public:
    // `report_fd` (none: -1) takes the server's report lines.
    HostedFrontEnd(int in_fd, int out_fd, std::chrono::milliseconds idle_limit, int report_fd = -1);
    ~HostedFrontEnd() override;

    Key wait_key(const Screen& screen) override;
    void discard_pending_keys() override { input_.discard(); }
    bool take_break_key() override { return input_.take_if_next(Key::character(key_break)); }
    void show_busy(const Screen& screen) override { show(screen, false); }
    void screen_will_clear(const Screen&) override {}
    void present(const Screen& screen) override;
    // A visitor at a keyboard: tones wait for each other and a report waits
    // for a key, as on a terminal.
    bool is_console() const override { return true; }
    SoundOutput& sound() override { return sound_; }
    TimeSource& time() override { return time_; }
    void file_written(std::string_view name, std::string_view disk_name,
                      std::string_view bytes) override;
    void file_not_stored(std::string_view name, std::string_view bytes,
                         std::string_view reason) override;

  private:
    // The tone and the bell as the page plays them.
    class PageSound : public SoundOutput {
      public:
        explicit PageSound(HostedFrontEnd& owner) : owner_(owner) {}
        void start_tone(int hertz, Duration length) override;
        void stop_tone() override;
        void bell() override;

      private:
        HostedFrontEnd& owner_;
    };

    void write_out(std::string_view bytes);
    // The next key, if one comes before `limit` has passed since the last
    // input; none otherwise. The end of input ends the run.
    std::optional<Key> key_within(std::chrono::milliseconds limit);
    // Brings the page up to date with the screen, the bell included.
    void show(const Screen& screen, bool final);

    void report(std::string_view line);

    int out_fd_;
    int report_fd_;
    bool idle_warned_ = false;  // in this stretch without a taken key
    std::chrono::milliseconds idle_limit_;
    TerminalCaps caps_;
    Renderer renderer_;
    KeyInput input_;
    PageSound sound_;
    SystemTime time_;
    std::string file_notice_;    // sent once the last screen is shown
    bool bell_pending_ = false;  // rung since the screen was last shown
};

}  // namespace fernapp
