// Typed names through the file layer's name rules. An empty name (52), a name
// that breaks a rule (64) and a drive or device (68) are the refusals; a name
// that passes gives a path that is clean and that passes the rules unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfile/beneath.hpp"
#include "dosfile/file_name.hpp"
#include "failure/failure.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    std::string path;
    try {
        path = resolve_file_name(typed);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.number == bad_file_name_or_number || failure.number == bad_file_name ||
                   failure.number == device_unavailable);
        if (failure.number == bad_file_name_or_number)
            FUZZ_CHECK(typed.find_first_not_of(' ') == std::string_view::npos);
        return 0;
    }
    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(path.back() != ' ');
    for (char ch : path) {
        FUZZ_CHECK(static_cast<unsigned char>(ch) >= 32);
        FUZZ_CHECK(std::string_view("*?\"+,:;<=>[]|\\").find(ch) == std::string_view::npos);
    }
    // A resolved path is a name the rules take as it is.
    FUZZ_CHECK(resolve_file_name(path) == path);
    // A path that may be written beneath the directory is relative and never climbs.
    if (is_beneath_name(path)) {
        FUZZ_CHECK(path.front() != '/');
        FUZZ_CHECK(path != ".." && !path.starts_with("../") && !path.ends_with("/..") &&
                   path.find("/../") == std::string::npos);
    }
    // Every other name of the same DOS form stays one part, as short as the rules allow.
    const std::string last = path.substr(path.rfind('/') + 1);
    for (int number : {1, 9, 10, 999999}) {
        const std::string other = numbered_name(last, number);
        FUZZ_CHECK(other.find('/') == std::string::npos);
        if (!other.empty()) FUZZ_CHECK(other.find('~') != std::string::npos);
    }
    return 0;
}
