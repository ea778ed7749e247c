#include "console/items.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace fernapp {

namespace {

bool is_blank(char c) {
    return c == ' ';
}

// Blanks, tabs, line feeds and carriage returns do not break a number.
bool is_number_filler(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool at_end_after_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i == text.size();
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// Reads &H / &O / & digits starting at `i` (which points at '&').
NumberItem parse_radix_number(std::string_view text, std::size_t i) {
    ++i;
    int radix = 8;
    if (i < text.size() && (text[i] == 'H' || text[i] == 'h'))
        radix = 16, ++i;
    else if (i < text.size() && (text[i] == 'O' || text[i] == 'o'))
        ++i;
    double value = 0;
    for (; i < text.size(); ++i) {
        if (is_number_filler(text[i])) continue;
        const int d = digit_value(text[i]);
        if (d >= radix) break;
        value = value * radix + d;
    }
    if (!at_end_after_blanks(text, i)) return {ItemStatus::redo, 0};
    if (value > std::numeric_limits<float>::max()) return {ItemStatus::overflow, 0};
    return {ItemStatus::ok, static_cast<float>(value)};
}

// For a number beyond the range of double: whether it is too large rather than
// too small, told by the place of its first significant digit and the exponent.
bool beyond_one(std::string_view number, std::string_view exponent) {
    const std::size_t first = number.find_first_of("123456789");
    if (first == std::string_view::npos) return false;
    std::size_t point = number.find('.');
    if (point == std::string_view::npos) point = number.size();
    long order =
        first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    long power = 0;
    for (char c : exponent)
        if (c >= '0' && c <= '9' && power < 1'000'000) power = power * 10 + (c - '0');
    if (!exponent.empty() && exponent[0] == '-') power = -power;
    return order + power > 0;
}

}  // namespace

TextItem parse_text_item(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos)
            return {ItemStatus::ok, std::string(text.substr(i + 1))};
        if (!at_end_after_blanks(text, close + 1)) return {ItemStatus::redo, {}};
        return {ItemStatus::ok, std::string(text.substr(i + 1, close - i - 1))};
    }
    const std::size_t comma = text.find(',', i);
    if (comma != std::string_view::npos) return {ItemStatus::redo, {}};
    std::string_view item = text.substr(i);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    return {ItemStatus::ok, std::string(item)};
}

NumberItem parse_number_item(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && text[i] == '&') return parse_radix_number(text, i);

    // Gather the number's characters, dropping the fillers inside it, into the
    // form that from_chars reads: [-]digits[.digits][e[sign]digits].
    std::string number;
    bool negative = false;
    auto skip_filler = [&] {
        while (i < text.size() && is_number_filler(text[i])) ++i;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
        skip_filler();
    }
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (is_number_filler(c)) continue;
        if (c >= '0' && c <= '9') {
            number += c, digits = true;
        } else if (c == '.' && !point) {
            number += c, point = true;
        } else {
            break;
        }
    }
    // An exponent belongs only to digits: an answer that begins with E or D
    // begins with a letter, and is refused as any other.
    std::string exponent;
    if (digits && i < text.size() &&
        (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        skip_filler();
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (is_number_filler(c)) continue;
            if (c < '0' || c > '9') break;
            exponent += c;
        }
    }
    if (!at_end_after_blanks(text, i)) return {ItemStatus::redo, 0};
    if (!digits) return {ItemStatus::ok, 0};

    std::string form = number;
    if (!exponent.empty() && exponent != "+" && exponent != "-") form += "e" + exponent;
    double value = 0;
    const auto [end, error] = std::from_chars(form.data(), form.data() + form.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large overflows.
        if (beyond_one(number, exponent)) return {ItemStatus::overflow, 0};
        return {ItemStatus::ok, negative ? -0.0f : 0.0f};
    }
    if (error != std::errc() || end != form.data() + form.size()) return {ItemStatus::redo, 0};
    if (std::fabs(value) > std::numeric_limits<float>::max()) return {ItemStatus::overflow, 0};
    const float single = static_cast<float>(negative ? -value : value);
    return {ItemStatus::ok, single};
}

}  // namespace fernapp
