// fernapp with a form that meets a fault of its own after the board name:
// something thrown that is no failure of the table. FERNAPP_TEST_FAULT says
// what: "standard" a std::logic_error, anything else an int.
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "app/entry.hpp"
#include "form/identification_screen.hpp"

int main(int argc, char** argv) {
    return fernapp::run_fernapp(argc, argv, [](fernapp::Program& program) {
        fernapp::ask_board_name(program);
        const char* fault = std::getenv("FERNAPP_TEST_FAULT");
        if (fault && std::string_view(fault) == "standard") throw std::logic_error("a fault");
        throw 42;
    });
}
