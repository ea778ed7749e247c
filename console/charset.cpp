#include "console/charset.hpp"

#include <iconv.h>

#include <cerrno>

#include "console/cp437.hpp"

namespace fernapp {

namespace {

constexpr const char* unicode_form = "UTF-32LE";

std::string utf32(char32_t code) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return bytes;
}

char32_t from_utf32(const unsigned char* bytes) {
    return static_cast<char32_t>(bytes[0]) | static_cast<char32_t>(bytes[1]) << 8 |
           static_cast<char32_t>(bytes[2]) << 16 | static_cast<char32_t>(bytes[3]) << 24;
}

// One iconv conversion, closed with its owner.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts from the start of `in` into at most `room` bytes: the bytes
    // taken and made, and errno's word on why it stopped (0 when all fit).
    struct Step {
        std::size_t taken = 0;
        std::string made;
        int error = 0;
    };
    Step convert(std::string_view in, std::size_t room) const {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start
        std::string out(room, '\0');
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = out.data();
        std::size_t out_left = room;
        Step step;
        if (::iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
            step.error = errno;
        step.taken = in.size() - in_left;
        out.resize(room - out_left);
        step.made = std::move(out);
        return step;
    }

  private:
    iconv_t cd_;
};

std::uint8_t byte_at(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

Charset::Decoded decode_utf8(std::string_view bytes) {
    using Status = Charset::Decoded::Status;
    const std::uint8_t lead = byte_at(bytes, 0);
    if (lead < 0x80) return {Status::character, 1, lead};
    int more;
    char32_t code;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return {Status::invalid, 1, 0};
    }
    for (int i = 1; i <= more; ++i) {
        if (static_cast<std::size_t>(i) >= bytes.size()) return {Status::incomplete, 0, 0};
        const std::uint8_t b = byte_at(bytes, i);
        // A broken sequence: the bytes so far stand for nothing, the one that
        // broke it is read afresh.
        if ((b & 0xC0) != 0x80) return {Status::invalid, static_cast<std::size_t>(i), 0};
        code = (code << 6) | (b & 0x3F);
    }
    const std::size_t length = static_cast<std::size_t>(more) + 1;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {Status::invalid, length, 0};
    return {Status::character, length, code};
}

}  // namespace

struct Charset::Tables {
    Tables(const std::string& name) : to_unicode(unicode_form, name.c_str()) {
        Converter from_unicode(name.c_str(), unicode_form);
        if (!to_unicode.ok() || !from_unicode.ok()) return;
        for (int b = 0; b < 256; ++b) {
            const Converter::Step step = from_unicode.convert(utf32(cp437_glyph(b)), 16);
            if (step.error == 0 && !step.made.empty()) exact[b] = step.made;
        }
        ok = true;
    }

    Converter to_unicode;
    std::array<std::string, 256> exact;  // each DOS glyph's form; empty where it has none
    bool ok = false;
};

Charset Charset::ascii() {
    return Charset(Kind::ascii, "ANSI_X3.4-1968", nullptr);
}

Charset Charset::utf8() {
    return Charset(Kind::utf8, "UTF-8", nullptr);
}

std::optional<Charset> Charset::from_iconv(const std::string& name) {
    auto tables = std::make_shared<Tables>(name);
    if (!tables->ok) return std::nullopt;
    // The program's own texts are ASCII: a charset must show them as they are.
    for (int b = 0x20; b < 0x7F; ++b)
        if (tables->exact[b] != std::string(1, static_cast<char>(b))) return std::nullopt;
    return Charset(Kind::other, name, std::move(tables));
}

void Charset::append_glyph(std::string& out, std::uint8_t byte) const {
    switch (kind_) {
        case Kind::utf8:
            append_utf8(out, cp437_glyph(byte));
            return;
        case Kind::other:
            if (!tables_->exact[byte].empty()) {
                out += tables_->exact[byte];
                return;
            }
            break;
        case Kind::ascii:
            break;
    }
    out += cp437_ascii(byte);
}

Charset::Decoded Charset::decode(std::string_view bytes) const {
    const std::uint8_t first = byte_at(bytes, 0);
    switch (kind_) {
        case Kind::ascii:
            if (first < 0x80) return {Decoded::Status::character, 1, first};
            return {Decoded::Status::invalid, 1, 0};
        case Kind::utf8:
            return decode_utf8(bytes);
        case Kind::other:
            break;
    }
    // One character's room: iconv stops after it with E2BIG.
    const Converter::Step step = tables_->to_unicode.convert(bytes, 4);
    if (step.made.size() == 4) {
        return {Decoded::Status::character, step.taken,
                from_utf32(reinterpret_cast<const unsigned char*>(step.made.data()))};
    }
    if (step.error == EINVAL) return {Decoded::Status::incomplete, 0, 0};
    return {Decoded::Status::invalid, step.taken > 0 ? step.taken : 1, 0};
}

std::optional<std::string> Charset::encode_text(std::string_view dos) const {
    if (kind_ == Kind::ascii) return std::string(dos);
    std::string out;
    for (char c : dos) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else if (kind_ == Kind::utf8) {
            append_utf8(out, cp437_glyph(byte));
        } else if (!tables_->exact[byte].empty()) {
            out += tables_->exact[byte];
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string Charset::decode_text(std::string_view bytes, char missing) const {
    if (kind_ == Kind::ascii) return std::string(bytes);
    std::string out;
    while (!bytes.empty()) {
        const Decoded d = decode(bytes);
        if (d.status == Decoded::Status::incomplete) {
            out += missing;
            break;
        }
        if (d.status == Decoded::Status::invalid) {
            out += missing;
        } else if (d.code < 0x80) {
            out += static_cast<char>(d.code);
        } else if (auto dos = cp437_from_unicode(d.code)) {
            out += static_cast<char>(*dos);
        } else {
            out += missing;
        }
        bytes.remove_prefix(std::min(d.length, bytes.size()));
    }
    return out;
}

}  // namespace fernapp
