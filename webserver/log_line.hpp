// The server's log: one line on standard error for each thing that happens,
// written at once in one write. Where standard error is not the journal
// (which stamps each line itself), the line begins with the time in
// ISO 8601, UTC, to the millisecond.
#pragma once

#include <string>

namespace fernapp::web {

void log_line(const std::string& line);

// Whether standard error is the journal's stream: JOURNAL_STREAM, which
// systemd sets as "DEVICE:INODE", names the very file standard error is.
bool standard_error_is_journal();

// The time as the log writes it: 2026-12-21T11:40:00.123Z.
std::string log_time(long long unix_milliseconds);

}  // namespace fernapp::web
