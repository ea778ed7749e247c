#include "session/settings.hpp"

#include <cerrno>
#include <cstdlib>

#include "dosfile/file_name.hpp"
#include "failure/failure.hpp"

namespace fernapp {

Settings Settings::built_in() {
    Settings settings;
    settings.temp_node = "77:100/999";
    settings.rc_node = "77:100/0";
    settings.forward_node = "1:100/77";
    settings.coordinator_email = "coordinator@fernwire.net";
    return settings;
}

Settings Settings::from_environment(const Charset& charset) {
    Settings settings = built_in();
    settings.locale_charset = charset;
    auto take = [&charset](const char* name, std::string& value) {
        if (const char* text = std::getenv(name); text && *text) value = charset.decode_text(text);
    };
    take("FERNAPP_TEMP_NODE", settings.temp_node);
    take("FERNAPP_RC_NODE", settings.rc_node);
    take("FERNAPP_FORWARD_NODE", settings.forward_node);
    take("FERNAPP_COORDINATOR_EMAIL", settings.coordinator_email);
    take("FERNAPP_OUTBOUND_ZONE", settings.outbound_zone);
    take("FERNAPP_SEND_TO", settings.send_to);
    take("FERNAPP_HUB", settings.hub);
    // Paths stay the bytes the file system knows them by.
    auto take_path = [](const char* name, std::string& value) {
        if (const char* text = std::getenv(name); text && *text) value = text;
    };
    take_path("FERNAPP_OUTBOUND", settings.outbound);
    take_path("FERNAPP_BINKD_CONFIG", settings.binkd_config);
    take_path("FERNAPP_SENDMAIL", settings.sendmail);
    take_path("FERNAPP_SEGMENT", settings.segment);
    take_path("FERNAPP_BINKD_NODES", settings.binkd_nodes);
    if (const char* text = std::getenv("FERNAPP_LOCK_WAIT"); text && *text) {
        char* end = nullptr;
        errno = 0;
        const long seconds = std::strtol(text, &end, 10);
        if (errno == 0 && *end == '\0' && text[0] >= '0' && text[0] <= '9' && seconds <= 600)
            settings.lock_wait = std::chrono::seconds(seconds);
    }
    return settings;
}

std::string Settings::name_on_disk(const std::string& dos_name) const {
    // Every character typed in the locale has its form there; one that has
    // none cannot be named on disk.
    if (auto name = locale_charset.encode_text(dos_name)) return *name;
    raise_failure(bad_file_name);
}

std::string Settings::disk_path(const std::string& dos_name) const {
    return name_on_disk(resolve_file_name(dos_name));
}

std::string Settings::name_from_disk(const std::string& disk_name) const {
    return locale_charset.decode_text(disk_name);
}

}  // namespace fernapp
