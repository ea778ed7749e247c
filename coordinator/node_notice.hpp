// What the new node is told: its address, and how its session password
// reaches it, as a netmail's text and an e-mail's, and the lines the pruner
// shows about the segment, binkd's node lines and the notices. No input or
// output here.
#pragma once

#include <string>
#include <string_view>

#include "coordinator/nodelist_segment.hpp"
#include "delivery/ftn_address.hpp"

namespace fernapp {

// Where the new node's session password comes from, and so how it learns it.
enum class PasswordRoute {
    packet_password,  // its own "areamgr/packet password" answer: nothing sent
    mail,             // a random one, sent only by the e-mail
    coordinator,      // a random one that no e-mail can take: the coordinator passes it on
};

struct NodeNotice {
    std::string network_name;  // Fernwire
    std::string board_name;    // as the entry has it, DOS text
    std::string sysop_name;    // the entry's sysop with blanks for "_"
    FtnAddress address;        // the new node's
    FtnAddress coordinator;    // the node it calls
    std::string password;
    PasswordRoute route = PasswordRoute::mail;
};

// "Your Fernwire node number".
std::string notice_subject(const NodeNotice& notice);
// The text, its lines ended by `line_end` (CR in a netmail, LF in an
// e-mail). Only the e-mail of a random password (`with_password`) holds the
// password; every other text says how it reaches the new node.
std::string notice_text(const NodeNotice& notice, std::string_view line_end, bool with_password);

// A text from the application made fit for a message's text and header:
// every control character (a CR that would begin a kludge line, ^A) "?".
std::string without_control_codes(std::string_view text);

// The entry's sysop field as a name: "_" back to blanks, control codes "?".
std::string sysop_name_of(std::string_view sysop_field);

// The value of the detail line `label` (such as "Email addr   : ") of an
// application file's bytes; empty when there is none.
std::string application_detail(std::string_view bytes, std::string_view label);

// The lines below the pruner's screen; `segment` is the setting as it
// names the file, made fit for the screen here.
std::string added_line(std::string_view node, std::string_view segment);
std::string number_taken_line(std::string_view node, std::string_view other_name,
                              std::string_view segment);
std::string not_added_line(std::string_view node, std::string_view segment,
                           std::string_view reason);
std::string match_line(const SegmentMatch& match);
std::string held_line(const FtnAddress& address, std::string_view directory);
std::string not_held_line(const FtnAddress& address, std::string_view reason);
std::string notice_mailed_line(std::string_view to);
std::string notice_not_mailed_line(std::string_view reason);
std::string node_line_added_line(const FtnAddress& address, std::string_view file);
std::string node_line_refused_line(const FtnAddress& address, std::string_view file,
                                   std::string_view reason);
std::string already_listed_line(const FtnAddress& address, std::string_view file,
                                std::string_view listed);
// Said when a random password reaches the new node by no e-mail: the
// coordinator passes it on.
std::string password_not_sent_line(const FtnAddress& address);

}  // namespace fernapp
