#include "console/key_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fernapp {

bool KeyInput::read_more(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready < 0) {
        ended_ = true;  // the input cannot be waited for: it has ended
        return false;
    }
    if (ready == 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) {
        ended_ = true;  // a read error ends the input as its end does
        return false;
    }
    decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                  std::chrono::steady_clock::now());
    return false;
}

std::optional<Key> KeyInput::next_key(const std::function<void()>& interrupted) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (auto key = decoder_.next(now)) return key;
        if (ended_) {
            decoder_.finish();
            return decoder_.next(now);
        }
        std::optional<std::chrono::steady_clock::time_point> deadline = decoder_.deadline();
        if (idle_limit_) {
            const auto give_up = last_taken_ + *idle_limit_;
            if (now >= give_up) {
                timed_out_ = true;
                return std::nullopt;
            }
            if (!deadline || give_up < *deadline) deadline = give_up;
        }
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count();
            timeout = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30)) + 1;
        }
        if (read_more(timeout) && interrupted) interrupted();
    }
}

bool KeyInput::key_ready() {
    if (!decoder_.has_key() && !ended_) read_more(0);
    return decoder_.has_key() || ended_;
}

bool KeyInput::take_if_next(Key key) {
    auto now = std::chrono::steady_clock::now();
    if (!decoder_.peek(now) && !ended_) {
        read_more(0);
        now = std::chrono::steady_clock::now();
    }
    if (decoder_.peek(now) != key) return false;
    decoder_.next(now);
    return true;
}

void KeyInput::discard() {
    decoder_.discard();
    // Bytes already waiting in the terminal are dropped as well, up to a
    // bound: input that keeps flooding in must not hold the program here.
    for (int reads = 0; !ended_ && reads < 64; ++reads) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0) ended_ = true;
            break;
        }
    }
    decoder_.discard();
}

}  // namespace fernapp
