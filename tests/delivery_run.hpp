// Whole runs of the form whose application is sent on: the sample answers,
// the environment of the delivery settings, and what the run leaves behind.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/sample_answers.hpp"
#include "tests/stream_run.hpp"

namespace fernapp::test {

// The sample board, with an e-mail address that can stand in From.
inline std::string delivery_sample_keys() {
    return lines(sample_answers(with_loose_replies({.email = "pat@example.org"})));
}

inline const std::string delivery_sample_line =
    ",999,The_Sample_Board,Twin_Oaks_OH,Pat_Morrison,1-555-555-0123,28800,CM,XA,V32b,V42,MNP";

// The names of every setting, cleared before a run sets its own.
inline const char* const delivery_setting_names[] = {
    "FERNAPP_TEMP_NODE",         "FERNAPP_RC_NODE",  "FERNAPP_FORWARD_NODE",
    "FERNAPP_COORDINATOR_EMAIL", "FERNAPP_OUTBOUND", "FERNAPP_OUTBOUND_ZONE",
    "FERNAPP_SEND_TO",           "FERNAPP_SENDMAIL", "FERNAPP_BINKD_CONFIG",
    "FERNAPP_LOCK_WAIT"};

// Runs the form in `dir` with only the settings of `env`; `in_child` runs last.
inline StreamRun run_form_delivering(const std::filesystem::path& dir,
                                     const std::map<std::string, std::string>& env,
                                     const std::function<void()>& in_child = {}) {
    return run_stream(dir, delivery_sample_keys(), [&] {
        for (const char* name : delivery_setting_names) ::unsetenv(name);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const int err_fd = ::open("/dev/null", O_WRONLY);
        if (err_fd >= 0) ::dup2(err_fd, 2);
        if (in_child) in_child();
    });
}

// The rows of a screen as written in stream mode.
inline std::vector<std::string> screen_rows(const std::string& screen) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < screen.size()) {
        const std::size_t end = screen.find('\n', start);
        rows.push_back(screen.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

}  // namespace fernapp::test
