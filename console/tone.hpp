// The error tone: it starts and returns at once; a second tone, or the bell,
// waits until a sounding tone has ended; the end of the program silences it.
// The clock is passed in, so tests need no sleeping.
#pragma once

#include <chrono>
#include <functional>

namespace fernapp {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// Time as the tone sees it: read it, or wait for a moment to come.
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual Clock::time_point now() = 0;
    virtual void sleep_until(Clock::time_point when) = 0;
};

// The real clock.
class SystemTime : public TimeSource {
  public:
    Clock::time_point now() override { return Clock::now(); }
    void sleep_until(Clock::time_point when) override;
};

// How a tone and the bell reach the user.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    virtual void start_tone(int hertz, Duration length) = 0;
    virtual void stop_tone() = 0;
    virtual void bell() = 0;
};

// The length of a tone of `ticks` clock ticks of the PC timer (18.2 a second).
Duration tone_length(float ticks);

class Tone {
  public:
    // With `waits` false (the stream front end) tones and bells never wait.
    Tone(TimeSource& time, SoundOutput& output, bool waits = true)
        : time_(time), output_(output), waits_(waits) {}

    // Runs before every wait for a sounding tone, so that the screen is
    // shown as it stands while the program waits.
    void set_before_wait(std::function<void()> before_wait) {
        before_wait_ = std::move(before_wait);
    }

    void sound(int hertz, float ticks);
    void bell();
    void silence();
    bool sounding();

  private:
    void wait_for_tone();

    TimeSource& time_;
    SoundOutput& output_;
    bool waits_;
    std::function<void()> before_wait_;
    bool started_ = false;
    Clock::time_point ends_{};
};

}  // namespace fernapp
