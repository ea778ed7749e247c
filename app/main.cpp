// The program's entry: picks the front end, runs the program, and restores
// the terminal in one place on the way out.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <memory>

#include "app/options.hpp"
#include "app/program.hpp"
#include "console/stream_front_end.hpp"
#include "console/terminal_front_end.hpp"

int main(int argc, char** argv) {
    using namespace fernapp;
    const Options options = parse_options(argc, argv);
    if (options.outcome != OptionsOutcome::run) return answer_options(options);
    std::setlocale(LC_CTYPE, "");
    // A file-size limit shows as a failed write ("Disk full"), not a killed program.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    std::unique_ptr<FrontEnd> front_end;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        front_end = std::make_unique<TerminalFrontEnd>(STDIN_FILENO, STDOUT_FILENO, utf8);
    else
        front_end = std::make_unique<StreamFrontEnd>(STDIN_FILENO, STDOUT_FILENO, utf8);

    Screen screen;
    Tone tone(front_end->time(), front_end->sound(), front_end->is_console());
    Console console(screen, *front_end, tone);
    Program program(console, Settings::from_environment());
    const int exit_code = program.run();
    tone.silence();
    front_end->present(screen);
    front_end.reset();  // the terminal is restored here
    return exit_code;
}
