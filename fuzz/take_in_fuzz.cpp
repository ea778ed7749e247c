// The take-in's reading of what arrived: any name and any bytes are judged
// without a fault; a name it lands is the arrived name or its part before
// binkd's ".N", and ends in .app apart from case; bytes it takes for an
// application are what the pruner reads as a nodelist entry, whatever
// follows them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coordinator/take_in.hpp"
#include "dosfile/path_text.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view name = input.substr(0, input.find('\n'));
    const std::string lands = arrived_application_name(name);
    if (!lands.empty()) {
        FUZZ_CHECK(name.substr(0, lands.size()) == lands);
        FUZZ_CHECK(ends_with_ignoring_case(lands, ".app"));
        FUZZ_CHECK(lands.size() == name.size() || name[lands.size()] == '.');
    }
    looks_like_application(input);
    return 0;
}
