#include "delivery/gmime_library.hpp"

#include <mutex>
#include <string>

#include "delivery/delivery_error.hpp"
#include "platform/shared_library.hpp"

namespace fernapp {

namespace {

// The run-time name of Debian's libgmime-3.0-0.
constexpr const char* soname = "libgmime-3.0.so.0";

struct Loaded {
    GMimeLibrary library;
    std::string error;  // empty once loaded
};

Loaded load() {
    Loaded loaded;
    SharedLibrary library(soname);
#define FERNAPP_GMIME_LOAD(name) library.find(loaded.library.name, #name);
    FERNAPP_GMIME_FUNCTIONS(FERNAPP_GMIME_LOAD)
#undef FERNAPP_GMIME_LOAD
    loaded.error = library.error();
    if (loaded.error.empty()) loaded.library.g_mime_init();
    return loaded;
}

}  // namespace

const GMimeLibrary& gmime_library() {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.error.empty()) throw DeliveryError{loaded.error};
    return loaded.library;
}

}  // namespace fernapp
