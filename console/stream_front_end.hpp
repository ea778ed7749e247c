// The stream front end, for scripts and whole-run tests: keys are the bytes of
// standard input, and every finished screen is written to standard output as
// text followed by a line holding a single form feed; the rows that scrolled
// off its top since it was last written (a long listing's first rows) come
// first. On a terminal that
// cannot place its cursor (both ends a terminal) each read shows the screen
// first, when it changed, so that a question is seen before it is answered.
#pragma once

#include <string>

#include "console/charset.hpp"
#include "console/front_end.hpp"
#include "console/key_input.hpp"

namespace fernapp {

// A screen as plain text in the charset, trailing blanks removed,
// trailing empty rows left out, then a form-feed line. Empty for a blank screen.
std::string screen_as_text(const Screen& screen, const Charset& charset);

// One row of the screen as text in the charset, trailing blanks removed.
std::string row_as_text(const Screen& screen, int row, const Charset& charset);

class StreamFrontEnd : public FrontEnd {
  public:
    StreamFrontEnd(int in_fd, int out_fd, Charset charset);

    Key wait_key(const Screen& screen) override;
    void discard_pending_keys() override { input_.discard(); }
    bool take_break_key() override { return input_.take_if_next(Key::character(key_break)); }
    void screen_will_clear(const Screen& screen) override { emit(screen); }
    void screen_will_scroll(const Screen& screen) override;
    void present(const Screen& screen) override { emit(screen); }
    bool is_console() const override { return false; }
    SoundOutput& sound() override { return silent_; }
    TimeSource& time() override { return time_; }

  private:
    struct Silent : SoundOutput {
        void start_tone(int, Duration) override {}
        void stop_tone() override {}
        void bell() override {}
    };
    void emit(const Screen& screen);

    int out_fd_;
    bool output_gone_ = false;  // nobody reads the screens any more
    bool interactive_;          // someone answers at a terminal
    std::string last_shown_;    // the screen written last, when interactive
    std::string scrolled_off_;  // rows lost off the top since the last write, each with its LF
    Charset charset_;
    KeyInput input_;
    Silent silent_;
    SystemTime time_;
};

}  // namespace fernapp
