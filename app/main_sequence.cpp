#include "app/main_sequence.hpp"

#include "coordinator/node_announcement.hpp"
#include "delivery/deliver_application.hpp"
#include "delivery/delivery_plan.hpp"
#include "form/application_file.hpp"
#include "form/completion_screen.hpp"
#include "form/identification_screen.hpp"
#include "form/names.hpp"
#include "form/operator_details.hpp"
#include "form/review_screen.hpp"
#include "form/station_capabilities.hpp"

namespace fernapp {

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
    const WrittenFile file = write_application_file(record, program.settings);
    console.front_end().file_written(file.dos_name, file.disk_name, file.bytes);
    show_completion_screen(console, program.settings, file);
    if (!deliver_application(console, program.settings, record, file))
        program.end_program(delivery_failed_exit_status);
}

}  // namespace fernapp
