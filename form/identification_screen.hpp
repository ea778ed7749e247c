// The title and identification screen and its seven questions. Each question
// is an operation of its own, so the review can ask any of them again.
#pragma once

namespace fernapp {

class Program;

void show_identification_screen(Program& program);
void ask_board_name(Program& program);  // "prune" or "PRUNE" leaves for the pruner
void ask_city(Program& program);
void ask_state(Program& program);
void ask_sysop_name(Program& program);
void ask_phone(Program& program);  // asked again until 14 characters or more
void ask_max_bps(Program& program);

// The phone rule: true when the number is long enough; otherwise the tone
// sounds and the hints are shown.
bool check_phone(Program& program);

constexpr unsigned min_phone_length = 14;  // "1-xxx-xxx-xxxx"

}  // namespace fernapp
