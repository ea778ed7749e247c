// The station capability questionnaire: node status, mailer type and modem
// protocol screens, each answer that counts as yes setting a nodelist flag.
#pragma once

#include "console/console.hpp"
#include "session/application_record.hpp"

namespace fernapp {

void ask_station_capabilities(Console& console, ApplicationRecord& record);
void ask_node_status(Console& console, ApplicationRecord& record);
void ask_mailer_type(Console& console, ApplicationRecord& record);
void ask_modem_protocols(Console& console, ApplicationRecord& record);

}  // namespace fernapp
