// An optional shared library, loaded with dlopen when a feature first needs
// it rather than linked: a library that most runs never use then costs them
// neither start-up time nor memory. Its headers still give the types; the
// functions are looked up by name into a table of pointers.
#pragma once

#include <string>

namespace fernapp {

class SharedLibrary {
  public:
    // Loads `soname` with its dependencies bound at once and its symbols kept
    // to itself. The library stays loaded for the rest of the run.
    explicit SharedLibrary(const char* soname);

    // Sets `pointer` to the function `name`; once a lookup has failed, later
    // ones are skipped and error() tells which.
    template <typename Function>
    void find(Function*& pointer, const char* name) {
        pointer = reinterpret_cast<Function*>(symbol(name));
    }

    // Empty while the library and all functions looked up so far were found.
    const std::string& error() const { return error_; }

  private:
    void* symbol(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace fernapp
