// The operator details questionnaire: the board details screen and the
// personal details screen, each asked again until confirmed.
#pragma once

#include "console/console.hpp"
#include "session/application_record.hpp"

namespace fernapp {

void ask_operator_details(Console& console, ApplicationRecord& record);
void ask_board_details(Console& console, ApplicationRecord& record);
void ask_personal_details(Console& console, ApplicationRecord& record);

}  // namespace fernapp
