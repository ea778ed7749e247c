// Packets waiting in binkd's outbound, which the coordinator's netmail is
// added to. Whatever the bytes, a packet that is added to stays a packet:
// it takes the message whole, and can be added to again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coordinator/netmail_packet.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view existing(reinterpret_cast<const char*>(data), size);
    Netmail mail;
    mail.from_node = {77, 100, 0, 0};
    mail.to_node = {77, 100, 999, 0};
    mail.to_name = "Pat Morrison";
    mail.subject = "Your Fernwire node number";
    mail.text = "Hello\r";
    const std::string message = packed_message(mail);
    const auto packet = packet_with_message(existing, mail);
    if (!packet) return 0;
    if (existing.empty()) {
        FUZZ_CHECK(packet->size() == packet_header_size + message.size() + packet_end.size());
    } else {
        FUZZ_CHECK(packet->size() == existing.size() + message.size());
        FUZZ_CHECK(packet->compare(0, existing.size() - packet_end.size(), existing, 0,
                                   existing.size() - packet_end.size()) == 0);
    }
    const auto again = packet_with_message(*packet, mail);
    FUZZ_CHECK(again && again->size() == packet->size() + message.size());
    return 0;
}
