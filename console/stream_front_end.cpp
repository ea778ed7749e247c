#include "console/stream_front_end.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/failure.hpp"
#include "console/cp437.hpp"

namespace fernapp {

std::string screen_as_text(const Screen& screen, bool utf8) {
    std::string text;
    std::size_t kept = 0;  // where the last row that is not empty ends
    for (int row = 1; row <= screen_rows; ++row) {
        int last = screen_columns;
        while (last >= 1 && (screen.cell(row, last).ch == ' ' || screen.cell(row, last).ch == 0))
            --last;
        for (int col = 1; col <= last; ++col) append_glyph(text, screen.cell(row, col).ch, utf8);
        if (last >= 1) kept = text.size();
        text += '\n';
    }
    if (kept == 0) return {};
    text.resize(kept);
    return text + "\n\f\n";
}

StreamFrontEnd::StreamFrontEnd(int in_fd, int out_fd, bool utf8)
    : out_fd_(out_fd), utf8_(utf8), input_(in_fd, KeyDecoder({}, utf8, KeyDecoder::Mode::stream)) {}

Key StreamFrontEnd::wait_key(const Screen&) {
    if (auto key = input_.next_key()) return *key;
    throw Failure{input_past_end, failure_place(std::source_location::current()), true};
}

void StreamFrontEnd::emit(const Screen& screen) {
    const std::string text = screen_as_text(screen, utf8_);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(out_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads the output any more; the run goes on
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace fernapp
