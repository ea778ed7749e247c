#include "console/stream_front_end.hpp"

#include <unistd.h>

#include <cerrno>

#include "console/cp437.hpp"
#include "failure/failure.hpp"
#include "platform/fd_io.hpp"

namespace fernapp {

std::string row_as_text(const Screen& screen, int row, const Charset& charset) {
    std::string text;
    int last = screen_columns;
    while (last >= 1 && (screen.cell(row, last).ch == ' ' || screen.cell(row, last).ch == 0))
        --last;
    for (int col = 1; col <= last; ++col) charset.append_glyph(text, screen.cell(row, col).ch);
    return text;
}

std::string screen_as_text(const Screen& screen, const Charset& charset) {
    std::string text;
    std::size_t kept = 0;  // where the last row that is not empty ends
    for (int row = 1; row <= screen_rows; ++row) {
        const std::string shown = row_as_text(screen, row, charset);
        text += shown;
        if (!shown.empty()) kept = text.size();
        text += '\n';
    }
    if (kept == 0) return {};
    text.resize(kept);
    return text + "\n\f\n";
}

StreamFrontEnd::StreamFrontEnd(int in_fd, int out_fd, Charset charset)
    : out_fd_(out_fd),
      interactive_(::isatty(in_fd) == 1 && ::isatty(out_fd) == 1),
      charset_(charset),
      input_(in_fd, KeyDecoder({}, std::move(charset), KeyDecoder::Mode::stream)) {}

Key StreamFrontEnd::wait_key(const Screen& screen) {
    if (interactive_ && !input_.key_ready()) emit(screen);
    if (auto key = input_.next_key()) return *key;
    raise_input_ended();
}

void StreamFrontEnd::screen_will_scroll(const Screen& screen) {
    scrolled_off_ += row_as_text(screen, 1, charset_);
    scrolled_off_ += '\n';
}

void StreamFrontEnd::emit(const Screen& screen) {
    // When nobody reads the output any more (a closed pipe, a terminal that
    // hung up), the screens stop and the run goes on all the same.
    if (output_gone_) {
        scrolled_off_.clear();
        return;
    }
    std::string text = screen_as_text(screen, charset_);
    if (interactive_) {
        if (text == last_shown_ && scrolled_off_.empty()) return;
        last_shown_ = text;
    }
    // The rows that scrolled away are written once, before the screen that
    // pushed them out.
    if (!scrolled_off_.empty()) {
        if (text.empty()) {
            while (!scrolled_off_.empty() && scrolled_off_.back() == '\n') scrolled_off_.pop_back();
            text = scrolled_off_.empty() ? std::string() : "\n\f\n";
        }
        text.insert(0, scrolled_off_);
        scrolled_off_.clear();
    }
    if (!write_fully(out_fd_, text) && errno != EAGAIN) output_gone_ = true;
}

}  // namespace fernapp
