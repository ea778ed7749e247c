// Nodelist entries and segments from the coordinator's files. The input's
// first line is the entry to add, the rest the segment. An entry that is
// added goes in, as a nodelist writes it, as one whole line with every byte
// of the segment kept (a first line's CRC apart, which then agrees with the
// bytes), and adding it once more finds its number taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "coordinator/nodelist_crc.hpp"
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
    const std::string& written = result.entry;
    FUZZ_CHECK(written == canonical_entry(entry));
    FUZZ_CHECK(node_entry_fault(written).empty());
    const std::string& out = result.bytes;
    FUZZ_CHECK(with_nodelist_crc(out) == out);
    // One insertion of the entry and its line end, nothing else changed.
    std::string_view before = segment;
    std::string_view after = out;
    if (has_nodelist_crc(segment)) {
        FUZZ_CHECK(has_nodelist_crc(out));
        before.remove_prefix(before.find('\n') + 1);
        after.remove_prefix(after.find('\n') + 1);
    }
    FUZZ_CHECK(after.size() > before.size());
    const std::size_t added = after.size() - before.size();
    FUZZ_CHECK(added == written.size() + 1 || added == written.size() + 2);
    FUZZ_CHECK(common_prefix(before, after) + common_suffix(before, after) >= before.size());
    FUZZ_CHECK(after.find(written) != std::string_view::npos);
    const SegmentInsertion again = insert_segment_entry(out, 77, 100, entry);
    FUZZ_CHECK(again.outcome == SegmentInsertion::Outcome::number_taken);
    return 0;
}
