// The tone on a sound card, heard through a device that writes its samples to
// a file: no sound card is needed. The file device takes samples as fast as
// they come, so the pace seen here is the tone's own.
#include "console/alsa_sound.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/stream_run.hpp"
#include "tests/tmux_session.hpp"

namespace fernapp {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;
using Seconds = std::chrono::duration<double>;

// A PCM named "tone" that writes raw samples to `file` and plays them nowhere.
std::string file_device(const std::filesystem::path& file) {
    return "pcm.tone { type file file \"" + file.string() +
           "\" format raw slave.pcm { type null } }\n";
}

std::vector<std::int16_t> samples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// The frequency from the rising zero crossings, each placed between its two
// samples; 0 with fewer than two.
double frequency(const std::vector<std::int16_t>& s, unsigned rate) {
    double first = -1, last = -1;
    int cycles = -1;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) + -s[i - 1] / double(s[i] - s[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}

int peak(const std::vector<std::int16_t>& s) {
    int most = 0;
    for (std::int16_t v : s) most = std::max(most, std::abs(int{v}));
    return most;
}

// Waits, within reason, for the tone to end by itself.
bool ends(const AlsaTone& tone, Seconds within) {
    const auto limit = std::chrono::steady_clock::now() + within;
    while (tone.playing() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(2ms);
    return !tone.playing();
}

struct Case {
    int hertz;
    float ticks;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.hertz << " Hz for " << c.ticks << " ticks";
}

class AlsaToneWaveform : public ::testing::TestWithParam<Case> {};

TEST_P(AlsaToneWaveform, PlaysTheFrequencyForItsLength) {
    const Case c = GetParam();
    ScratchDir dir;
    AlsaTone tone("tone", file_device(dir / "tone.raw"));
    ASSERT_TRUE(tone.open());
    ASSERT_GT(tone.rate(), 0u);
    tone.start(c.hertz, tone_length(c.ticks));
    EXPECT_TRUE(tone.playing());
    ASSERT_TRUE(ends(tone, 5s));

    const std::vector<std::int16_t> s = samples(dir.read("tone.raw"));
    const double wanted = Seconds(tone_length(c.ticks)).count() * tone.rate();
    EXPECT_NEAR(static_cast<double>(s.size()), wanted, wanted * 0.05);
    EXPECT_NEAR(frequency(s, tone.rate()), c.hertz, c.hertz * 0.02);
    EXPECT_GT(peak(s), 3000);  // a tone to be heard, not silence
}

INSTANTIATE_TEST_SUITE_P(Tones, AlsaToneWaveform,
                         ::testing::Values(Case{400, 5}, Case{1000, 2}, Case{110, 4}),
                         [](const auto& info) { return std::to_string(info.param.hertz) + "Hz"; });

TEST(AlsaTone, StopEndsTheToneEarlyAndPromptly) {
    ScratchDir dir;
    AlsaTone tone("tone", file_device(dir / "tone.raw"));
    ASSERT_TRUE(tone.open());
    const auto before_start = std::chrono::steady_clock::now();
    tone.start(400, tone_length(50));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_LT(started - before_start, 100ms);  // it returns at once
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(tone.playing());

    const auto stopping = std::chrono::steady_clock::now();
    tone.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 100ms);
    EXPECT_FALSE(tone.playing());
    const std::vector<std::int16_t> s = samples(dir.read("tone.raw"));
    const double whole = Seconds(tone_length(50)).count() * tone.rate();
    EXPECT_GT(s.size(), 0u);
    EXPECT_LT(static_cast<double>(s.size()), whole / 4);
    EXPECT_NEAR(frequency(s, tone.rate()), 400, 8);
}

TEST(AlsaTone, EndingTheOwnerStopsASoundingTone) {
    ScratchDir dir;
    unsigned rate = 0;
    const auto before = std::chrono::steady_clock::now();
    {
        AlsaTone tone("tone", file_device(dir / "tone.raw"));
        ASSERT_TRUE(tone.open());
        rate = tone.rate();
        tone.start(400, tone_length(50));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    const double whole = Seconds(tone_length(50)).count() * rate;
    EXPECT_LT(static_cast<double>(dir.read("tone.raw").size() / 2), whole / 4);
}

TEST(AlsaTone, ANewToneCutsTheSoundingOneShortAndPlaysInFull) {
    ScratchDir dir;
    AlsaTone tone("tone", file_device(dir / "tone.raw"));
    ASSERT_TRUE(tone.open());
    tone.start(400, tone_length(50));
    tone.start(1000, tone_length(3));
    ASSERT_TRUE(ends(tone, 5s));
    // Both tones went to the one file: a few periods of the first at most,
    // the whole of the second.
    const std::vector<std::int16_t> s = samples(dir.read("tone.raw"));
    const double second = std::round(Seconds(tone_length(3)).count() * tone.rate());
    EXPECT_GE(static_cast<double>(s.size()), second);
    EXPECT_LT(static_cast<double>(s.size()), second * 1.5);
    const std::vector<std::int16_t> tail(s.end() - static_cast<std::ptrdiff_t>(second), s.end());
    EXPECT_NEAR(frequency(tail, tone.rate()), 1000, 20);
}

TEST(AlsaTone, WithoutADeviceOpenFailsAndTonesAreSilent) {
    ScratchDir dir;
    const std::string device = file_device(dir / "tone.raw");
    struct Setup {
        const char* name;
        std::string config;
    };
    for (const Setup& setup : {Setup{"elsewhere", device}, Setup{"tone", "pcm.tone { type"},
                               Setup{"tone", "pcm.tone { type no_such_kind }"}}) {
        SCOPED_TRACE(setup.config);
        AlsaTone tone(setup.name, setup.config);
        EXPECT_FALSE(tone.open());
        EXPECT_FALSE(tone.open());  // the answer stands
        tone.start(400, tone_length(5));
        EXPECT_FALSE(tone.playing());
        tone.stop();
    }
}

bool alsa_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libasound.so.2") != std::string::npos) return true;
    return false;
}

// The library is loaded by the first tone, not with the program: most runs
// sound none.
TEST(AlsaTone, TheLibraryIsLoadedOnlyWhenTheDeviceOpens) {
    // Each test runs in a process of its own under CTest; one run of all
    // of them has had the library loaded by the tests before.
    if (alsa_mapped()) GTEST_SKIP() << "ALSA was loaded by an earlier test in this process";
    ScratchDir dir;
    AlsaTone tone("tone", file_device(dir / "tone.raw"));
    EXPECT_FALSE(alsa_mapped()) << "ALSA was loaded before any tone";
    ASSERT_TRUE(tone.open());
    EXPECT_TRUE(alsa_mapped());
}

// The program in a terminal, its default sound device a file: the error tone
// of a short phone number is played there rather than rung as the bell, and
// the end of the program silences it.
TEST(AlsaToneInTheTerminal, ErrorToneGoesToTheSoundCardAndEndsWithTheProgram) {
    if (!test::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir dir;
    const std::filesystem::path raw = dir / "tone.raw";
    dir.write("asound.conf", "pcm.!default { type file file \"" + raw.string() +
                                 "\" format raw slave.pcm { type null } }\n");
    dir.write("fernapp", "#!/bin/sh\nALSA_CONFIG_PATH='" + (dir / "asound.conf").string() +
                             "' exec '" FERNAPP_BINARY "'\n");
    ASSERT_EQ(::chmod((dir / "fernapp").c_str(), 0755), 0);

    test::TmuxSession tmux((dir / "fernapp").string());
    ASSERT_TRUE(tmux.started()) << "tmux did not start";
    ASSERT_TRUE(tmux.wait_for_cursor(29, 4)) << tmux.dump();
    int row = 4;
    for (const char* answer : {"Board", "City", "ST", "First", "Last"}) {
        tmux.type(answer);
        tmux.send_keys({"Enter"});
        ASSERT_TRUE(tmux.wait_for_cursor(29, ++row)) << tmux.dump();
    }
    tmux.type("1-800");
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_row(22, "Instructions will follow later.")) << tmux.dump();
    ASSERT_TRUE(tmux.wait_for([&] {
        return std::filesystem::exists(raw) && !dir.read("tone.raw").empty();
    })) << "nothing reached the sound device";

    tmux.send_keys({"C-c"});
    ASSERT_TRUE(tmux.wait_for_text("Press any key to return to system")) << tmux.dump();
    const std::vector<std::int16_t> s = samples(dir.read("tone.raw"));
    const double whole = Seconds(tone_length(50)).count() * 48000;
    EXPECT_LT(static_cast<double>(s.size()), whole * 0.9);
    EXPECT_NEAR(frequency(s, 48000), 400, 8);
    // The pause before a key counts, then any key ends the program.
    ASSERT_TRUE(tmux.wait_for([&] {
        tmux.send_keys({"x"});
        return tmux.wait_for_exit(std::chrono::milliseconds(100)).has_value();
    })) << tmux.dump();
    EXPECT_EQ(dir.read("tone.raw").size(), s.size() * 2) << "the tone went on after the break";
}

}  // namespace
}  // namespace fernapp
