// Keys as the line editor sees them: a character (any byte, control codes
// included, as the keyboard gives them) or one of the PC editing keys.
#pragma once

#include <cstdint>
#include <string>

namespace fernapp {

enum class KeyName : std::uint8_t {
    character,  // `ch` holds the byte; Enter is 13, Ctrl+C is 3, Backspace is 8, ...
    left,
    right,
    up,
    down,
    home,
    end,
    insert,
    del,
    ctrl_left,
    ctrl_right,
    ctrl_end,
    ctrl_home,
    ctrl_page_down,
    function,  // F1-F12
    other,     // any other special key: the bell
    refused,   // a typed character that the DOS character set lacks: the bell
};

struct Key {
    KeyName name = KeyName::character;
    std::uint8_t ch = 0;
    bool operator==(const Key&) const = default;

    static constexpr Key character(std::uint8_t c) { return Key{KeyName::character, c}; }
    static constexpr Key named(KeyName n) { return Key{n, 0}; }
};

// The bytes a terminal sends for a key, and the key they stand for.
struct KeyString {
    std::string bytes;
    Key key;
};

constexpr std::uint8_t key_enter = 13;
constexpr std::uint8_t key_break = 3;
constexpr std::uint8_t key_backspace = 8;
constexpr std::uint8_t key_tab = 9;
constexpr std::uint8_t key_escape = 27;

}  // namespace fernapp
