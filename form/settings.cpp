#include "form/settings.hpp"

#include <cstdlib>

namespace fernapp {

Settings Settings::built_in() {
    Settings settings;
    settings.temp_node = "77:100/999";
    settings.rc_node = "77:100/0";
    settings.forward_node = "1:100/77";
    settings.coordinator_email = "coordinator@fernwire.net";
    return settings;
}

Settings Settings::from_environment() {
    Settings settings = built_in();
    auto take = [](const char* name, std::string& value) {
        if (const char* text = std::getenv(name); text && *text) value = text;
    };
    take("FERNAPP_TEMP_NODE", settings.temp_node);
    take("FERNAPP_RC_NODE", settings.rc_node);
    take("FERNAPP_FORWARD_NODE", settings.forward_node);
    take("FERNAPP_COORDINATOR_EMAIL", settings.coordinator_email);
    take("FERNAPP_OUTBOUND", settings.outbound);
    take("FERNAPP_OUTBOUND_ZONE", settings.outbound_zone);
    take("FERNAPP_SEND_TO", settings.send_to);
    take("FERNAPP_SENDMAIL", settings.sendmail);
    return settings;
}

}  // namespace fernapp
