// The command line: --help, --version, and a complaint for anything else.
// Parsing is apart from printing, so that tests read the outcome directly.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace fernapp {

enum class OptionsOutcome { run, help, version, error };

struct Options {
    OptionsOutcome outcome = OptionsOutcome::run;
    std::string error;                 // the one-line complaint, without the program's name
    bool hosted = false;               // --hosted: the form for a web page's visitor
    std::string spool;                 // where the hosted mode writes the files
    bool take_in = false;              // --take-in: move arrived applications here
    std::vector<std::string> sources;  // the take-in's directories, after the options
};

// One option of the command line: its long name, its short letter (0 for
// none), whether it takes an argument (the name shown for it, or nullptr),
// the usage line's text, and what it does to the options.
struct OptionRow {
    const char* long_name;
    char short_name;
    const char* argument;
    const char* help;
    void (*apply)(Options& options, const char* argument);
};

// Every option, in the order the usage lists them.
std::span<const OptionRow> option_rows();

// Reads argv with getopt_long. Stops at --help or --version, at the first
// fault, or at the end of the options; an argument that is no option is a
// fault, but for the sources that --take-in needs (at least one).
Options parse_options(int argc, char* const argv[]);

// What --help prints on standard output.
std::string usage_text();
// What --version prints on standard output.
std::string version_text();
// The two lines on standard error for a fault: the complaint and the hint.
std::string error_text(const Options& options);

// Answers an outcome other than `run`: prints the help, the version or the
// complaint and returns the exit code (0, or 2 for a fault; 1 when standard
// output cannot be written).
int answer_options(const Options& options);

}  // namespace fernapp
