#include "coordinator/nodelist_crc.hpp"

#include <cstdio>

namespace fernapp {

namespace {

constexpr char end_of_file_mark = 26;  // Ctrl-Z

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Where the CRC's digits stand in the first line: [first, last).
struct CrcDigits {
    std::size_t first = 0;
    std::size_t last = 0;
};

std::optional<CrcDigits> crc_digits(std::string_view list) {
    const std::size_t lf = list.find('\n');
    std::size_t end = lf == std::string_view::npos ? list.size() : lf;
    if (end > 0 && list[end - 1] == '\r') --end;
    const std::string_view line = list.substr(0, end);
    if (!line.starts_with(";A")) return std::nullopt;
    std::size_t last = line.size();
    while (last > 0 && line[last - 1] == ' ') --last;
    std::size_t first = last;
    while (first > 0 && is_digit(line[first - 1])) --first;
    const std::size_t digits = last - first;
    if (digits == 0 || digits > 5 || first < 2 || line.substr(first - 2, 2) != ": ")
        return std::nullopt;
    return CrcDigits{first, last};
}

}  // namespace

std::uint16_t nodelist_crc(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (char byte : bytes) {
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::uint16_t nodelist_crc_of(std::string_view list) {
    const std::size_t lf = list.find('\n');
    if (lf == std::string_view::npos) return nodelist_crc({});
    std::string_view rest = list.substr(lf + 1);
    rest = rest.substr(0, rest.find(end_of_file_mark));
    return nodelist_crc(rest);
}

bool has_nodelist_crc(std::string_view list) {
    return crc_digits(list).has_value();
}

std::string with_nodelist_crc(std::string_view list) {
    const auto digits = crc_digits(list);
    if (!digits) return std::string(list);
    char text[8];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(nodelist_crc_of(list)));
    std::string out(list.substr(0, digits->first));
    out += text;
    out += list.substr(digits->last);
    return out;
}

}  // namespace fernapp
