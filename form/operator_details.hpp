// The operator details questionnaire: the board details screen and the
// personal details screen, each asked again until confirmed.
#pragma once

namespace fernapp {

class Program;

void ask_operator_details(Program& program);
void ask_board_details(Program& program);
void ask_personal_details(Program& program);

}  // namespace fernapp
