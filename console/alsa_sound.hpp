// The error tone on a sound card, through ALSA: a sine wave generated in a
// thread of its own a few milliseconds at a time, so that the program goes on
// while it sounds and stopping it takes effect at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/tone.hpp"

typedef struct _snd_pcm snd_pcm_t;

namespace fernapp {

struct AlsaLibrary;  // the functions of ALSA, loaded at the first tone

class AlsaTone {
  public:
    // `device` names the PCM to play on. `config`, when not empty, is an ALSA
    // configuration text in which the name is looked up instead of the
    // system's configuration.
    explicit AlsaTone(std::string device = "default", std::string config = {});
    ~AlsaTone();
    AlsaTone(const AlsaTone&) = delete;
    AlsaTone& operator=(const AlsaTone&) = delete;

    // Opens the device the first time (without waiting for it, so that a
    // missing or busy device fails at once); later calls give the same answer.
    bool open();

    // Plays `hertz` for `length` and returns at once. A tone still playing is
    // stopped first. Without an open device nothing happens.
    void start(int hertz, Duration length);

    // Ends a playing tone within a few milliseconds and waits for its thread.
    void stop();

    bool playing() const { return playing_; }

    // Samples a second, once the device is open.
    unsigned rate() const { return rate_; }

  private:
    void play(int hertz, std::int64_t frames);
    bool wait_until(Clock::time_point when);  // true: stop() asked for the end
    Clock::time_point at_frame(Clock::time_point start, std::int64_t frame) const;

    std::string device_;
    std::string config_;
    bool tried_ = false;
    const AlsaLibrary* alsa_ = nullptr;
    snd_pcm_t* pcm_ = nullptr;
    unsigned rate_ = 0;
    std::int64_t period_ = 0;  // frames written at a time
    std::int64_t lead_ = 0;    // frames queued ahead of the clock at most
    std::vector<std::int16_t> samples_;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> playing_ = false;
};

}  // namespace fernapp
