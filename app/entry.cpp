// The program's entry: picks the front end, runs the program, and restores
// the terminal in one place on the way out.
#include "app/entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/core_dumps.hpp"
#include "app/options.hpp"
#include "console/hosted_front_end.hpp"
#include "console/locale_charset.hpp"
#include "console/stream_front_end.hpp"
#include "console/terminal_front_end.hpp"
#include "coordinator/take_in.hpp"
#include "platform/unique_fd.hpp"

namespace fernapp {

namespace {

// The exit status of a run that a fault of the program's own ended.
constexpr int failed = 255;

// The exit status for a hosted mode that cannot start, as for a fault in
// the command line.
constexpr int cannot_start = 2;

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "fernapp: %s\n", message.c_str());
    std::exit(cannot_start);
}

// Hosted mode: the spool must be an existing directory, which becomes the
// current one, so that every file the form writes stays beneath it.
void enter_spool(const std::string& spool) {
    struct stat st {};
    if (::stat(spool.c_str(), &st) != 0) refuse(spool + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse(spool + ": not a directory");
    if (::chdir(spool.c_str()) != 0) refuse(spool + ": " + std::strerror(errno));
}

std::chrono::milliseconds idle_limit_from_environment() {
    const char* text = std::getenv("FERNAPP_IDLE_MINUTES");
    if (text == nullptr || *text == '\0') return default_idle_limit;
    if (auto limit = parse_idle_minutes(text)) return *limit;
    refuse("FERNAPP_IDLE_MINUTES must be a number of minutes from above 0 to 1440");
}

// A whole number of at most nine digits, or none.
std::optional<long> small_number(const char* text) {
    long value = 0;
    int digits = 0;
    for (const char* c = text; *c != '\0'; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits == 9) return std::nullopt;
        value = value * 10 + (*c - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// FERNAPP_LANDED_FD, set by fernapp-web: the open descriptor above the
// standard ones that takes its report lines; -1 when not set.
int report_fd_from_environment() {
    const char* text = std::getenv("FERNAPP_LANDED_FD");
    if (text == nullptr || *text == '\0') return -1;
    const auto fd = small_number(text);
    if (!fd || *fd <= STDERR_FILENO || *fd > 1024 || ::fcntl(static_cast<int>(*fd), F_GETFD) < 0)
        refuse("FERNAPP_LANDED_FD must name an open descriptor above 2");
    ::fcntl(static_cast<int>(*fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(*fd);
}

// FERNAPP_FILE_GROUP, set by fernapp-web: the group id the landed files get
// (they are then 0640); none when not set.
std::optional<gid_t> file_group_from_environment() {
    const char* text = std::getenv("FERNAPP_FILE_GROUP");
    if (text == nullptr || *text == '\0') return std::nullopt;
    const auto gid = small_number(text);
    if (!gid) refuse("FERNAPP_FILE_GROUP must be a group id");
    return static_cast<gid_t>(*gid);
}

// The program on the front end: its screen, tone and console live exactly
// as long as the run, and are gone before the front end is.
int run_steps(FrontEnd& front_end, Settings settings, const Program::Steps& steps) {
    Screen screen;
    Tone tone(front_end.time(), front_end.sound(), front_end.is_console());
    Console console(screen, front_end, tone);
    Program program(console, std::move(settings));
    const int exit_code = program.run(steps);
    tone.silence();
    front_end.present(screen);
    return exit_code;
}

// --take-in: the applications of the sources into the current directory,
// one line each on standard output.
int take_in_here(const std::vector<std::string>& sources) {
    const UniqueFd working(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!working.valid()) {
        std::fprintf(stderr, "fernapp: .: %s\n", std::strerror(errno));
        return take_in_left_exit_status;
    }
    return take_in(sources, working.get(), [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
}

}  // namespace

int run_fernapp(int argc, char** argv, const Program::Steps& steps) {
    const Options options = parse_options(argc, argv);
    if (options.outcome != OptionsOutcome::run) return answer_options(options);
    disable_core_dumps();
    Charset charset = take_locale_charset();
    // A file-size limit shows as a failed write ("Disk full"), not a killed
    // program; an output nobody reads any more only stops the screens.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (options.take_in) return take_in_here(options.sources);

    std::unique_ptr<FrontEnd> front_end;
    std::optional<gid_t> file_group;
    if (options.hosted) {
        const auto idle_limit = idle_limit_from_environment();
        const int report_fd = report_fd_from_environment();
        file_group = file_group_from_environment();
        enter_spool(options.spool);
        // The page speaks UTF-8 whatever the server's locale, and the names
        // in the spool are written in it too.
        charset = Charset::utf8();
        front_end =
            std::make_unique<HostedFrontEnd>(STDIN_FILENO, STDOUT_FILENO, idle_limit, report_fd);
    } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
               terminal_addresses_cursor(STDOUT_FILENO)) {
        front_end = std::make_unique<TerminalFrontEnd>(STDIN_FILENO, STDOUT_FILENO, charset);
    } else {
        front_end = std::make_unique<StreamFrontEnd>(STDIN_FILENO, STDOUT_FILENO, charset);
    }

    Settings settings = Settings::from_environment(charset);
    if (options.hosted) {
        // Strangers fill in the form: no way into the pruner, no
        // applicant's file replaces another's, and no server path is shown.
        settings.pruner_reachable = false;
        settings.claim_free_name = true;
        settings.hosted = true;
        settings.file_group = file_group;
    }

    int exit_code = 0;
    try {
        exit_code = run_steps(*front_end, std::move(settings), steps);
    } catch (const std::exception& fault) {
        front_end.reset();  // the terminal first, then the message
        std::fprintf(stderr, "fernapp: %s\n", fault.what());
        return failed;
    } catch (...) {
        front_end.reset();
        std::fprintf(stderr, "fernapp: %s\n", failure_message(illegal_function_call).data());
        return failed;
    }
    front_end.reset();  // the terminal is restored here
    return exit_code;
}

}  // namespace fernapp
