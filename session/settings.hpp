// The four addresses that the completion screen names, and how the written
// application is sent on. A coordinator who hands the program out sets them
// through the environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "console/charset.hpp"

namespace fernapp {

struct Settings {
    std::string temp_node;          // zone:net/999, used until a number is assigned
    std::string rc_node;            // the regional coordinator's node, zone:net/node
    std::string forward_node;       // a FidoNet node that forwards applications
    std::string coordinator_email;  // where the file may be e-mailed
    // Whether "prune" and "PRUNE" as the board name lead to the pruner; off
    // where strangers fill in the form, for whom they are board names.
    bool pruner_reachable = true;
    // The application file never replaces another: a taken name gives way to
    // the first free one of the same DOS form (Morris~1.app). Not read from
    // the environment; the hosted mode sets it.
    bool claim_free_name = false;
    // The group the application file gets, readable by it (0640); none:
    // the file stays its owner's alone (0600). The hosted mode sets it.
    std::optional<gid_t> file_group;
    // How names on disk are written: the locale's charset. The built-in
    // ASCII takes the DOS bytes as they are.
    Charset locale_charset = Charset::ascii();
    // Strangers fill in the form on a server (the hosted mode): the lines
    // below the completion screen name no path of the server's. Not read
    // from the environment; the hosted mode sets it.
    bool hosted = false;

    // Sending the file on; all empty (the built-in values) sends nothing.
    std::string outbound;       // binkd's outbound base directory: queue a file attach
    std::string outbound_zone;  // the zone that base serves; empty: binkd's or temp_node's
    std::string binkd_config;   // binkd's configuration; empty: /etc/binkd/binkd.cfg if there
    // How long to wait for a mailer session's lock on the node's flow file.
    std::chrono::seconds lock_wait{10};
    std::string send_to;   // "rc" (also when empty) or "forward"
    std::string sendmail;  // the sendmail program: also e-mail the file

    // The coordinator's side: the net's nodelist segment the pruner adds
    // each assigned node to (FERNAPP_SEGMENT); empty: none.
    std::string segment;
    // The hub whose group a new node joins in the segment (FERNAPP_HUB, a
    // node number as typed); empty: right under the net's Host line.
    std::string hub;
    // The file of binkd `node` lines that the coordinator's binkd includes
    // (FERNAPP_BINKD_NODES): each new node's line is added; empty: the line
    // is only shown.
    std::string binkd_nodes;

    static Settings built_in();
    // The built-in values, each replaced by its environment variable when set:
    // FERNAPP_TEMP_NODE, FERNAPP_RC_NODE, FERNAPP_FORWARD_NODE,
    // FERNAPP_COORDINATOR_EMAIL, FERNAPP_OUTBOUND_ZONE, FERNAPP_SEND_TO and
    // FERNAPP_HUB,
    // taken from the locale's `charset` into DOS text; FERNAPP_OUTBOUND,
    // FERNAPP_BINKD_CONFIG, FERNAPP_SENDMAIL, FERNAPP_SEGMENT and
    // FERNAPP_BINKD_NODES, which name
    // files, as their bytes stand; FERNAPP_LOCK_WAIT, whole seconds from 0 to
    // 600 (another value leaves the built-in 10).
    static Settings from_environment(const Charset& charset = Charset::ascii());

    // An application's DOS name as the name of its file on disk.
    std::string name_on_disk(const std::string& dos_name) const;
    // A DOS file name (typed, or made from the answers) as the path it has
    // on disk: the DOS name rules first, then the locale's charset.
    std::string disk_path(const std::string& dos_name) const;
    // A file's name on disk as DOS text, for the screen.
    std::string name_from_disk(const std::string& disk_name) const;
};

}  // namespace fernapp
