#include "console/key_decoder.hpp"

#include <algorithm>
#include <span>

#include "console/cp437.hpp"
#include "console/key_table.hpp"

namespace fernapp {

namespace {

bool is_csi_final(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool is_csi_middle(std::uint8_t b) {
    return b >= 0x20 && b <= 0x3F;
}
// SS3 forms may carry a modifier before their final, as older xterms sent
// (ESC O 5 D).
bool is_ss3_parameter(std::uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeyString> table, Charset charset, Mode mode)
    : table_(std::move(table)), charset_(std::move(charset)), mode_(mode) {
    // The fixed forms are read from the key table once a sequence is whole,
    // so where the terminal's own strings name the same bytes the
    // terminal's meaning is found first.
    for (const auto& entry : table_) longest_key_ = std::max(longest_key_, entry.bytes.size());
}

std::vector<KeyString> KeyDecoder::fixed_forms() {
    return fixed_key_strings();
}

void KeyDecoder::feed(std::string_view bytes, Time now) {
    // Silence is counted from the last byte, so a sequence that arrives slowly
    // byte by byte still decodes.
    for (char c : bytes) take_byte(static_cast<std::uint8_t>(c));
    if (!bytes.empty()) last_byte_time_ = now;
}

std::optional<Key> KeyDecoder::peek(Time now) {
    if (keys_.empty() && pending_bytes() > 0 && now - last_byte_time_ >= escape_silence)
        decide_silence();
    if (keys_.empty()) return std::nullopt;
    return keys_.front();
}

std::optional<Key> KeyDecoder::next(Time now) {
    std::optional<Key> key = peek(now);
    if (key) keys_.pop_front();
    return key;
}

std::optional<KeyDecoder::Time> KeyDecoder::deadline() const {
    if (pending_bytes() == 0) return std::nullopt;
    return last_byte_time_ + escape_silence;
}

void KeyDecoder::finish() {
    // Deciding a sequence reads the bytes after its ESC afresh, which can
    // leave another sequence or character pending, so decide until nothing
    // is left.
    while (pending_bytes() > 0) decide_silence();
}

void KeyDecoder::decide_silence() {
    if (!escape_.empty()) {
        resolve_escape(true);
    } else if (!character_.empty()) {
        // The start of a character that never came whole: one refused key.
        character_.clear();
        emit(Key::named(KeyName::refused));
    }
}

void KeyDecoder::discard() {
    keys_.clear();
    escape_.clear();
    overlong_ = false;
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
    Charset::Decoded d;
    if (charset_.kind() == Charset::Kind::ascii) {
        // The C locale has no character above 127, yet the terminal sends
        // whole characters of its own, mostly in UTF-8: the bytes of one are
        // one refused key, not one a byte.
        d = Charset::utf8().decode(character_);
        if (d.status == Charset::Decoded::Status::character)
            d.status = Charset::Decoded::Status::invalid;
    } else {
        d = charset_.decode(character_);
    }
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
    // A sequence grown beyond the longest key string matches none.
    std::span<const KeyString> entries = table_;
    if (overlong_) entries = {};
    for (const auto& entry : entries) {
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

    const Key unknown = Key::named(KeyName::other);
    if (silent) {
        // Cut short by the silence: the keys that were typed, unless the
        // sequence had already grown too long to be any key.
        if (overlong_) {
            escape_.clear();
            overlong_ = false;
            emit(unknown);
            return;
        }
        escape_as_typed();
        return;
    }

    // Nothing in the table: the shape of the sequence tells where it ends.
    const auto second = static_cast<std::uint8_t>(escape_[1]);
    if (second != '[' && second != 'O') {
        // ESC and a byte that begins no sequence, however fast it came.
        escape_as_typed();
        return;
    }
    if (escape_.size() == 2) return;
    const auto last = static_cast<std::uint8_t>(escape_.back());
    if (second == '[' ? is_csi_middle(last) : is_ss3_parameter(last)) {
        // Parameter bytes beyond the longest key string can never make a
        // key, so they need not be kept.
        if (escape_.size() > longest_key_) {
            escape_.pop_back();
            overlong_ = true;
        }
        return;
    }
    if (is_csi_final(last)) {
        // A whole sequence: a key of the key table's fixed forms, or one
        // that no table knows.
        const Key key = overlong_ ? unknown : fixed_form_key(escape_).value_or(unknown);
        escape_.clear();
        overlong_ = false;
        emit(key);
        return;
    }
    // A byte that cannot go on with the sequence (a control byte, a byte
    // above 127): what came before it was typed, and it counts on its own.
    if (overlong_) {
        escape_.clear();
        overlong_ = false;
        emit(unknown);
        take_byte(last);
        return;
    }
    escape_as_typed();
}

void KeyDecoder::escape_as_typed() {
    const std::string rest = escape_.substr(1);
    escape_.clear();
    overlong_ = false;
    emit(Key::character(key_escape));
    for (char c : rest) take_byte(static_cast<std::uint8_t>(c));
}

}  // namespace fernapp
