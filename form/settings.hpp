// The four addresses that the completion screen names. A coordinator who hands
// the program out sets them through the environment.
#pragma once

#include <string>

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

    static Settings built_in();
    // The built-in values, each replaced by its environment variable when set:
    // FERNAPP_TEMP_NODE, FERNAPP_RC_NODE, FERNAPP_FORWARD_NODE, FERNAPP_COORDINATOR_EMAIL.
    static Settings from_environment();
};

}  // namespace fernapp
