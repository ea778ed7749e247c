// The terminal front end: raw mode through termios, keys through the key
// decoder, the screen through the renderer. What it changes (the terminal's
// modes, the keypad and margins, the signal handlers) goes on an undo stack
// (console/terminal_restore.hpp) that its end and an ending signal unwind,
// so the terminal and the handlers are as they were on every way out.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "console/front_end.hpp"
#include "console/key_input.hpp"
#include "console/renderer.hpp"
#include "console/terminal_caps.hpp"

namespace fernapp {

class TerminalFrontEnd : public FrontEnd {
  public:
    TerminalFrontEnd(int in_fd, int out_fd, Charset charset);
    ~TerminalFrontEnd() override;

    Key wait_key(const Screen& screen) override;
    void discard_pending_keys() override { input_->discard(); }
    bool take_break_key() override { return input_->take_if_next(Key::character(key_break)); }
    void screen_will_clear(const Screen&) override {}
    void present(const Screen& screen) override;
    void show_busy(const Screen& screen) override { show(screen); }
    bool is_console() const override { return true; }
    SoundOutput& sound() override { return *sound_; }
    TimeSource& time() override { return time_; }

  private:
    void enter_raw_mode();
    void show(const Screen& screen, bool final = false);
    void write_out(const std::string& bytes);
    void note_last_row(int shown_rows, int terminal_rows);
    bool large_enough(int& rows, int& cols) const;

    int in_fd_;
    int out_fd_;
    bool output_gone_ = false;  // the terminal takes nothing more
    // The last row with text and the terminal's height when the move to the
    // line below was last made for an ending signal.
    int noted_last_row_ = -1;
    int noted_terminal_rows_ = -1;
    Charset charset_;
    bool linux_console_;
    TerminalCaps caps_;
    Renderer renderer_;
    std::unique_ptr<KeyInput> input_;
    std::unique_ptr<SoundOutput> sound_;
    SystemTime time_;
    termios saved_{};
};

}  // namespace fernapp
