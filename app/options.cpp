#include "app/options.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#ifndef FERNAPP_VERSION
#error "FERNAPP_VERSION is set by the build"
#endif

namespace fernapp {
namespace {

constexpr int fault_exit_code = 2;

// getopt_long's value for an option without a short letter: past every char.
constexpr int long_only_value = 256;

constexpr OptionRow rows[] = {
    {"help", 'h', nullptr, "show this help and exit",
     [](Options& o, const char*) { o.outcome = OptionsOutcome::help; }},
    {"version", 0, nullptr, "show the version and the licence and exit",
     [](Options& o, const char*) { o.outcome = OptionsOutcome::version; }},
    {"hosted", 0, "SPOOL", "the form for a web page's visitor; files in SPOOL",
     [](Options& o, const char* spool) {
         o.hosted = true;
         o.spool = spool;
     }},
    {"take-in", 0, nullptr, "move the applications arrived in SOURCE... here",
     [](Options& o, const char*) { o.take_in = true; }},
};

// The environment variables the usage names, with what each one changes.
struct EnvironmentRow {
    const char* name;
    const char* meaning;
};

constexpr EnvironmentRow environment_rows[] = {
    {"FERNAPP_TEMP_NODE", "node address used until a number is assigned"},
    {"FERNAPP_RC_NODE", "the regional coordinator's node"},
    {"FERNAPP_FORWARD_NODE", "a FidoNet node that forwards applications"},
    {"FERNAPP_COORDINATOR_EMAIL", "where the application file may be e-mailed"},
    {"FERNAPP_OUTBOUND", "binkd's outbound, where the file is queued"},
    {"FERNAPP_OUTBOUND_ZONE", "the zone that outbound serves"},
    {"FERNAPP_BINKD_CONFIG", "binkd's configuration, which gives that zone"},
    {"FERNAPP_LOCK_WAIT", "seconds to wait for a mailer's lock (10)"},
    {"FERNAPP_SEND_TO", "rc or forward: the node the file is sent to"},
    {"FERNAPP_SENDMAIL", "a sendmail program: also e-mail the file"},
    {"FERNAPP_SEGMENT", "the pruner's nodelist segment to add nodes to"},
    {"FERNAPP_HUB", "the hub whose group new nodes join in it"},
    {"FERNAPP_BINKD_NODES", "binkd's included node lines, new nodes added"},
    {"FERNAPP_IDLE_MINUTES", "with --hosted: idle minutes that end a session"},
    {"TERM", "the terminal type, looked up in terminfo"},
    {"LC_ALL, LC_CTYPE, LANG", "a UTF-8 locale shows DOS characters as Unicode"},
};

int value_of(std::size_t index) {
    const OptionRow& row = rows[index];
    return row.short_name != 0 ? static_cast<unsigned char>(row.short_name)
                               : long_only_value + static_cast<int>(index);
}

const OptionRow* row_of_value(int value) {
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (value_of(i) == value) return &rows[i];
    return nullptr;
}

// A word from the command line as a complaint may show it: on one line, with
// control bytes as '?', and cut short when long.
std::string shown(std::string_view word) {
    constexpr std::size_t longest = 60;
    std::string out;
    for (const char c : word.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (word.size() > longest) out += "...";
    return out;
}

std::string option_name(const OptionRow& row) {
    if (row.long_name != nullptr) return std::string("--").append(row.long_name);
    return std::string("-").append(1, row.short_name);
}

Options fault(std::string complaint) {
    Options options;
    options.outcome = OptionsOutcome::error;
    options.error = std::move(complaint);
    return options;
}

// The complaint for getopt_long's '?': an unknown option, or a known one
// given an argument it does not take.
Options unknown_option(char* const argv[]) {
    if (optopt == 0) {
        // A long option that none of ours starts with; what came before any '='.
        const std::string_view word = argv[optind - 1];
        return fault("unrecognized option '" + shown(word.substr(0, word.find('='))) + "'");
    }
    if (const OptionRow* row = row_of_value(optopt))
        return fault("option '" + option_name(*row) + "' doesn't allow an argument");
    return fault("invalid option -- '" + shown(std::string(1, static_cast<char>(optopt))) + "'");
}

// The complaint for getopt_long's ':': an option without its argument.
Options missing_argument(char* const argv[]) {
    const OptionRow* row = row_of_value(optopt);
    const bool long_form = std::string_view(argv[optind - 1]).substr(0, 2) == "--";
    if (row != nullptr && long_form)
        return fault("option '" + option_name(*row) + "' requires an argument");
    return fault("option requires an argument -- '" +
                 shown(std::string(1, static_cast<char>(optopt))) + "'");
}

}  // namespace

std::span<const OptionRow> option_rows() {
    return rows;
}

Options parse_options(int argc, char* const argv[]) {
    // "+": stop at the first word that is no option; ":": report a missing
    // argument apart from an unknown option.
    std::string short_options = "+:";
    std::vector<option> long_options;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const OptionRow& row = rows[i];
        const int has_arg = row.argument != nullptr ? required_argument : no_argument;
        if (row.short_name != 0) {
            short_options += row.short_name;
            if (has_arg == required_argument) short_options += ':';
        }
        if (row.long_name != nullptr)
            long_options.push_back({row.long_name, has_arg, nullptr, value_of(i)});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    Options options;
    opterr = 0;  // the complaints are ours, on one line
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        const int value =
            getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (value == -1) break;
        if (value == '?') return unknown_option(argv);
        if (value == ':') return missing_argument(argv);
        const OptionRow* row = row_of_value(value);
        if (row == nullptr) return unknown_option(argv);
        row->apply(options, optarg);
        if (options.outcome != OptionsOutcome::run) return options;
    }
    if (options.take_in) {
        if (optind == argc) return fault("option '--take-in' needs at least one SOURCE");
        options.sources.assign(argv + optind, argv + argc);
        return options;
    }
    if (optind < argc) return fault("unexpected argument '" + shown(argv[optind]) + "'");
    return options;
}

std::string usage_text() {
    std::string out =
        "Usage: fernapp [OPTION]\n"
        "  or:  fernapp --take-in SOURCE...\n"
        "The application program of the Fernwire mail network: a full-screen 80x25\n"
        "questionnaire that writes an application file (the first six letters of the\n"
        "sysop's last name, .app) in the current directory.\n"
        "\n"
        "Typing prune (or PRUNE) as the board name starts the coordinator's pruner,\n"
        "which assigns a node number to an application file and writes appNUMBER.txt.\n"
        "\n"
        "fernapp --take-in SOURCE... moves the applications that have arrived in each\n"
        "SOURCE directory into the current one under free DOS names, one line each.\n"
        "\n"
        "When standard input or output is not a terminal, fernapp runs in stream mode:\n"
        "it reads one answer a line from standard input and writes every finished\n"
        "screen to standard output as text.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : rows) {
        std::string left = row.short_name != 0 ? std::string("  -").append(1, row.short_name)
                                               : std::string("    ");
        if (row.long_name != nullptr)
            left.append(row.short_name != 0 ? ", --" : "  --").append(row.long_name);
        if (row.argument != nullptr) left.append(" ").append(row.argument);
        left.resize(std::max<std::size_t>(left.size() + 2, 22), ' ');
        out.append(left).append(row.help).append("\n");
    }
    out += "\nEnvironment:\n";
    for (const EnvironmentRow& row : environment_rows) {
        std::string left = std::string("  ").append(row.name);
        left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
        out.append(left).append(row.meaning).append("\n");
    }
    out +=
        "\n"
        "Exit status: 0 after a normal end or a break, 2 for a fault in the command\n"
        "line, 3 when sending the application on failed (or a step of the pruner's\n"
        "segment and notices, or the take-in left a file), 255 after a failure report.\n"
        "\n"
        "The manual page tells the whole story: man fernapp (installed in\n"
        "share/man/man1 of the install prefix; docs/fernapp.1 in the source tree).\n";
    return out;
}

std::string version_text() {
    return "fernapp " FERNAPP_VERSION
           "\n"
           "Copyright (c) 2026 The fernapp authors\n"
           "Licensed under the MIT License: free to use, copy and change, with no warranty.\n";
}

std::string error_text(const Options& options) {
    return "fernapp: " + options.error + "\nTry 'fernapp --help' for more information.\n";
}

int answer_options(const Options& options) {
    if (options.outcome == OptionsOutcome::error) {
        const std::string text = error_text(options);
        std::fputs(text.c_str(), stderr);
        return fault_exit_code;
    }
    const std::string text =
        options.outcome == OptionsOutcome::version ? version_text() : usage_text();
    // A failed write (a full disk, a closed pipe) is no success.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fputs("fernapp: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace fernapp
