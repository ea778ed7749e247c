// Why a delivery failed, as its line on the screen tells it. Thrown inside a
// delivery and caught where the delivery's line is made.
#pragma once

#include <cstring>
#include <string>

namespace fernapp {

struct DeliveryError {
    std::string reason;
    // The same without the paths of the machine it runs on, for the lines of
    // the hosted mode; empty when the reason names none.
    std::string reason_without_paths = {};
};

// "<path>: <problem>", as in "/var/spool/ftn/outb/00640000.bsy: still locked".
inline DeliveryError path_error(const std::string& path, const std::string& problem) {
    return DeliveryError{path + ": " + problem, problem};
}

// "<path>: <the system's message for error>", as in "/var/spool/ftn/outbound:
// Permission denied".
inline DeliveryError system_error(const std::string& path, int error) {
    return path_error(path, std::strerror(error));
}

}  // namespace fernapp
