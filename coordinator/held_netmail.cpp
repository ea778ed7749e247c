#include "coordinator/held_netmail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "coordinator/coordinator_file.hpp"
#include "delivery/bounded_read.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/delivery_plan.hpp"
#include "delivery/outbound_queue.hpp"
#include "dosfile/atomic_write.hpp"
#include "failure/failure.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

// The packet that waits already, or nothing.
std::string read_waiting_packet(int directory, const std::string& name, const std::string& shown) {
    const UniqueFd fd = open_regular_file(directory, name, shown);
    if (!fd.valid()) return {};
    return read_regular_file(fd.get(), shown, max_held_packet_size);
}

}  // namespace

std::string held_packet_path(const std::string& flow_file) {
    return flow_file.substr(0, flow_file.size() - 4) + ".hut";
}

std::string hold_netmail(const Settings& settings, const Netmail& mail, TimeSource& time) {
    const FlowFileLocation where = outbound_location(settings, mail.to_node);
    const std::string packet = held_packet_path(where.flow_file);
    const std::string shown = screen_safe(packet);
    const std::string name = packet.substr(packet.rfind('/') + 1);
    OutboundWaits waits;
    waits.lock_wait = settings.lock_wait;
    with_busy_lock(
        settings.outbound, where, time,
        [&] {
            const UniqueFd directory(
                ::open(where.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!directory.valid()) throw system_error(screen_safe(where.directory), errno);
            const auto bytes =
                packet_with_message(read_waiting_packet(directory.get(), name, shown), mail);
            if (!bytes) throw DeliveryError{shown + ": not a packet to add to"};
            // The mailer reads it through its group, which is the outbound's.
            struct stat dir;
            if (::fstat(directory.get(), &dir) != 0) throw system_error(shown, errno);
            WriteOptions options;
            options.base = directory.get();
            options.mode = 0640;
            options.keep_existing_mode = true;
            options.group = dir.st_gid;
            try {
                write_file_beneath(name, *bytes, options);
            } catch (const Failure& failure) {
                throw DeliveryError{shown + ": " + std::string(failure_message(failure.number))};
            }
        },
        waits);
    return where.directory;
}

}  // namespace fernapp
