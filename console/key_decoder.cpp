#include "console/key_decoder.hpp"

#include <algorithm>

#include "console/cp437.hpp"

namespace fernapp {

namespace {

bool is_csi_final(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool is_csi_middle(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeyString> table, Charset charset, Mode mode)
    : table_(std::move(table)), charset_(std::move(charset)), mode_(mode) {
    // The fixed forms come after the terminal's own strings, so where both
    // name the same bytes the terminal's meaning is found first.
    for (auto& form : fixed_forms()) table_.push_back(std::move(form));
    for (const auto& entry : table_) longest_key_ = std::max(longest_key_, entry.bytes.size());
}

std::vector<KeyString> KeyDecoder::fixed_forms() {
    using N = KeyName;
    std::vector<KeyString> forms;
    struct Final {
        char final;
        KeyName plain;
        KeyName ctrl;
    };
    static constexpr Final finals[] = {
        {'A', N::up, N::other},       {'B', N::down, N::other},     {'C', N::right, N::ctrl_right},
        {'D', N::left, N::ctrl_left}, {'H', N::home, N::ctrl_home}, {'F', N::end, N::ctrl_end},
    };
    for (const auto& f : finals) {
        forms.push_back({std::string("\x1b[") + f.final, Key::named(f.plain)});
        forms.push_back({std::string("\x1bO") + f.final, Key::named(f.plain)});
        forms.push_back({std::string("\x1b[1;5") + f.final, Key::named(f.ctrl)});
    }
    struct Tilde {
        int number;
        KeyName plain;
        KeyName ctrl;
    };
    static constexpr Tilde tildes[] = {
        {1, N::home, N::ctrl_home}, {2, N::insert, N::other}, {3, N::del, N::other},
        {4, N::end, N::ctrl_end},   {5, N::other, N::other},  {6, N::other, N::ctrl_page_down},
        {7, N::home, N::ctrl_home}, {8, N::end, N::ctrl_end},
    };
    for (const auto& t : tildes) {
        forms.push_back({"\x1b[" + std::to_string(t.number) + "~", Key::named(t.plain)});
        forms.push_back({"\x1b[" + std::to_string(t.number) + ";5~", Key::named(t.ctrl)});
    }
    // F1-F12: SS3 P-S and CSI 11-24 ~.
    for (char c : {'P', 'Q', 'R', 'S'}) {
        forms.push_back({std::string("\x1bO") + c, Key::named(N::function)});
        forms.push_back({std::string("\x1b[1;5") + c, Key::named(N::function)});
    }
    for (int n : {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24}) {
        forms.push_back({"\x1b[" + std::to_string(n) + "~", Key::named(N::function)});
        forms.push_back({"\x1b[" + std::to_string(n) + ";5~", Key::named(N::function)});
    }
    return forms;
}

void KeyDecoder::feed(std::string_view bytes, Time now) {
    // Silence is counted from the last byte, so a sequence that arrives slowly
    // byte by byte still decodes.
    for (char c : bytes) take_byte(static_cast<std::uint8_t>(c));
    if (!bytes.empty()) escape_time_ = now;
}

std::optional<Key> KeyDecoder::peek(Time now) {
    if (keys_.empty() && !escape_.empty() && now - escape_time_ >= escape_silence)
        resolve_escape(true);
    if (keys_.empty()) return std::nullopt;
    return keys_.front();
}

std::optional<Key> KeyDecoder::next(Time now) {
    std::optional<Key> key = peek(now);
    if (key) keys_.pop_front();
    return key;
}

std::optional<KeyDecoder::Time> KeyDecoder::deadline() const {
    if (escape_.empty()) return std::nullopt;
    return escape_time_ + escape_silence;
}

void KeyDecoder::finish() {
    // Deciding ESC and a control byte can leave that byte pending on its own
    // (another ESC), so decide until nothing is left.
    while (!escape_.empty()) resolve_escape(true);
    if (!character_.empty()) emit(Key::named(KeyName::refused));
    character_.clear();
}

void KeyDecoder::discard() {
    keys_.clear();
    escape_.clear();
    character_.clear();
    after_cr_ = false;
}

void KeyDecoder::take_byte(std::uint8_t byte) {
    if (!character_.empty()) {
        take_character_byte(byte);
        return;
    }
    if (!escape_.empty()) {
        escape_ += static_cast<char>(byte);
        resolve_escape(false);
        return;
    }
    if (byte == key_escape) {
        escape_.assign(1, static_cast<char>(key_escape));
        after_cr_ = false;
        return;
    }
    if (byte < 0x80) {
        take_plain(byte);
        return;
    }
    after_cr_ = false;
    take_character_byte(byte);
}

void KeyDecoder::take_character_byte(std::uint8_t byte) {
    character_ += static_cast<char>(byte);
    Charset::Decoded d = charset_.decode(character_);
    // No charset has characters this long: what came so far stands for nothing.
    constexpr std::size_t longest_character = 8;
    if (d.status == Charset::Decoded::Status::incomplete) {
        if (character_.size() < longest_character) return;
        d = {Charset::Decoded::Status::invalid, character_.size(), 0};
    }
    // What follows the character (the byte that broke a sequence) is read afresh.
    const std::string rest = character_.substr(std::min(d.length, character_.size()));
    character_.clear();
    std::optional<std::uint8_t> dos;
    if (d.status == Charset::Decoded::Status::character) dos = cp437_from_unicode(d.code);
    emit(dos ? Key::character(*dos) : Key::named(KeyName::refused));
    for (char c : rest) take_byte(static_cast<std::uint8_t>(c));
}

void KeyDecoder::take_plain(std::uint8_t byte) {
    const bool after_cr = after_cr_;
    after_cr_ = false;
    if (byte == 127) {
        emit(Key::character(key_backspace));
        return;
    }
    if (mode_ == Mode::stream) {
        if (byte == '\n') {
            if (!after_cr) emit(Key::character(key_enter));
            return;
        }
        if (byte == '\r') after_cr_ = true;
    }
    emit(Key::character(byte));
}

void KeyDecoder::resolve_escape(bool silent) {
    bool exact = false;
    bool prefix = false;
    Key match;
    for (const auto& entry : table_) {
        if (entry.bytes.size() < escape_.size()) continue;
        if (entry.bytes.compare(0, escape_.size(), escape_) != 0) continue;
        if (entry.bytes.size() == escape_.size()) {
            if (!exact) match = entry.key;
            exact = true;
        } else {
            prefix = true;
        }
    }
    if (exact && (!prefix || silent)) {
        escape_.clear();
        emit(match);
        return;
    }
    if (prefix && !silent) return;

    // Nothing in the table: tell the shape of the sequence to know where it ends.
    if (escape_.size() == 1) {  // a lone ESC after the silence
        escape_.clear();
        emit(Key::character(key_escape));
        return;
    }
    const auto second = static_cast<std::uint8_t>(escape_[1]);
    const auto last = static_cast<std::uint8_t>(escape_.back());
    if (second == '[' || second == 'O') {
        if (silent) {
            escape_.clear();
            return;
        }
        if (escape_.size() == 2) return;
        if (second == '[' && is_csi_middle(last)) {
            // Parameter bytes beyond the longest key string can never make a
            // key; the sequence is dropped whole at its end, so they need not
            // be kept.
            if (escape_.size() > longest_key_) escape_.pop_back();
            return;
        }
        if ((second == 'O' || is_csi_final(last)) && last >= 0x20) {
            escape_.clear();  // an unknown sequence, dropped whole
            return;
        }
        // A control byte inside the sequence ends it; the byte counts on its own.
        escape_.clear();
        take_byte(last);
        return;
    }
    // ESC and a byte that begins no sequence, however fast it came: Esc, then
    // the bytes after it read afresh.
    const std::string rest = escape_.substr(1);
    escape_.clear();
    emit(Key::character(key_escape));
    for (char c : rest) take_byte(static_cast<std::uint8_t>(c));
}

}  // namespace fernapp
