#include "console/alsa_sound.hpp"

#include <alsa/asoundlib.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <system_error>

#include "platform/shared_library.hpp"

namespace fernapp {

// The functions of ALSA that a tone calls. The library is loaded at the first
// tone rather than linked: most runs sound none, and linked in it would add
// some 280 KiB to the program's memory from its first screen on.
#define FERNAPP_ALSA_FUNCTIONS(X)            \
    X(snd_config_delete)                     \
    X(snd_config_load)                       \
    X(snd_config_top)                        \
    X(snd_input_buffer_open)                 \
    X(snd_input_close)                       \
    X(snd_lib_error_set_handler)             \
    X(snd_pcm_close)                         \
    X(snd_pcm_delay)                         \
    X(snd_pcm_drop)                          \
    X(snd_pcm_get_params)                    \
    X(snd_pcm_hw_params_current)             \
    X(snd_pcm_hw_params_free)                \
    X(snd_pcm_hw_params_get_rate)            \
    X(snd_pcm_hw_params_malloc)              \
    X(snd_pcm_open)                          \
    X(snd_pcm_open_lconf)                    \
    X(snd_pcm_prepare)                       \
    X(snd_pcm_recover)                       \
    X(snd_pcm_set_params)                    \
    X(snd_pcm_state)                         \
    X(snd_pcm_sw_params)                     \
    X(snd_pcm_sw_params_current)             \
    X(snd_pcm_sw_params_free)                \
    X(snd_pcm_sw_params_malloc)              \
    X(snd_pcm_sw_params_set_start_threshold) \
    X(snd_pcm_writei)

struct AlsaLibrary {
#define FERNAPP_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    FERNAPP_ALSA_FUNCTIONS(FERNAPP_ALSA_POINTER)
#undef FERNAPP_ALSA_POINTER
};

namespace {

using namespace std::chrono_literals;

constexpr unsigned wanted_rate = 48000;
constexpr unsigned buffer_microseconds = 40000;  // four periods of 10 ms
constexpr double amplitude = 10000;              // a third of full scale
constexpr auto fade_length = 5ms;                // no click at either end
constexpr auto grace = 500ms;                    // a stalled device is given up after this

// The run-time name of Debian's libasound2.
constexpr const char* soname = "libasound.so.2";

// The library, loaded at the first tone; none where it cannot be loaded.
const AlsaLibrary* alsa_library() {
    static std::once_flag once;
    static AlsaLibrary library;
    static bool loaded = false;
    std::call_once(once, [] {
        SharedLibrary shared(soname);
#define FERNAPP_ALSA_LOAD(name) shared.find(library.name, #name);
        FERNAPP_ALSA_FUNCTIONS(FERNAPP_ALSA_LOAD)
#undef FERNAPP_ALSA_LOAD
        loaded = shared.error().empty();
    });
    return loaded ? &library : nullptr;
}

// The library reports its troubles on stderr, which is the screen here; the
// caller learns of them from the results and falls back to another sound.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Signals stay with the main thread: the key wait counts on them to wake it
// (a resize, a continue after a stop). Threads started meanwhile, by the
// library or here, inherit the full mask.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t saved_;
};

int open_pcm(const AlsaLibrary& alsa, snd_pcm_t** pcm, const std::string& device,
             const std::string& config) {
    constexpr int mode = SND_PCM_NONBLOCK;
    if (config.empty())
        return alsa.snd_pcm_open(pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, mode);
    snd_config_t* top = nullptr;
    int result = alsa.snd_config_top(&top);
    if (result < 0) return result;
    snd_input_t* input = nullptr;
    result = alsa.snd_input_buffer_open(&input, config.data(), static_cast<ssize_t>(config.size()));
    if (result == 0) {
        result = alsa.snd_config_load(top, input);
        alsa.snd_input_close(input);
    }
    if (result == 0)
        result = alsa.snd_pcm_open_lconf(pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, mode, top);
    alsa.snd_config_delete(top);
    return result;
}

// Mono 16-bit samples at 48 kHz (converted by the library where the card
// wants others), played as soon as a period is queued.
int set_up(const AlsaLibrary& alsa, snd_pcm_t* pcm, unsigned& rate, snd_pcm_uframes_t& period) {
    int result = alsa.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                         1, wanted_rate, 1, buffer_microseconds);
    if (result < 0) return result;
    snd_pcm_uframes_t buffer = 0;
    if ((result = alsa.snd_pcm_get_params(pcm, &buffer, &period)) < 0) return result;
    if (period == 0 || buffer < 2 * period) return -EINVAL;

    snd_pcm_hw_params_t* hw = nullptr;
    if ((result = alsa.snd_pcm_hw_params_malloc(&hw)) < 0) return result;
    result = alsa.snd_pcm_hw_params_current(pcm, hw);
    if (result == 0) result = alsa.snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
    alsa.snd_pcm_hw_params_free(hw);
    if (result < 0) return result;
    if (rate == 0) return -EINVAL;

    snd_pcm_sw_params_t* sw = nullptr;
    if ((result = alsa.snd_pcm_sw_params_malloc(&sw)) < 0) return result;
    result = alsa.snd_pcm_sw_params_current(pcm, sw);
    if (result == 0) result = alsa.snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    if (result == 0) result = alsa.snd_pcm_sw_params(pcm, sw);
    alsa.snd_pcm_sw_params_free(sw);
    return result;
}

}  // namespace

AlsaTone::AlsaTone(std::string device, std::string config)
    : device_(std::move(device)), config_(std::move(config)) {}

AlsaTone::~AlsaTone() {
    stop();
    if (pcm_) alsa_->snd_pcm_close(pcm_);
}

bool AlsaTone::open() {
    if (tried_) return pcm_ != nullptr;
    tried_ = true;
    // Without the library there is no card to play on: another sound it is.
    if ((alsa_ = alsa_library()) == nullptr) return false;
    SignalsHeld held;
    alsa_->snd_lib_error_set_handler(quiet);
    snd_pcm_t* pcm = nullptr;
    if (open_pcm(*alsa_, &pcm, device_, config_) < 0) return false;
    snd_pcm_uframes_t period = 0;
    unsigned rate = 0;
    if (set_up(*alsa_, pcm, rate, period) < 0) {
        alsa_->snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    rate_ = rate;
    period_ = static_cast<std::int64_t>(period);
    lead_ = 2 * period_;
    samples_.resize(period);
    return true;
}

void AlsaTone::start(int hertz, Duration length) {
    stop();
    if (!pcm_ || hertz <= 0) return;
    const auto frames = static_cast<std::int64_t>(
        std::llround(std::chrono::duration<double>(length).count() * rate_));
    if (frames <= 0) return;
    stop_ = false;
    playing_ = true;
    SignalsHeld held;
    try {
        thread_ = std::thread(&AlsaTone::play, this, hertz, frames);
    } catch (const std::system_error&) {
        playing_ = false;  // no thread to be had: no tone
    }
}

void AlsaTone::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool AlsaTone::wait_until(Clock::time_point when) {
    std::unique_lock lock(mutex_);
    return wake_.wait_until(lock, when, [this] { return stop_; });
}

Clock::time_point AlsaTone::at_frame(Clock::time_point start, std::int64_t frame) const {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(frame) / rate_));
}

// The thread of a tone: `frames` samples of the sine, then the device's queue
// played out. The device is used by this thread alone while it runs.
void AlsaTone::play(int hertz, std::int64_t frames) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point give_up = at_frame(start, frames) + grace;
    const double step = 2 * std::numbers::pi * hertz / rate_;
    const double fade = std::max(
        1.0, std::min(std::chrono::duration<double>(fade_length).count() * rate_, frames / 4.0));
    const auto period_length = at_frame(start, period_) - start;

    bool ok = alsa_->snd_pcm_prepare(pcm_) == 0;
    bool stopped = false;
    int failures = 0;
    std::int64_t written = 0;
    while (ok && written < frames && Clock::now() < give_up) {
        // At most `lead_` frames ahead of the clock. A sound card keeps its own
        // pace; a device that takes samples as fast as they come (a file)
        // would otherwise get the whole tone at once, beyond stopping.
        if ((stopped = wait_until(at_frame(start, written - lead_)))) break;
        const std::int64_t count = std::min(period_, frames - written);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto n = static_cast<double>(written + i);
            const double gain = std::min({1.0, n / fade, (frames - n) / fade});
            samples_[i] =
                static_cast<std::int16_t>(std::lround(amplitude * gain * std::sin(step * n)));
        }
        const snd_pcm_sframes_t done =
            alsa_->snd_pcm_writei(pcm_, samples_.data(), static_cast<snd_pcm_uframes_t>(count));
        if (done >= 0) {
            written += done;
            failures = 0;
        } else if (done == -EAGAIN) {
            // The device's buffer is full: it has not caught up with the clock.
            if ((stopped = wait_until(Clock::now() + period_length / 2))) break;
        } else {
            // An underrun (this thread was held up) or a suspended device:
            // prepared again, the tone goes on where it was.
            ok = ++failures < 4 && alsa_->snd_pcm_recover(pcm_, static_cast<int>(done), 1) == 0;
        }
    }
    if (ok && !stopped) {
        // The tone has been handed over; what the device still holds plays out.
        stopped = wait_until(at_frame(start, frames));
        snd_pcm_sframes_t delay = 0;
        while (!stopped && Clock::now() < give_up &&
               alsa_->snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
               alsa_->snd_pcm_delay(pcm_, &delay) == 0 && delay > 0)
            stopped = wait_until(Clock::now() +
                                 std::min<Clock::duration>(at_frame(start, delay) - start, 5ms));
    }
    alsa_->snd_pcm_drop(pcm_);
    playing_ = false;
}

}  // namespace fernapp
