#include "console/stream_front_end.hpp"



#include "failure/failure.hpp"
#include "console/cp437.hpp"
#include "dosfile/fd_io.hpp"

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
    raise_input_ended();
}

void StreamFrontEnd::emit(const Screen& screen) {
    // When nobody reads the output any more, the run goes on all the same.
    write_fully(out_fd_, screen_as_text(screen, utf8_));
}

}  // namespace fernapp
