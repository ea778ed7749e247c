// The sample board's answers to every question of the form, in the order the
// form asks them, for the whole-program runs. A test names what it changes.
#pragma once

#include <string>
#include <vector>

namespace fernapp::test {

struct SampleAnswers {
    std::string first_name = "Pat";
    std::string last_name = "Morrison";
    // One reply a protocol screen, from V.32 to MNP5.
    std::vector<std::string> protocols = {"y", "y", "y", "y", "y", "y", "y"};
    // Whether the board's software, tosser and hours are correct.
    std::string board_confirmation = "y";
    std::string password = "pw";
    std::string email = "none";
};

// The same board with replies that are not a plain y: V.32b answered by an
// empty line, V.42 by the word no, V.42b by n (on to MNP5); the board details
// confirmed by Enter, and no password.
inline SampleAnswers with_loose_replies(SampleAnswers a) {
    a.protocols = {"y", "", "no", "n", "y"};
    a.board_confirmation = "";
    a.password = "";
    return a;
}

// Every answer in turn: after the review's 7, Continuous Mail yes, Mail only
// no and the first mailer yes; at the end the home page left empty and Enter
// at the last confirmation.
inline std::vector<std::string> sample_answers(const SampleAnswers& a = {}) {
    std::vector<std::string> answers{"The Sample Board",
                                     "Twin Oaks",
                                     "OH",
                                     a.first_name,
                                     a.last_name,
                                     "1-555-555-0123",
                                     "28800",
                                     "7",
                                     "y",
                                     "n",
                                     "y"};
    answers.insert(answers.end(), a.protocols.begin(), a.protocols.end());
    answers.insert(answers.end(), {"SampleBBS 1.0", "SampleToss 2.0", "24 hours",
                                   a.board_confirmation, "1-555-555-0199", "M", "04/12/61", "none",
                                   "y", a.password, "none", "n", a.email, "", ""});
    return answers;
}

}  // namespace fernapp::test
