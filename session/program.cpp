#include "session/program.hpp"

#include <chrono>
#include <new>

namespace fernapp {

Program::Program(Console& console_, Settings settings_)
    : console(console_), settings(std::move(settings_)) {}

void Program::start() {
    console.clear_screen();
    console.set_colours(11, 0);
    console.clear_screen();
    record.network_name = "Fernwire";
    record.blank_line = std::string(80, ' ');
}

int Program::run(const Steps& steps) {
    return guarded(
        [&] {
            start();
            steps(*this);
        },
        [this](const Failure& failure) { return handle_failure(failure); });
}

int Program::guarded(const std::function<void()>& body,
                     const std::function<int(const Failure&)>& on_failure) {
    try {
        try {
            body();
            end_program();
        } catch (const std::bad_alloc&) {
            raise_failure(out_of_memory);
        }
    } catch (const ProgramEnd& end) {
        return end.exit_code;
    } catch (const BreakRequest&) {
        return end_after_break();
    } catch (const SessionIdle&) {
        // Nobody is there any more: no report, nothing more on the screen.
        console.tone().silence();
        return 0;
    } catch (const Failure& failure) {
        return on_failure(failure);
    } catch (...) {
        // Anything else thrown is a fault of the program's own: it gets the
        // failure report like any failure, never the terminal left raw.
        return on_failure(Failure{illegal_function_call, failure_place(RaisePlace::here())});
    }
}

void Program::end_program(int exit_code) {
    console.tone().silence();
    throw ProgramEnd{exit_code};
}

int Program::handle_failure(const Failure& failure) {
    if (!handler_ || !failure_is_ordinary(failure.number) || failure.input_ended)
        return report_failure(failure);
    // The handler runs once; a failure inside it gets the report.
    FailureHandler handler = std::move(handler_);
    handler_ = nullptr;
    return guarded([&] { handler(*this, failure); },
                   [this](const Failure& inner) { return report_failure(inner); });
}

int Program::report_failure(const Failure& failure) {
    Screen& screen = console.screen();
    screen.line_end();
    screen.write_plain(failure_message(failure.number));
    screen.write_plain(" in ");
    screen.write_plain("line ");
    screen.write_plain("No line number in ");
    screen.write_plain("module ");
    screen.write_plain("APP     ");
    screen.write_plain(" at address ");
    screen.write_plain(format_place(failure.place));
    screen.line_end();
    console.tone().silence();
    await_key_to_return();
    return 255;
}

int Program::end_after_break() {
    console.tone().silence();
    await_key_to_return();
    return 0;
}

void Program::await_key_to_return() {
    FrontEnd& front_end = console.front_end();
    if (!front_end.is_console()) return;
    Screen& screen = console.screen();
    screen.line_end();
    screen.write_plain("Press any key to return to system");
    front_end.present(screen);
    // A short pause, so that a key typed before the text was shown does not count.
    TimeSource& time = front_end.time();
    time.sleep_until(time.now() + std::chrono::milliseconds(250));
    front_end.discard_pending_keys();
    try {
        front_end.wait_key(screen);
        front_end.discard_pending_keys();
    } catch (const Failure&) {
        // The keyboard is gone: there is nobody left to wait for.
    } catch (const SessionIdle&) {
        // Nobody pressed the key in time.
    }
    screen.line_end();
}

}  // namespace fernapp
