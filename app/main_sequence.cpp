#include "app/main_sequence.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "coordinator/node_announcement.hpp"
#include "delivery/deliver_application.hpp"
#include "delivery/delivery_plan.hpp"
#include "failure/failure.hpp"
#include "form/application_file.hpp"
#include "form/completion_screen.hpp"
#include "form/identification_screen.hpp"
#include "form/names.hpp"
#include "form/operator_details.hpp"
#include "form/review_screen.hpp"
#include "form/station_capabilities.hpp"

namespace fernapp {

namespace {

// Why a file could not be written, in the operating system's words where it
// gave an error.
std::string failure_reason(const Failure& failure) {
    if (failure.os_error != 0) return std::strerror(failure.os_error);
    return std::string(failure_message(failure.number));
}

// A name the file layer refuses, or one that leads into a directory: the
// applicant's answer is at fault, not the spool, and the failure report
// stands.
bool name_is_at_fault(const ApplicationRecord& record, const Failure& failure) {
    return failure.number == bad_file_name ||
           record.file_name.find_first_of("/\\") != std::string::npos;
}

// Where strangers fill in the form on a server, a file that cannot be written
// there (the spool full, read-only or gone) for a name of its own is not lost: the visitor is
// handed it with the completion screen, told it did not reach the server.
// Elsewhere the failure ends the program with its report.
std::optional<WrittenFile> write_or_keep(Program& program) {
    try {
        return write_application_file(program.record, program.settings);
    } catch (const Failure& failure) {
        if (!program.settings.hosted || failure.input_ended ||
            !failure_is_ordinary(failure.number) || name_is_at_fault(program.record, failure))
            throw;
        const WrittenFile kept = application_file_in_memory(program.record);
        program.console.front_end().file_not_stored(kept.dos_name, kept.bytes,
                                                    failure_reason(failure));
        show_completion_screen(program.console, program.settings, kept);
        return std::nullopt;
    }
}

}  // namespace

void main_sequence(Program& program) {
    Console& console = program.console;
    ApplicationRecord& record = program.record;
    // The coordinator's segment and notices, once the pruner has assigned a node.
    program.after_node_assignment = announce_node;
    program.read_application_details = announcement_reads_details(program.settings);
    show_identification_screen(program);
    review_identification(program);
    normalise_names(record);
    ask_station_capabilities(console, record);
    ask_operator_details(console, record);
    const std::optional<WrittenFile> written = write_or_keep(program);
    // Nothing lies on the server to hand on: the visitor sends it by hand.
    if (!written) return;
    const WrittenFile& file = *written;
    console.front_end().file_written(file.dos_name, file.disk_name, file.bytes);
    show_completion_screen(console, program.settings, file);
    if (!deliver_application(console, program.settings, record, file))
        program.end_program(delivery_failed_exit_status);
}

}  // namespace fernapp
