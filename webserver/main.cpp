// fernapp-web: the application form in a browser page. Serves the page and
// runs one `fernapp --hosted SPOOL` (the program beside this one) for each
// visitor; the applications land in SPOOL, which is never served.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "webserver/hosted_process.hpp"
#include "webserver/operator_checks.hpp"
#include "webserver/page_files.hpp"
#include "webserver/server_settings.hpp"
#include "webserver/web_server.hpp"

#ifndef FERNAPP_WEB_PAGE_INSTALLED
#error "FERNAPP_WEB_PAGE_INSTALLED is set by the build"
#endif

extern char** environ;

namespace {

using namespace fernapp::web;
using fernapp::UniqueFd;

// The exit status for anything that keeps the server from starting.
constexpr int cannot_start = 2;

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "fernapp-web: %s\n", message.c_str());
    std::exit(cannot_start);
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return "";
    return resolved;
}

std::string own_directory() {
    const std::string self = real_path("/proc/self/exe");
    if (self.empty()) refuse("cannot find where this program lies");
    return self.substr(0, self.rfind('/'));
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The page beside the program in a build, or where make install puts it.
std::string find_page(const std::string& bin) {
    for (const std::string& candidate : {bin + "/web-page", bin + "/" + FERNAPP_WEB_PAGE_INSTALLED})
        if (is_directory(candidate)) return real_path(candidate);
    refuse(bin + "/" + FERNAPP_WEB_PAGE_INSTALLED + ": the page is missing");
}

// One session at the end of its input straight away: it refuses a bad
// setting (exit status 2) before any visitor comes, and writes nothing.

int run_to_end_of_input(const std::string& program, const std::string& spool) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string p = program, hosted = "--hosted", s = spool;
    char* argv[] = {p.data(), hosted.data(), s.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) refuse(program + ": " + std::strerror(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (parsed.outcome == ParsedCommandLine::Outcome::help) {
        print_usage(stdout);
        return 0;
    }
    if (parsed.outcome == ParsedCommandLine::Outcome::fault) {
        if (!parsed.complaint.empty())
            std::fprintf(stderr, "fernapp-web: %s\n", parsed.complaint.c_str());
        print_usage(stderr);
        return cannot_start;
    }
    ServerSettings settings = parsed.settings;
    std::signal(SIGPIPE, SIG_IGN);

    if (!is_directory(settings.spool)) refuse(settings.spool + ": not a directory");
    settings.spool = real_path(settings.spool);
    if (settings.spool.empty()) refuse(parsed.settings.spool + ": cannot be entered");
    const std::string bin = own_directory();
    const std::string page_dir = find_page(bin);
    if ((settings.spool + "/").rfind(page_dir + "/", 0) == 0)
        refuse("the spool must not lie in the page's directory, which is served");
    const std::string program = bin + "/fernapp";
    if (::access(program.c_str(), X_OK) != 0) refuse(program + ": no such program");

    try {
        PageFiles page = PageFiles::load(page_dir);
        const std::optional<gid_t> group = landed_file_group(settings.group, settings.spool);
        if (run_to_end_of_input(program, settings.spool) == cannot_start) return cannot_start;
        check_user(settings.user);
        raise_open_file_limit();

        // Bound first, as root where the port needs it; then root is dropped
        // before the first connection is taken.
        UniqueFd listener;
        try {
            listener = open_listener(settings);
        } catch (const std::system_error& failure) {
            refuse(failure.what());
        }
        drop_privileges(settings.user);
        check_spool_writable(settings.spool, group);

        HostedCommand command(program, settings.spool, group);
        const std::string where =
            settings.listen_socket.empty()
                ? "http://" + settings.address + ":" + std::to_string(settings.port) + "/"
                : "unix:" + settings.listen_socket;
        const unsigned threads = thread_count(settings);
        WebServer server(std::move(settings), std::move(page), std::move(command),
                         std::move(listener));
        log_line("listening on " + where + " as user " + running_user() + ", spool " +
                 server.settings().spool + ", " + std::to_string(threads) + " thread(s)");
        server.run();
    } catch (const std::exception& failure) {
        refuse(failure.what());
    }
    return 0;
}
