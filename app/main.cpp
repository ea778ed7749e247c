// The program's entry: picks the front end, runs the program, and restores
// the terminal in one place on the way out.
#include <unistd.h>

#include <csignal>
#include <memory>

#include "app/core_dumps.hpp"
#include "app/options.hpp"
#include "app/program.hpp"
#include "console/locale_charset.hpp"
#include "console/stream_front_end.hpp"
#include "console/terminal_front_end.hpp"

int main(int argc, char** argv) {
    using namespace fernapp;
    const Options options = parse_options(argc, argv);
    if (options.outcome != OptionsOutcome::run) return answer_options(options);
    disable_core_dumps();
    const Charset charset = take_locale_charset();
    // A file-size limit shows as a failed write ("Disk full"), not a killed
    // program; an output nobody reads any more only stops the screens.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<FrontEnd> front_end;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && terminal_addresses_cursor(STDOUT_FILENO))
        front_end = std::make_unique<TerminalFrontEnd>(STDIN_FILENO, STDOUT_FILENO, charset);
    else
        front_end = std::make_unique<StreamFrontEnd>(STDIN_FILENO, STDOUT_FILENO, charset);

    Screen screen;
    Tone tone(front_end->time(), front_end->sound(), front_end->is_console());
    Console console(screen, *front_end, tone);
    Program program(console, Settings::from_environment(charset));
    const int exit_code = program.run();
    tone.silence();
    front_end->present(screen);
    front_end.reset();  // the terminal is restored here
    return exit_code;
}
