// The station capability questionnaire: node status, mailer type and modem
// protocol screens, each answer that counts as yes setting a nodelist flag.
#pragma once

namespace fernapp {

class Program;

void ask_station_capabilities(Program& program);
void ask_node_status(Program& program);
void ask_mailer_type(Program& program);
void ask_modem_protocols(Program& program);

}  // namespace fernapp
