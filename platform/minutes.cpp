#include "platform/minutes.hpp"

#include <charconv>
#include <cmath>

namespace fernapp {

namespace {

constexpr double most_minutes = 24 * 60;

}  // namespace

std::optional<std::chrono::milliseconds> parse_minutes(std::string_view text) {
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    double minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (!(minutes > 0) || minutes > most_minutes) return std::nullopt;
    const auto ms = static_cast<long long>(std::llround(minutes * 60'000));
    if (ms < 1) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace fernapp
