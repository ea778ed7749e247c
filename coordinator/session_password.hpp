// Secrets for a new node: the session password its mailer and the
// coordinator's share, and the serial number of a message id, from the
// kernel's random source.
#pragma once

#include <cstdint>
#include <string>

namespace fernapp {

constexpr std::size_t session_password_length = 8;

// Eight letters and digits from getrandom(2). Throws DeliveryError when the
// kernel gives no random bytes.
std::string session_password();

// Four random bytes. Throws DeliveryError as above.
std::uint32_t random_serial();

}  // namespace fernapp
