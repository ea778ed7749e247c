// Why a delivery failed, as its line on the screen tells it. Thrown inside a
// delivery and caught where the delivery's line is made.
#pragma once

#include <cstring>
#include <string>

namespace fernapp {

struct DeliveryError {
    std::string reason;
};

// "<what>: <the system's message for error>", as in "/var/spool/ftn/outbound:
// Permission denied".
inline DeliveryError system_error(const std::string& what, int error) {
    return DeliveryError{what + ": " + std::strerror(error)};
}

}  // namespace fernapp
