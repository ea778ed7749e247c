#include "console/console.hpp"

#include "console/items.hpp"
#include "failure/failure.hpp"

namespace fernapp {

Console::Console(Screen& screen, FrontEnd& front_end, Tone& tone)
    : screen_(screen), front_end_(front_end), tone_(tone), editor_(screen) {
    screen_.set_client(this);
    tone_.set_before_wait([this] { front_end_.show_busy(screen_); });
}

Console::~Console() {
    tone_.set_before_wait(nullptr);
    screen_.set_client(nullptr);
}

std::string Console::edit_line() {
    editor_.start();
    for (;;) {
        switch (editor_.feed(front_end_.wait_key(screen_))) {
            case EditOutcome::go_on:
                break;
            case EditOutcome::bell:
                bell();
                break;
            case EditOutcome::enter:
                // Busy until the next read: the cursor goes at once.
                front_end_.show_busy(screen_);
                return editor_.text();
            case EditOutcome::break_key:
                front_end_.discard_pending_keys();
                editor_.write_break_mark();
                screen_.hide_cursor();
                throw BreakRequest{};
        }
    }
}

void Console::check_break() {
    if (!front_end_.take_break_key()) return;
    front_end_.discard_pending_keys();
    screen_.write_plain("*Break*");
    screen_.hide_cursor();
    throw BreakRequest{};
}

std::string Console::read_line(std::string_view prompt) {
    screen_.write_plain(prompt);
    std::string text = edit_line();
    screen_.line_end();
    return text;
}

template <class Item, class Parse>
Item Console::read_item(std::string_view prompt, Parse parse) {
    for (;;) {
        screen_.write_plain(prompt);
        screen_.write_plain("? ");
        const std::string typed = edit_line();
        screen_.line_end();
        auto item = parse(typed);
        if (item.status == ItemStatus::ok) return item;
        screen_.line_end();
        if (item.status == ItemStatus::overflow) {
            screen_.write_plain("Overflow");
            screen_.line_end();
        }
        screen_.write_plain("Redo from start");
        screen_.line_end();
    }
}

std::string Console::read_text_item(std::string_view prompt) {
    return read_item<TextItem>(prompt, parse_text_item).value;
}

float Console::read_number_item(std::string_view prompt) {
    return read_item<NumberItem>(prompt, parse_number_item).value;
}

}  // namespace fernapp
