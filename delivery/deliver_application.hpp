// The step after the completion screen: hand the written application file on
// as the settings ask (a file attach in binkd's outbound, an e-mail through
// sendmail) and write one line for each delivery below the screen. A failed
// delivery ends the program with exit status 3; the file stays as written.
#pragma once

namespace fernapp {

class Program;

void deliver_application(Program& program);

}  // namespace fernapp
