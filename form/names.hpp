// Name normalisation: blanks in the board name and the city become
// underscores, so both stand in the nodelist line without blanks.
#pragma once

#include <string>

#include "session/application_record.hpp"

namespace fernapp {

void normalise_names(ApplicationRecord& record);
// Every blank (code 32) of the text becomes "_"; nothing else changes.
void replace_blanks(std::string& text);

}  // namespace fernapp
