// The program context and its frame: the record, the console and the
// settings every step works with; the start, the run of the steps, the
// normal end, break, and failures with the one failure handler and the
// failure report.
#pragma once

#include <exception>
#include <functional>

#include "console/console.hpp"
#include "failure/failure.hpp"
#include "session/application_details.hpp"
#include "session/application_record.hpp"
#include "session/settings.hpp"
#include "session/written_file.hpp"

namespace fernapp {

// Thrown to end the program; unwinds to Program::run, which returns the code.
struct ProgramEnd : std::exception {
    explicit ProgramEnd(int code) : exit_code(code) {}
    const char* what() const noexcept override { return "the program's end"; }
    int exit_code;
};

// The exit status of a run in which a step asked for after the file was
// written did not happen: a delivery, or the coordinator's segment and notices.
constexpr int step_refused_exit_status = 3;

class Program {
  public:
    using FailureHandler = std::function<void(Program&, const Failure&)>;
    using Steps = std::function<void(Program&)>;

    Program(Console& console, Settings settings = Settings::built_in());

    // Runs the start and then `steps`; returns the exit code once the
    // program has ended.
    int run(const Steps& steps);

    // The normal end: the tone stops and the program ends with exit code 0
    // (or the code given, for an end that must not pass for a success).
    [[noreturn]] void end_program(int exit_code = 0);
    // Installs the handler that runs in place of the failure report.
    void install_failure_handler(FailureHandler handler) { handler_ = std::move(handler); }

    ApplicationRecord record;
    Console& console;
    const Settings settings;
    // Runs after the pruner has written a node assignment file, below its
    // screen (the coordinator's segment and notices), with what the pruner
    // read of the application; false when a step it was asked for did not
    // happen. Empty: nothing more is done.
    std::function<bool(Program&, const WrittenFile& node_file, const ApplicationDetails& details)>
        after_node_assignment;
    // Whether the pruner reads the application's detail lines too, for the
    // steps after it; off, it reads only the fields.
    bool read_application_details = false;

  private:
    void start();
    // Runs `body` to the end of the program and gives the exit code; a
    // failure that reaches here goes to `on_failure`.
    int guarded(const std::function<void()>& body,
                const std::function<int(const Failure&)>& on_failure);
    int handle_failure(const Failure& failure);
    int report_failure(const Failure& failure);
    int end_after_break();
    void await_key_to_return();

    FailureHandler handler_;
};

}  // namespace fernapp
