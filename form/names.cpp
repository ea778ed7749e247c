#include "form/names.hpp"

#include <algorithm>

namespace fernapp {

void normalise_names(ApplicationRecord& record) {
    replace_blanks(record.board_name);
    replace_blanks(record.city);
}

void replace_blanks(std::string& text) {
    std::replace(text.begin(), text.end(), ' ', '_');
}

}  // namespace fernapp
