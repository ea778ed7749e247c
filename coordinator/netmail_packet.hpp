// A netmail as FidoNet carries it: an FTS-0001 packed message with the
// INTL, FMPT/TOPT, MSGID, PID and TZUTC kludges, in a Type-2+ packet
// (FSC-0048), its dates in the writer's local time. No input or output here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/ftn_address.hpp"

namespace fernapp {

struct Netmail {
    FtnAddress from_node;
    FtnAddress to_node;
    std::string from_name;  // at most 35 characters each, DOS text
    std::string to_name;
    std::string subject;  // at most 71 characters
    std::string text;     // lines ended by CR
    std::uint32_t msgid_serial = 0;
    std::string program;  // the PID kludge's text, "fernapp 1.1.0"; empty: none
    std::chrono::system_clock::time_point written;
    // The local time's offset from UTC at `written` (east positive): the
    // dates are local, and TZUTC says by how much.
    std::chrono::seconds utc_offset{0};
};

// The TZUTC kludge's value for an offset: "0100", "-0500", "0000".
std::string tzutc_text(std::chrono::seconds utc_offset);

// The header's size, and the two zero bytes that end every packet.
constexpr std::size_t packet_header_size = 58;
constexpr std::string_view packet_end{"\0\0", 2};

// The 58-byte Type-2+ header of a packet from `from` to `to`, with an empty
// password.
std::string packet_header(const FtnAddress& from, const FtnAddress& to,
                          std::chrono::system_clock::time_point written,
                          std::chrono::seconds utc_offset = std::chrono::seconds(0));

// The packed message: its header, the names, the subject and the text with
// the kludges in front, each ended by NUL.
std::string packed_message(const Netmail& mail);

// The packet with the message: a new one when `existing` is empty,
// otherwise the existing packet (still waiting in the outbound for the same
// node) with the message put before its end. Nothing when `existing` is not
// a whole packet of packed messages that ends where its bytes end.
std::optional<std::string> packet_with_message(std::string_view existing, const Netmail& mail);

}  // namespace fernapp
