#include "console/tone.hpp"

#include <cmath>
#include <thread>

#include "failure/failure.hpp"

namespace fernapp {

void SystemTime::sleep_until(Clock::time_point when) {
    std::this_thread::sleep_until(when);
}

Duration tone_length(float ticks) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(ticks / 18.2));
}

bool Tone::sounding() {
    return started_ && time_.now() < ends_;
}

void Tone::wait_for_tone() {
    if (!waits_ || !sounding()) return;
    if (before_wait_) before_wait_();
    time_.sleep_until(ends_);
}

void Tone::sound(int hertz, float ticks) {
    if (hertz < 37 || hertz > 32767 || !(ticks >= 0) || ticks > 65535)
        raise_failure(illegal_function_call);
    wait_for_tone();
    const Duration length = tone_length(ticks);
    started_ = true;
    ends_ = time_.now() + length;
    output_.start_tone(hertz, length);
}

void Tone::bell() {
    wait_for_tone();
    output_.bell();
}

void Tone::silence() {
    if (sounding()) output_.stop_tone();
    started_ = false;
}

}  // namespace fernapp
