// Turns terminal bytes into keys: the terminal's own key strings (from
// terminfo), then the fixed forms of the key table for a whole CSI or SS3
// sequence, characters through the locale's charset, and what is pending
// decided by 25 ms of silence. Only ESC [, ESC O and the table's strings
// begin a sequence: ESC and any other byte is Esc, then that byte. A
// sequence the silence cuts short, or a byte that cannot go on with it,
// leaves the keys that were typed: Esc, then the bytes after it. A whole
// sequence that no table knows is one key without meaning (the bell). Free
// of I/O; time is passed in.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.hpp"
#include "console/key.hpp"

namespace fernapp {

class KeyDecoder {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds escape_silence{25};

    enum class Mode {
        terminal,  // Enter is CR; DEL and ^H are Backspace
        stream,    // LF, CR or CR LF is Enter
    };

    KeyDecoder(std::vector<KeyString> table, Charset charset, Mode mode);

    // The fixed forms of the key table (console/key_table.hpp), written out.
    static std::vector<KeyString> fixed_forms();

    void feed(std::string_view bytes, Time now);
    // The next key that is decided by `now`.
    std::optional<Key> next(Time now);
    // The same key without taking it.
    std::optional<Key> peek(Time now);
    // Whether a key is decided and waiting to be taken.
    bool has_key() const { return !keys_.empty(); }
    // When a pending sequence or character will be decided by silence, if
    // one is pending.
    std::optional<Time> deadline() const;
    // End of input: whatever is pending is decided now.
    void finish();
    // Drops every key and byte not yet taken.
    void discard();
    // How many bytes of an escape sequence or a character are held, waiting
    // to be decided.
    std::size_t pending_bytes() const { return escape_.size() + character_.size(); }

  private:
    void take_byte(std::uint8_t byte);
    void take_plain(std::uint8_t byte);
    void take_character_byte(std::uint8_t byte);
    void resolve_escape(bool silent);
    void decide_silence();
    // The sequence was no key: Esc, then the bytes after it read afresh.
    void escape_as_typed();
    void emit(Key key) { keys_.push_back(key); }

    std::vector<KeyString> table_;
    std::size_t longest_key_ = 32;  // what an escape sequence being collected may grow to
    Charset charset_;
    Mode mode_;
    std::deque<Key> keys_;
    std::string escape_;  // an escape sequence being collected
    // The sequence grew beyond the longest key string: the parameter bytes
    // past that are not kept, and it is one key without meaning however it ends.
    bool overlong_ = false;
    Time last_byte_time_{};
    std::string character_;  // the bytes of a character being collected
    bool after_cr_ = false;
};

}  // namespace fernapp
