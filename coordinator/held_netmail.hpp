// A netmail held in binkd's outbound for a node to collect when it calls:
// the node's NNNNnnnn.hut packet, added to under the node's busy lock.
#pragma once

#include <string>

#include "console/tone.hpp"
#include "coordinator/netmail_packet.hpp"
#include "session/settings.hpp"

namespace fernapp {

// The largest held packet added to; a bigger one is left as it is.
constexpr std::size_t max_held_packet_size = 1 << 20;

// Puts `mail` in the held packet of its destination node in the outbound of
// the settings; gives the directory it lies in. Throws DeliveryError.
std::string hold_netmail(const Settings& settings, const Netmail& mail, TimeSource& time);

// The held packet's name beside a flow file: NNNNnnnn.hut for NNNNnnnn.flo.
std::string held_packet_path(const std::string& flow_file);

}  // namespace fernapp
