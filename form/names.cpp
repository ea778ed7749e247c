#include "form/names.hpp"

#include <algorithm>

#include "app/program.hpp"

namespace fernapp {

void normalise_names(Program& p) {
    replace_blanks(p.record.board_name);
    replace_blanks(p.record.city);
}

void replace_blanks(std::string& text) {
    std::replace(text.begin(), text.end(), ' ', '_');
}

}  // namespace fernapp
