#include "coordinator/session_password.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string_view>

#include "delivery/delivery_error.hpp"

namespace fernapp {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void random_bytes(unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw system_error("getrandom", errno);
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string session_password() {
    // Bytes above the largest multiple of the alphabet's size are dropped,
    // so that every character is as likely as every other.
    constexpr unsigned limit = 256 - 256 % alphabet.size();
    std::string password;
    while (password.size() < session_password_length) {
        unsigned char bytes[16];
        random_bytes(bytes, sizeof bytes);
        for (unsigned char b : bytes)
            if (b < limit && password.size() < session_password_length)
                password += alphabet[b % alphabet.size()];
    }
    return password;
}

std::uint32_t random_serial() {
    unsigned char bytes[4];
    random_bytes(bytes, sizeof bytes);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace fernapp
