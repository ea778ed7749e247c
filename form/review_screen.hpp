// The review and correction screen: the identification answers under numbered
// labels, corrected by number until the sysop enters 7.
#pragma once

namespace fernapp {

class Program;

void review_identification(Program& program);

}  // namespace fernapp
