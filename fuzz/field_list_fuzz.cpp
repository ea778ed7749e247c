// Whole application files through the field list reader. Running out of
// input where an item should be (62) and an item too long to collect (5) are
// the two failures a file can cause; anything else is a finding. The count
// stays within -1 to 99 and the kept fields are within their limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "failure/failure.hpp"
#include "dosfile/input_file.hpp"
#include "fuzz/fuzz_check.hpp"
#include "pruner/field_list.hpp"

using namespace fernapp;

// The input: a flags byte, then the file. With bit 0 set, the next two bytes
// give a number of copies (up to 4,095) of the rest to make the file of, so
// that items of the full length are reached; with bit 1 the fields start
// filled with what an earlier cycle might have left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes;
    if ((flags & 1) && rest.size() >= 2) {
        const std::size_t copies =
            (static_cast<std::uint8_t>(rest[0]) | (static_cast<std::uint8_t>(rest[1]) << 8)) &
            0xFFF;
        rest.remove_prefix(2);
        if (rest.empty() || rest.size() * copies > 200000) return 0;
        for (std::size_t i = 0; i < copies; ++i) bytes.append(rest);
    } else {
        bytes.assign(rest);
    }

    FieldList fields;
    if (flags & 2)
        for (int i = 1; i <= field_list_size; ++i) fields.field[i] = "old" + std::to_string(i);

    const std::size_t file_size = bytes.size();
    InputFile file = InputFile::from_bytes(std::move(bytes));
    int count;
    try {
        count = read_field_list(file, fields);
    } catch (const Failure& failure) {
        FUZZ_CHECK(failure.number == input_past_end || failure.number == illegal_function_call);
        // An item is too long only once 32,767 characters have been collected.
        if (failure.number == illegal_function_call) FUZZ_CHECK(file_size >= max_item_length);
        return 0;
    }
    FUZZ_CHECK(count >= -1 && count <= field_list_size - 1);
    std::size_t expected_bytes = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string& field = fields.field[i];
        FUZZ_CHECK(field.size() < max_item_length);
        // NUL is dropped and Ctrl-Z ends the file: neither reaches a field.
        FUZZ_CHECK(field.find('\0') == std::string::npos);
        FUZZ_CHECK(field.find(static_cast<char>(end_of_file_mark)) == std::string::npos);
        expected_bytes += field.size() + 1;
    }
    const std::string written = node_assignment_bytes(fields, count);
    FUZZ_CHECK(written.size() == (count >= 1 ? expected_bytes + 1 : 0));
    return 0;
}
