#include "delivery/gmime_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "delivery/delivery_error.hpp"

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
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        loaded.error = ::dlerror();
        return loaded;
    }
    // Symbols of GObject and GLib are found among GMime's own dependencies.
#define FERNAPP_GMIME_LOAD(name)                                                                   \
    loaded.library.name = reinterpret_cast<decltype(loaded.library.name)>(::dlsym(handle, #name)); \
    if (loaded.library.name == nullptr) {                                                          \
        loaded.error = std::string(soname) + ": no " #name;                                        \
        return loaded;                                                                             \
    }
    FERNAPP_GMIME_FUNCTIONS(FERNAPP_GMIME_LOAD)
#undef FERNAPP_GMIME_LOAD
    loaded.library.g_mime_init();
    return loaded;  // the library stays loaded for the rest of the run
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
