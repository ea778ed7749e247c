// A number of minutes as an operator writes it in a setting (FERNAPP_IDLE_MINUTES,
// FERNAPP_SESSION_MINUTES): digits with at most one point among them, above
// nothing and at most a day.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace fernapp {

// The minutes as milliseconds; none for any other text (a sign, a blank, an
// exponent or "inf" never gets through to the conversion).
std::optional<std::chrono::milliseconds> parse_minutes(std::string_view text);

}  // namespace fernapp
