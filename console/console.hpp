// The console operations every screen is drawn and read through: clear the
// screen, set the colours, position the cursor, write text, read a line, read
// an item and sound a tone.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "console/front_end.hpp"
#include "console/line_editor.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"

namespace fernapp {

// Thrown when break (Ctrl+C) ends a read; the program frame ends the run.
struct BreakRequest : std::exception {
    const char* what() const noexcept override { return "break"; }
};

class Console : private ScreenClient {
  public:
    Console(Screen& screen, FrontEnd& front_end, Tone& tone);
    ~Console() override;

    void clear_screen() { screen_.clear(); }
    void set_colours(int fg, int bg) { screen_.set_colours(fg, bg); }
    void locate(int row, int col) { screen_.locate(row, col); }
    void write(std::string_view text) { screen_.write(text); }
    void write_line(std::string_view text) { screen_.write_line(text); }
    void line_end() { screen_.line_end(); }
    // Text from outside (a file's name): every byte shown as its glyph.
    void write_glyphs(std::string_view text) { screen_.write_glyphs(text); }

    // Ends the program as a break when Ctrl+C is the next key typed, for
    // work that takes a while between reads.
    void check_break();

    // Read a line: the prompt, the typed line stored unchanged, a line end.
    std::string read_line(std::string_view prompt);
    // Read an item: the prompt and "? ", then one item or "Redo from start".
    std::string read_text_item(std::string_view prompt);
    float read_number_item(std::string_view prompt);

    void sound_tone(int hertz, float ticks) { tone_.sound(hertz, ticks); }
    void bell() { tone_.bell(); }

    // Echo one "*" per typed character instead of the text (the password).
    void set_masked_echo(bool masked) { editor_.set_masked(masked); }

    Screen& screen() { return screen_; }
    FrontEnd& front_end() { return front_end_; }
    Tone& tone() { return tone_; }

  private:
    void screen_bell() override { bell(); }
    void screen_will_clear(const Screen& screen) override { front_end_.screen_will_clear(screen); }
    void screen_will_scroll(const Screen& screen) override {
        front_end_.screen_will_scroll(screen);
    }

    std::string edit_line();
    template <class Item, class Parse>
    Item read_item(std::string_view prompt, Parse parse);

    Screen& screen_;
    FrontEnd& front_end_;
    Tone& tone_;
    LineEditor editor_;
};

}  // namespace fernapp
