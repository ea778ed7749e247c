// How the terminal's bytes stand for the DOS character set that the program
// keeps its texts in: UTF-8, any other charset through iconv, or plain ASCII
// with stand-ins. Also turns names and settings between the two.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fernapp {

class Charset {
  public:
    enum class Kind {
        ascii,  // the C locale: ASCII only, names and settings as raw bytes
        utf8,
        other,  // ISO-8859-1, KOI8-R, ...: through iconv
    };

    // What a terminal byte sequence stands for.
    struct Decoded {
        enum class Status {
            character,   // `code` is a Unicode character, `length` bytes long
            incomplete,  // the bytes so far may begin a character
            invalid,     // the first `length` bytes stand for no character
        };
        Status status = Status::invalid;
        std::size_t length = 1;
        char32_t code = 0;
    };

    static Charset ascii();
    static Charset utf8();
    // A charset that iconv knows by `name`; none when it does not.
    static std::optional<Charset> from_iconv(const std::string& name);

    Kind kind() const { return kind_; }
    bool is_utf8() const { return kind_ == Kind::utf8; }
    const std::string& name() const { return name_; }

    // Appends the bytes that show a DOS byte's glyph: its form in the
    // charset, or a printable ASCII stand-in where the charset has none.
    void append_glyph(std::string& out, std::uint8_t byte) const;
    // The first character of `bytes` (never empty).
    Decoded decode(std::string_view bytes) const;

    // A DOS text in the charset, for a name on disk; none when a character
    // has no form in it. Unchanged for ASCII.
    std::optional<std::string> encode_text(std::string_view dos) const;
    // A text in the charset as DOS bytes, characters without a DOS form (and
    // bytes that are no character) as `missing`. Unchanged for ASCII.
    std::string decode_text(std::string_view bytes, char missing = '?') const;

  private:
    struct Tables;
    Charset(Kind kind, std::string name, std::shared_ptr<const Tables> tables)
        : kind_(kind), name_(std::move(name)), tables_(std::move(tables)) {}

    Kind kind_;
    std::string name_;
    std::shared_ptr<const Tables> tables_;  // the iconv forms, for `other`
};

}  // namespace fernapp
