#include "support/screen_sequences.hpp"

#include <utility>

namespace fernapp::screen_text {

namespace {

constexpr unsigned char escape_byte = 0x1b;
constexpr unsigned char bell = 0x07;

bool in(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is
// none. Overlong forms, surrogates and the non-characters U+FFFE and U+FFFF
// (which XML does not allow) count as malformed.
std::size_t utf8_length(std::string_view text, std::size_t at, char32_t& code) {
    const unsigned char c = byte_at(text, at);
    std::size_t length;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    if (in(c, 0xc2, 0xdf)) {
        length = 2, code = c & 0x1f;
    } else if (in(c, 0xe0, 0xef)) {
        length = 3, code = c & 0x0f;
    } else if (in(c, 0xf0, 0xf4)) {
        length = 4, code = c & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte_at(text, at + i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte_at(text, at + i) & 0x3f);
    }
    const char32_t smallest = length == 2 ? 0x80 : (length == 3 ? 0x800 : 0x10000);
    if (code < smallest || code > 0x10ffff) return 0;
    if ((code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff) return 0;
    return length;
}

std::vector<int> numbers_of(std::string_view parameters) {
    std::vector<int> numbers{omitted};
    for (const char c : parameters) {
        if (c == ';' || c == ':') {
            numbers.push_back(omitted);
        } else if (c >= '0' && c <= '9') {
            int& n = numbers.back();
            n = n == omitted ? 0 : n;
            if (n <= largest_parameter / 10) n = n * 10 + (c - '0');
            if (n > largest_parameter) n = largest_parameter;
        }
    }
    return numbers;
}

Token cut(Token token, std::string_view text, std::size_t at, std::size_t end) {
    token.bytes = text.substr(at, end - at);
    return token;
}

Token read_csi(std::string_view text, std::size_t at) {
    Token token;
    std::size_t j = at + 2;
    const std::size_t parameters_start = j;
    while (j < text.size() && in(byte_at(text, j), 0x30, 0x3f)) ++j;
    const std::size_t intermediates_start = j;
    while (j < text.size() && in(byte_at(text, j), 0x20, 0x2f)) ++j;
    if (j >= text.size() || !in(byte_at(text, j), 0x40, 0x7e)) return cut(Token{}, text, at, j);
    token.kind = Piece::csi;
    token.parameters = text.substr(parameters_start, intermediates_start - parameters_start);
    token.intermediates = text.substr(intermediates_start, j - intermediates_start);
    std::string_view numbers = token.parameters;
    if (!numbers.empty() && in(static_cast<unsigned char>(numbers[0]), '<', '?')) {
        token.private_marker = numbers[0];
        numbers.remove_prefix(1);
    }
    token.numbers = numbers_of(numbers);
    token.final = text[j];
    return cut(std::move(token), text, at, j + 1);
}

Token read_string(std::string_view text, std::size_t at) {
    for (std::size_t j = at + 2; j < text.size(); ++j) {
        const bool ends_with_bell = byte_at(text, j) == bell;
        if (ends_with_bell ||
            (byte_at(text, j) == escape_byte && j + 1 < text.size() && text[j + 1] == '\\')) {
            Token token;
            token.kind = Piece::string;
            token.final = text[at + 1];
            token.body = text.substr(at + 2, j - at - 2);
            return cut(std::move(token), text, at, j + (ends_with_bell ? 1 : 2));
        }
    }
    return cut(Token{}, text, at, text.size());
}

Token read_escape(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return cut(Token{}, text, at, text.size());
    const char kind = text[at + 1];
    if (kind == '[') return read_csi(text, at);
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X')
        return read_string(text, at);
    std::size_t j = at + 1;
    while (j < text.size() && in(byte_at(text, j), 0x20, 0x2f)) ++j;
    if (j >= text.size() || !in(byte_at(text, j), 0x30, 0x7e)) return cut(Token{}, text, at, j);
    Token token;
    token.kind = Piece::escape;
    token.intermediates = text.substr(at + 1, j - at - 1);
    token.final = text[j];
    return cut(std::move(token), text, at, j + 1);
}

}  // namespace

Token read_token(std::string_view text, std::size_t at) {
    const unsigned char b = byte_at(text, at);
    if (b == escape_byte) return read_escape(text, at);
    Token token;
    if (b < 0x20 || b == 0x7f) {
        token.kind = Piece::control;
        token.code = b;
        return cut(std::move(token), text, at, at + 1);
    }
    token.kind = Piece::character;
    const std::size_t length = utf8_length(text, at, token.code);
    if (length == 0) {
        token.malformed = true;
        token.code = U'\uFFFD';
    }
    return cut(std::move(token), text, at, at + (length == 0 ? 1 : length));
}

std::vector<Token> read_tokens(std::string_view text) {
    std::vector<Token> tokens;
    for (std::size_t at = 0; at < text.size(); at += tokens.back().bytes.size())
        tokens.push_back(read_token(text, at));
    return tokens;
}

namespace {

// A colour after 38 or 48: "5;n" or "2;r;g;b". Returns how many numbers
// after the 38 or 48 it took.
std::size_t take_extended(const std::vector<int>& numbers, std::size_t at, int& colour) {
    const auto value = [&](std::size_t i) { return numbers[i] == omitted ? 0 : numbers[i]; };
    if (at + 1 >= numbers.size()) return numbers.size() - at - 1;
    if (value(at + 1) == 5 && at + 2 < numbers.size()) {
        if (value(at + 2) <= 255) colour = value(at + 2);
        return 2;
    }
    if (value(at + 1) == 2 && at + 4 < numbers.size()) {
        const auto channel = [&](std::size_t i) { return value(i) > 255 ? 255 : value(i); };
        colour = direct_colour | channel(at + 2) << 16 | channel(at + 3) << 8 | channel(at + 4);
        return 4;
    }
    return 1;
}

}  // namespace

std::vector<int> apply_sgr(const std::vector<int>& numbers, Pen& pen) {
    std::vector<int> unknown;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const int p = numbers[k] == omitted ? 0 : numbers[k];
        if (p == 0) {
            pen = Pen{};
        } else if (p == 1) {
            pen.bold = true;
        } else if (p == 5 || p == 6) {
            pen.blink = true;
        } else if (p == 7) {
            pen.reverse = true;
        } else if (p == 22) {
            pen.bold = false;
        } else if (p == 25) {
            pen.blink = false;
        } else if (p == 27) {
            pen.reverse = false;
        } else if (p >= 30 && p <= 37) {
            pen.fg = p - 30;
        } else if (p == 38) {
            k += take_extended(numbers, k, pen.fg);
        } else if (p == 39) {
            pen.fg = default_colour;
        } else if (p >= 40 && p <= 47) {
            pen.bg = p - 40;
        } else if (p == 48) {
            k += take_extended(numbers, k, pen.bg);
        } else if (p == 49) {
            pen.bg = default_colour;
        } else if (p >= 90 && p <= 97) {
            pen.fg = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
            pen.bg = p - 100 + 8;
        } else {
            unknown.push_back(p);
        }
    }
    return unknown;
}

CaptureRows read_capture(std::string_view text) {
    CaptureRows rows(1);
    Pen pen;
    for (const Token& token : read_tokens(text)) {
        if (token.kind == Piece::control && token.code == '\n') {
            rows.emplace_back();
        } else if (token.is_csi('m')) {
            apply_sgr(token.numbers, pen);
        } else if (token.kind == Piece::character) {
            rows.back().push_back(
                {token.malformed ? std::string("\xef\xbf\xbd") : std::string(token.bytes), pen});
        }
    }
    return rows;
}

}  // namespace fernapp::screen_text
