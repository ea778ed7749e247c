// The program's entry: picks the front end, runs the program, and restores
// the terminal in one place on the way out.
#include <getopt.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/core_dumps.hpp"
#include "app/program.hpp"
#include "console/hosted_front_end.hpp"
#include "console/stream_front_end.hpp"
#include "console/terminal_front_end.hpp"

namespace {

constexpr int usage_error = 2;

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "fernapp: %s\n", message.c_str());
    std::exit(usage_error);
}

// Hosted mode: the spool must be an existing directory, which becomes the
// current one, so that every file the form writes stays beneath it.
void enter_spool(const char* spool) {
    struct stat st {};
    if (::stat(spool, &st) != 0) refuse(std::string(spool) + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse(std::string(spool) + ": not a directory");
    if (::chdir(spool) != 0) refuse(std::string(spool) + ": " + std::strerror(errno));
}

std::chrono::milliseconds idle_limit_from_environment() {
    const char* text = std::getenv("FERNAPP_IDLE_MINUTES");
    if (text == nullptr || *text == '\0') return fernapp::default_idle_limit;
    if (auto limit = fernapp::parse_idle_minutes(text)) return *limit;
    refuse("FERNAPP_IDLE_MINUTES must be a number of minutes from above 0 to 1440");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fernapp;
    disable_core_dumps();
    const char* spool = nullptr;
    static const option options[] = {
        {"hosted", required_argument, nullptr, 'H'},
        {nullptr, 0, nullptr, 0},
    };
    for (int opt; (opt = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        if (opt == 'H')
            spool = optarg;
        else
            refuse("usage: fernapp [--hosted SPOOL]");
    }
    if (optind < argc) refuse("usage: fernapp [--hosted SPOOL]");

    std::setlocale(LC_CTYPE, "");
    // A file-size limit shows as a failed write ("Disk full"), not a killed program.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    Settings settings = Settings::from_environment();
    std::unique_ptr<FrontEnd> front_end;
    if (spool != nullptr) {
        const auto idle_limit = idle_limit_from_environment();
        enter_spool(spool);
        // A page that has closed shows as the end of input, not as a signal.
        std::signal(SIGPIPE, SIG_IGN);
        // Strangers fill in the form: no way into the pruner, and no
        // applicant's file replaces another's.
        settings.pruner_reachable = false;
        settings.claim_free_name = true;
        front_end = std::make_unique<HostedFrontEnd>(STDIN_FILENO, STDOUT_FILENO, idle_limit);
    } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        front_end = std::make_unique<TerminalFrontEnd>(STDIN_FILENO, STDOUT_FILENO, utf8);
    } else {
        front_end = std::make_unique<StreamFrontEnd>(STDIN_FILENO, STDOUT_FILENO, utf8);
    }

    Screen screen;
    Tone tone(front_end->time(), front_end->sound(), front_end->is_console());
    Console console(screen, *front_end, tone);
    Program program(console, std::move(settings));
    const int exit_code = program.run();
    tone.silence();
    front_end->present(screen);
    front_end.reset();  // the terminal is restored here
    return exit_code;
}
