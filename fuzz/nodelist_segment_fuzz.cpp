// Nodelist entries and segments from the coordinator's files. The input's
// first line is the entry to add, the rest the segment. An entry that is
// added goes in as one whole line with every byte of the segment kept, and
// adding it once more finds its number taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coordinator/nodelist_entry.hpp"
#include "coordinator/nodelist_segment.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;

namespace {

std::size_t common_prefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

std::size_t common_suffix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view entry = input.substr(0, newline);
    const std::string_view segment =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    std::string joined;
    for (std::string_view field : nodelist_fields(entry)) joined.append(field).append(",");
    joined.pop_back();
    FUZZ_CHECK(joined == entry);

    const bool fit = node_entry_fault(entry).empty();
    const SegmentInsertion result = insert_segment_entry(segment, 77, 100, entry);
    if (!fit) FUZZ_CHECK(result.outcome == SegmentInsertion::Outcome::refused);
    if (result.outcome != SegmentInsertion::Outcome::added) {
        FUZZ_CHECK(result.bytes.empty());
        return 0;
    }
    FUZZ_CHECK(fit);
    // One insertion of the entry and its line end, nothing else changed.
    const std::string& out = result.bytes;
    const std::size_t added = out.size() - segment.size();
    FUZZ_CHECK(out.size() > segment.size());
    FUZZ_CHECK(added == entry.size() + 1 || added == entry.size() + 2);
    FUZZ_CHECK(common_prefix(segment, out) + common_suffix(segment, out) >= segment.size());
    FUZZ_CHECK(out.find(entry) != std::string::npos);
    const SegmentInsertion again = insert_segment_entry(out, 77, 100, entry);
    FUZZ_CHECK(again.outcome == SegmentInsertion::Outcome::number_taken);
    return 0;
}
