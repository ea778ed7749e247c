#include "failure/failure.hpp"

#include <array>
#include <cstdio>

namespace fernapp {

namespace {

struct FailureRow {
    int number;
    std::string_view message;
    bool ordinary;
};

// The failures this program can meet.
constexpr std::array<FailureRow, 21> failure_table{{
    {illegal_function_call, "Illegal function call", true},
    {out_of_memory, "Out of memory", true},
    {out_of_string_space, "Out of string space", true},
    {device_timeout, "Device timeout", true},
    {device_fault, "Device fault", true},
    {out_of_paper, "Out of paper", true},
    {bad_file_name_or_number, "Bad file name or number", true},
    {file_not_found, "File not found", true},
    {device_io_error, "Device I/O error", true},
    {disk_full, "Disk full", true},
    {input_past_end, "Input past end of file", true},
    {bad_file_name, "Bad file name", true},
    {too_many_files, "Too many files", true},
    {device_unavailable, "Device unavailable", true},
    {permission_denied, "Permission denied", true},
    {disk_not_ready, "Disk not ready", true},
    {disk_media_error, "Disk-media error", true},
    {path_file_access_error, "Path/File access error", true},
    {path_not_found, "Path not found", true},
    {string_space_corrupt, "String space corrupt", false},
    {out_of_stack_space, "Out of stack space", false},
}};

const FailureRow* find_failure(int number) {
    for (const auto& row : failure_table)
        if (row.number == number) return &row;
    return nullptr;
}

}  // namespace

std::string_view failure_message(int number) {
    const FailureRow* row = find_failure(number);
    return row ? row->message : "Unprintable error";
}

bool failure_is_ordinary(int number) {
    const FailureRow* row = find_failure(number);
    return row == nullptr || row->ordinary;
}

std::uint32_t failure_place(const RaisePlace& where) {
    // FNV-1a over the file's base name, folded to 16 bits, so the place stays
    // the same whichever directory the program was built in.
    std::string_view file = where.file;
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
    const std::uint32_t group = (hash >> 16) ^ (hash & 0xFFFFu);
    return (group << 16) | (where.line & 0xFFFFu);
}

std::string format_place(std::uint32_t place) {
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(place >> 16),
                  static_cast<unsigned>(place & 0xFFFFu));
    return text;
}

const char* Failure::what() const noexcept {
    // Every message of the table is a literal, so its end is a NUL.
    return failure_message(number).data();
}

void raise_failure(int number, RaisePlace where) {
    throw Failure{number, failure_place(where)};
}

void raise_input_ended(RaisePlace where) {
    throw Failure{input_past_end, failure_place(where), true};
}

}  // namespace fernapp
