#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace fernapp {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = why ? why : soname_ + ": cannot be loaded";
    }
}

void* SharedLibrary::symbol(const char* name) {
    if (!error_.empty()) return nullptr;
    // Symbols of the library's own dependencies are found too.
    void* found = ::dlsym(handle_, name);
    if (found == nullptr) error_ = soname_ + ": no " + name;
    return found;
}

}  // namespace fernapp
