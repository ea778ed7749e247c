#include "pruner/pruner_dialogue.hpp"

#include <memory>

#include "pruner/application_listing.hpp"
#include "pruner/field_list.hpp"
#include "session/program.hpp"

namespace fernapp {

namespace {

// What the pruner keeps from cycle to cycle. The failure handler shares it,
// since it runs after the dialogue has been left.
struct PrunerState {
    FieldList fields;
    ApplicationDetails details;
    bool writing_assignment = false;
};

// Shown in place of the failure report once the handler is installed.
void install_not_found_handler(Program& p, const std::shared_ptr<PrunerState>& state) {
    p.install_failure_handler([state](Program& program, const Failure& failure) {
        program.console.clear_screen();
        if (state->writing_assignment) {
            // The application file was found and read: say what really failed.
            program.console.write_line(failure_message(failure.number));
            program.end_program(255);
        }
        program.console.write_line("That file was not found....");
        program.end_program();
    });
}

}  // namespace

void run_pruner(Program& p) {
    Console& c = p.console;
    auto state = std::make_shared<PrunerState>();
    FieldList& fields = state->fields;
    bool refused = false;
    do {
        c.clear_screen();
        c.set_colours(14, 0);
        c.write("                   ");
        c.write(p.record.network_name);
        c.write_line(" application pruner");
        c.line_end();
        c.set_colours(11, 0);
        list_application_files(p);
        c.line_end();
        c.line_end();
        p.record.file_name =
            c.read_text_item("Enter application file name to clip (include extension)");
        c.line_end();
        install_not_found_handler(p, state);
        c.line_end();
        const int count =
            load_field_list(p, fields, p.read_application_details ? &state->details : nullptr);
        c.line_end();
        c.line_end();
        c.line_end();
        c.write(" Node number set = ");
        c.write_line(fields.field[2]);
        fields.field[2] = c.read_text_item(" Enter new node number you are assigning ");
        state->writing_assignment = true;
        const WrittenFile node_file = write_node_assignment_file(fields, count, p.settings);
        state->writing_assignment = false;
        c.line_end();
        c.set_colours(17, 0);
        c.write_line("File saved as app" + fields.field[2] + ".txt");
        c.set_colours(11, 0);
        if (p.after_node_assignment) {
            state->writing_assignment = true;
            if (!p.after_node_assignment(p, node_file, state->details)) refused = true;
            state->writing_assignment = false;
        }
        p.record.answer = c.read_text_item("More? (y/n)");
    } while (p.record.answer == "y" || p.record.answer == "Y");
    p.end_program(refused ? step_refused_exit_status : 0);
}

}  // namespace fernapp
