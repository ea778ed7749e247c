// Failures: a number from the failure table and the place in the program where
// it was raised. A failure is thrown as a C++ exception and unwinds to the
// program frame, which runs the installed handler or writes the failure report.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace fernapp {

// Failure numbers of the failure table.
enum FailureNumber : int {
    illegal_function_call = 5,
    out_of_memory = 7,
    out_of_string_space = 14,
    device_timeout = 24,
    device_fault = 25,
    out_of_paper = 27,
    bad_file_name_or_number = 52,
    file_not_found = 53,
    device_io_error = 57,
    disk_full = 61,
    input_past_end = 62,
    bad_file_name = 64,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
    // The two fatal failures have no number of their own; they are never
    // caught by a failure handler.
    string_space_corrupt = 1001,
    out_of_stack_space = 1002,
};

// Where a failure was raised: the source file and line of the call, taken
// from the compiler's builtins as a default argument. Both g++ and clang++
// have these builtins, which std::source_location needs a newer clang for.
struct RaisePlace {
    const char* file = "";
    std::uint_least32_t line = 0;

    static constexpr RaisePlace here(const char* file = __builtin_FILE(),
                                     std::uint_least32_t line = __builtin_LINE()) noexcept {
        return RaisePlace{file, line};
    }
};

struct Failure : std::exception {
    Failure(int number_, std::uint32_t place_, bool input_ended_ = false)
        : number(number_), place(place_), input_ended(input_ended_) {}
    // The failure's message.
    const char* what() const noexcept override;

    int number;
    std::uint32_t place;  // two 16-bit groups: the source file and the line
    // The keyboard's input has ended: no failure handler can answer that.
    bool input_ended = false;
    // The operating system's error (errno) the failure stands for; 0 for one
    // the program raised itself.
    int os_error = 0;
};

// The message of a failure number, as the failure report shows it.
std::string_view failure_message(int number);

// Whether a failure handler may run for the failure (the fatal ones never).
bool failure_is_ordinary(int number);

// The place of a raise site: a 16-bit hash of the source file name, then the line.
std::uint32_t failure_place(const RaisePlace& where);

// The place as two groups of four upper-case hex digits joined by a colon.
std::string format_place(std::uint32_t place);

[[noreturn]] void raise_failure(int number, RaisePlace where = RaisePlace::here());

// Failure 62 for the keyboard's input that has ended.
[[noreturn]] void raise_input_ended(RaisePlace where = RaisePlace::here());

}  // namespace fernapp
