#include "coordinator/nodelist_segment.hpp"

#include <algorithm>
#include <optional>

#include "coordinator/nodelist_crc.hpp"
#include "coordinator/nodelist_entry.hpp"

namespace fernapp {

namespace {

constexpr char end_of_file_mark = 26;  // Ctrl-Z

// One line of the segment: where its text and its line end lie.
struct Line {
    std::size_t start = 0;
    std::size_t text_end = 0;  // its text is [start, text_end)
    std::size_t next = 0;      // after its line end
    std::string_view text;
    std::string_view line_end;  // "\r\n", "\n" or empty for the last line
};

// The lines up to a Ctrl-Z or the end of the bytes.
std::vector<Line> segment_lines(std::string_view bytes) {
    const std::size_t end = std::min(bytes.find(end_of_file_mark), bytes.size());
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < end) {
        Line line;
        line.start = start;
        const std::size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos || lf >= end) {
            line.text_end = line.next = end;
        } else {
            line.text_end = lf > start && bytes[lf - 1] == '\r' ? lf - 1 : lf;
            line.next = lf + 1;
        }
        line.text = bytes.substr(start, line.text_end - start);
        line.line_end = bytes.substr(line.text_end, line.next - line.text_end);
        lines.push_back(line);
        start = line.next;
    }
    return lines;
}

// A line that is an entry: its keyword, number and fields.
struct Entry {
    std::string_view keyword;
    int number = 0;
    std::vector<std::string_view> fields;
};

std::optional<Entry> entry_of(const Line& line) {
    if (line.text.empty() || line.text.front() == ';') return std::nullopt;
    Entry entry;
    entry.fields = nodelist_fields(line.text);
    if (entry.fields.size() < 2) return std::nullopt;
    const auto keyword = nodelist_keyword(entry.fields[0]);
    const auto number = nodelist_number(entry.fields[1]);
    if (!keyword || !number) return std::nullopt;
    entry.keyword = *keyword;
    entry.number = *number;
    return entry;
}

std::string_view field(const Entry& entry, std::size_t index) {
    return index < entry.fields.size() ? entry.fields[index] : std::string_view();
}

// Where the lines stand in the nodelist's tree: the zone and net that each
// entry belongs to.
struct Place {
    int zone = 0;  // 0 until a Zone line: the segment's own zone
    int net = -1;  // -1 before any block
};

// Whether the line is a ;S comment, which belongs to the entry above it.
bool is_s_comment(const Line& line) {
    return line.text.starts_with(";S");
}

}  // namespace

std::string canonical_entry(std::string_view entry) {
    std::vector<std::string_view> fields = nodelist_fields(entry);
    const auto keyword = nodelist_keyword(fields[0]);
    if (keyword) fields[0] = *keyword;
    if (keyword == "Pvt" && fields.size() > 5) fields[5] = "-Unpublished-";
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += fields[i];
    }
    return out;
}

SegmentInsertion insert_segment_entry(std::string_view segment, int zone, int net,
                                      std::string_view given, std::optional<int> hub) {
    SegmentInsertion result;
    if (std::string fault = node_entry_fault(given); !fault.empty()) {
        result.reason = std::move(fault);
        return result;
    }
    const std::string entry_text = canonical_entry(given);
    const std::vector<std::string_view> fields = nodelist_fields(entry_text);
    const int number = *nodelist_number(fields[1]);
    const std::string_view phone = fields[5];
    const std::string_view sysop = fields[4];

    const std::vector<Line> lines = segment_lines(segment);
    Place place;
    bool block_found = false;
    // The group of the net's block the line stands in: 0 for the nodes right
    // under the Host line, a Hub's number for that Hub's group.
    int group = 0;
    const int wanted_group = hub.value_or(0);
    bool group_found = false;
    // The line the entry goes after: the last of the group before the first
    // entry with a greater number.
    std::optional<std::size_t> after;
    bool greater_seen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto entry = entry_of(lines[i]);
        if (!entry) continue;
        if (entry->keyword == "Zone") {
            place.zone = entry->number;
            place.net = entry->number;
        } else if (opens_block(entry->keyword)) {
            place.net = entry->number;
        }
        const bool ours = (place.zone == 0 || place.zone == zone) && place.net == net;
        if (opens_block(entry->keyword)) {
            group = 0;
            // A second block of the same net goes on where the first ended.
            if (ours && !block_found && wanted_group == 0) {
                after = i;
                group_found = true;
            }
            block_found = block_found || ours;
        } else if (ours) {
            if (entry->number == number) {
                result.outcome = SegmentInsertion::Outcome::number_taken;
                result.reason = std::string(field(*entry, 2));
                result.matches.clear();
                return result;
            }
            if (entry->keyword == "Hub") {
                group = entry->number;
                if (group == wanted_group && !group_found) {
                    after = i;
                    group_found = true;
                }
            } else if (group == wanted_group && group_found) {
                if (entry->number > number) greater_seen = true;
                if (!greater_seen) after = i;
            }
        }
        const int node = opens_block(entry->keyword) ? 0 : entry->number;
        if (phone != "-Unpublished-" && field(*entry, 5) == phone)
            result.matches.push_back(
                {"phone", std::string(phone), std::string(field(*entry, 2)), place.net, node});
        if (same_apart_from_case(field(*entry, 4), sysop))
            result.matches.push_back(
                {"sysop", std::string(sysop), std::string(field(*entry, 2)), place.net, node});
    }
    if (!block_found) {
        result.reason = "it has no Host line for net " + std::to_string(net);
        return result;
    }
    if (!group_found) {
        result.reason =
            "it has no Hub " + std::to_string(wanted_group) + " in net " + std::to_string(net);
        return result;
    }
    // The ;S comments right after that line stay with it.
    while (*after + 1 < lines.size() && is_s_comment(lines[*after + 1])) ++*after;
    const Line& before = lines[*after];
    std::string_view line_end = before.line_end;
    if (line_end.empty()) {
        // The file's last line has none: the new line goes after one of the
        // file's own, and the file still ends without one.
        line_end = "\r\n";
        for (const Line& line : lines)
            if (!line.line_end.empty()) {
                line_end = line.line_end;
                break;
            }
        result.bytes.reserve(segment.size() + entry_text.size() + line_end.size());
        result.bytes.append(segment.substr(0, before.text_end))
            .append(line_end)
            .append(entry_text)
            .append(segment.substr(before.text_end));
    } else {
        result.bytes.reserve(segment.size() + entry_text.size() + line_end.size());
        result.bytes.append(segment.substr(0, before.next))
            .append(entry_text)
            .append(line_end)
            .append(segment.substr(before.next));
    }
    result.bytes = with_nodelist_crc(result.bytes);
    result.entry = entry_text;
    result.outcome = SegmentInsertion::Outcome::added;
    return result;
}

}  // namespace fernapp
