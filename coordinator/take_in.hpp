// The take-in: applications that have arrived by any route are moved into
// the coordinator's working directory, where the pruner reads them. A
// source is a directory: binkd's inbound or fernapp-web's spool (the files
// named *.app, and *.app.N as binkd names a file that would clash), or a
// Maildir (cur/, new/ and tmp/), whose messages' *.app attachments are
// taken while the messages stay. Each file lands under a free DOS name
// (Morris.app, Morris~1.app, ...), written atomically and never replacing a
// file; its source is removed only once the copy is on disk, and a copy
// already there with the same bytes is not made again, so an interrupted
// run loses and doubles nothing. What is not a regular file holding an
// application is left where it is, and named.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp {

// The largest file taken as an application, and the largest message read.
constexpr std::size_t max_taken_application = 64 * 1024;
constexpr std::size_t max_taken_message = 4 * 1024 * 1024;

// The exit status of a take-in that left something where it was.
constexpr int take_in_left_exit_status = 3;

// Whether `bytes` hold an application: the pruner's reading of them gives a
// nodelist entry (a keyword, a node number and at least seven fields).
bool looks_like_application(std::string_view bytes);

// The name an arrived file lands under: its own name, binkd's ".N" of a
// clash dropped; empty for a name that is no application's (*.app apart
// from case).
std::string arrived_application_name(std::string_view name);

// Moves what has arrived in the directories `sources` into the directory
// `working` (a descriptor), telling each file taken or left in one line
// through `say`; holds an flock(2) on `working` meanwhile, so that a second
// take-in there waits for the first. Gives 0, or take_in_left_exit_status when something was
// left.
int take_in(const std::vector<std::string>& sources, int working,
            const std::function<void(const std::string&)>& say);

}  // namespace fernapp
