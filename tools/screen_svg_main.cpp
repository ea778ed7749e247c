// fernapp_screen_svg CURSOR_X CURSOR_Y CURSOR_VISIBLE < capture > picture.svg
//
// Reads what `tmux capture-pane -p -e` printed and writes it as an SVG
// picture of the screen. The cursor comes as tmux's #{cursor_x},
// #{cursor_y} (from 0) and #{cursor_flag} (1 when it is shown).
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/screen_svg.hpp"

namespace {

bool parse_int(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int x = 0, y = 0, visible = 0;
    if (argc != 4 || !parse_int(argv[1], x) || !parse_int(argv[2], y) ||
        !parse_int(argv[3], visible)) {
        std::cerr << "usage: fernapp_screen_svg CURSOR_X CURSOR_Y CURSOR_VISIBLE < capture\n";
        return 2;
    }
    const std::string capture{std::istreambuf_iterator<char>(std::cin),
                              std::istreambuf_iterator<char>()};
    std::cout << fernapp::capture_to_svg(capture, x, y, visible != 0);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
