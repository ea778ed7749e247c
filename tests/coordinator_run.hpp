// Whole pruner runs with the coordinator's settings: application files as
// the form writes them, a net's nodelist segment, and the pruner run in
// stream mode with only the settings a test gives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/delivery_run.hpp"
#include "tests/stream_run.hpp"

namespace fernapp::test {

inline const std::string crlf = "\r\n";

// The application line of the sample board, with the placeholder 999.
inline const std::string pruner_sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

// An application file laid out as the form writes it (its detail lines
// shortened to the ones the coordinator reads).
inline std::string application_file(const std::string& line = pruner_sample_line,
                                    const std::string& email = "pat@example.org",
                                    const std::string& packet_password = "",
                                    const std::string& url = "") {
    return line +
           "\r\n\r\r\n\r\nName:  --    : Pat Morrison\r\nVoice #      : 1-555-555-0199\r\n"
           "Areamgr PW   : " +
           packet_password + "\r\nEmail addr   : " + email + "\r\nBBS Url addr : " + url + "\r\n";
}

// The segment of net 77:100 that the tests start from.
inline const std::string net_100_segment =
    ";A Fernwire nodelist segment for net 100" + crlf +
    "Host,100,Fernwire_Net_100,Twin_Oaks_OH,Lee_Host,1-555-555-0100,9600,CM,XA" + crlf +
    ",1,The_Other_Board,Twin_Oaks_OH,Jo_Other,1-555-555-0101,9600,CM,XA,V32b" + crlf +
    ";S a comment that stays" + crlf +
    ",200,Far_Board,Twin_Oaks_OH,Sam_Far,1-555-555-0200,2400,MO,XX" + crlf + "\x1a";

// Runs the pruner in `dir` on `keys` with only the settings of `env`.
inline StreamRun run_pruner_with(const std::filesystem::path& dir, const std::string& keys,
                                 const std::map<std::string, std::string>& env,
                                 const std::function<void()>& in_child = {}) {
    return run_stream(dir, keys, [&] {
        for (const char* name : delivery_setting_names) ::unsetenv(name);
        for (const char* name : {"FERNAPP_SEGMENT", "FERNAPP_HUB", "FERNAPP_BINKD_NODES"})
            ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        if (in_child) in_child();
    });
}

// A text without its blanks and line ends: the screen wraps a long line at
// 80 columns and stream mode drops the blanks that end a row, so a line
// below the pruner's screen is looked for in this form.
inline std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

// Whether the screen shows `lines` one after the other.
inline bool shows(const std::string& screen, const std::string& lines) {
    return squeezed(screen).find(squeezed(lines)) != std::string::npos;
}

// The session password of the binkd line the pruner shows, or empty.
inline std::string shown_password(const std::string& screen, const std::string& node) {
    std::smatch match;
    const std::regex line("\nnode " + node + " [^ \n]+ ([A-Za-z0-9]{8})\n");
    return std::regex_search(screen, match, line) ? match[1].str() : std::string();
}

}  // namespace fernapp::test
