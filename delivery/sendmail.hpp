// Handing a message to the sendmail program, the one mail interface every
// Unix mail system offers: `sendmail -t -oi` takes the recipients from the
// header and does not end the message at a line holding a single dot.
#pragma once

#include <string>
#include <string_view>

namespace fernapp {

// How the sendmail program ended.
struct SendmailOutcome {
    bool exited = false;
    int status = 0;  // the exit status, or the signal that ended it
};

// The reason for the failure line, or empty when sendmail took the message.
std::string sendmail_failure(const SendmailOutcome& outcome, bool took_whole_message);

// Runs `program` (an absolute path, started directly without a shell) with
// the message on its standard input; its own output goes nowhere, so that
// it cannot scribble on the screen. Throws DeliveryError when it cannot be
// started or fails.
void send_with_sendmail(const std::string& program, std::string_view message);

}  // namespace fernapp
