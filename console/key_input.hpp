// Reads key bytes from a file descriptor into a key decoder, waiting with
// poll(2) so that a lone ESC is decided after its silence. Shared by both
// front ends.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "console/key_decoder.hpp"

namespace fernapp {

class KeyInput {
  public:
    KeyInput(int fd, KeyDecoder decoder) : fd_(fd), decoder_(std::move(decoder)) {}

    // The next key; none at the end of input. `interrupted` runs when a signal
    // breaks the wait (a resize, say) and returns whether to go on waiting.
    std::optional<Key> next_key(const std::function<void()>& interrupted = {});
    // Whether the next key can be had without waiting: typed already, or the
    // input has ended.
    bool key_ready();
    // A key already read and decided, without waiting or reading more.
    std::optional<Key> ready_key() { return decoder_.next(std::chrono::steady_clock::now()); }
    // Drops keys that were typed and not yet taken, and bytes waiting unread.
    void discard();
    // Gives up waiting once `limit` has passed since the last keep_alive
    // (or the start): next_key then returns none, and timed_out tells it
    // apart from the end of input. Bytes alone do not keep it waiting: keys
    // that nothing takes must not hold a session.
    void set_idle_limit(std::chrono::milliseconds limit) { idle_limit_ = limit; }
    // A key has been taken: the idle limit counts from now.
    void keep_alive() { last_taken_ = std::chrono::steady_clock::now(); }
    bool timed_out() const { return timed_out_; }
    // Takes the next key if it has been typed already and is `key`; never waits.
    bool take_if_next(Key key);

  private:
    // Waits up to `timeout_ms` for bytes and feeds them to the decoder; true
    // when a signal broke the wait.
    bool read_more(int timeout_ms);

    int fd_;
    KeyDecoder decoder_;
    bool ended_ = false;
    std::optional<std::chrono::milliseconds> idle_limit_;
    std::chrono::steady_clock::time_point last_taken_ = std::chrono::steady_clock::now();
    bool timed_out_ = false;
};

}  // namespace fernapp
