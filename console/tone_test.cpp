#include "console/tone.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/failure.hpp"

namespace fernapp {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when told to, or when someone sleeps on it.
struct FakeTime : TimeSource {
    Clock::time_point t = Clock::time_point{} + 1h;
    std::vector<Clock::time_point> waits;
    Clock::time_point now() override { return t; }
    void sleep_until(Clock::time_point when) override {
        waits.push_back(when);
        if (when > t) t = when;
    }
    void pass(Duration d) { t += d; }
};

// Writes down what reached the speaker, with the fake time it happened at.
struct RecordingSound : SoundOutput {
    explicit RecordingSound(FakeTime& time) : time(time) {}
    FakeTime& time;
    std::vector<std::string> events;
    std::vector<Clock::time_point> at;
    void start_tone(int hertz, Duration length) override {
        events.push_back(
            "tone " + std::to_string(hertz) + " " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()) +
            "ms");
        at.push_back(time.now());
    }
    void stop_tone() override {
        events.push_back("stop");
        at.push_back(time.now());
    }
    void bell() override {
        events.push_back("bell");
        at.push_back(time.now());
    }
};

class ToneTest : public ::testing::Test {
  protected:
    FakeTime time;
    RecordingSound sound{time};
    Tone tone{time, sound};
    const Clock::time_point start = time.t;
    const Duration error_tone = tone_length(50);
};

TEST(ToneLength, FiftyTicksLastAbout2Point75Seconds) {
    EXPECT_NEAR(std::chrono::duration<double>(tone_length(50)).count(), 50 / 18.2, 1e-6);
    EXPECT_EQ(tone_length(0), Duration::zero());
    EXPECT_NEAR(std::chrono::duration<double>(tone_length(18.2f)).count(), 1.0, 1e-6);
}

TEST_F(ToneTest, SoundStartsTheToneAndReturnsAtOnce) {
    tone.sound(400, 50);
    EXPECT_EQ(sound.events, (std::vector<std::string>{"tone 400 2747ms"}));
    EXPECT_TRUE(time.waits.empty());
    EXPECT_EQ(time.t, start);
    EXPECT_TRUE(tone.sounding());
    time.pass(error_tone - 1ms);
    EXPECT_TRUE(tone.sounding());
    time.pass(1ms);
    EXPECT_FALSE(tone.sounding());
}

TEST_F(ToneTest, ASecondToneWaitsUntilTheFirstHasEnded) {
    tone.sound(400, 50);
    time.pass(1s);
    tone.sound(400, 50);
    ASSERT_EQ(time.waits.size(), 1u);
    EXPECT_EQ(time.waits[0], start + error_tone);
    ASSERT_EQ(sound.at.size(), 2u);
    EXPECT_EQ(sound.at[1], start + error_tone) << "the second tone starts when the first ends";
    // The second lasts its full length from there.
    time.pass(error_tone - 1ms);
    EXPECT_TRUE(tone.sounding());
    time.pass(1ms);
    EXPECT_FALSE(tone.sounding());
}

TEST_F(ToneTest, AToneAfterTheFirstHasEndedDoesNotWait) {
    tone.sound(400, 50);
    time.pass(3s);
    tone.sound(400, 50);
    EXPECT_TRUE(time.waits.empty());
    EXPECT_EQ(sound.events.size(), 2u);
}

TEST_F(ToneTest, TheBellWaitsForASoundingTone) {
    tone.bell();
    EXPECT_TRUE(time.waits.empty()) << "no tone, no wait";
    tone.sound(400, 50);
    time.pass(500ms);
    tone.bell();
    ASSERT_EQ(time.waits.size(), 1u);
    EXPECT_EQ(time.waits[0], start + error_tone);
    EXPECT_EQ(sound.events, (std::vector<std::string>{"bell", "tone 400 2747ms", "bell"}));
    EXPECT_EQ(sound.at.back(), start + error_tone);
}

TEST_F(ToneTest, SilenceStopsASoundingTone) {
    tone.sound(400, 50);
    time.pass(1s);
    tone.silence();
    EXPECT_FALSE(tone.sounding());
    EXPECT_EQ(sound.events, (std::vector<std::string>{"tone 400 2747ms", "stop"}));
    // With the tone stopped nothing waits for it any more.
    tone.bell();
    tone.sound(400, 50);
    EXPECT_TRUE(time.waits.empty());
}

TEST_F(ToneTest, SilenceWhenNothingSoundsStopsNothing) {
    tone.silence();
    tone.sound(400, 50);
    time.pass(5s);
    tone.silence();
    EXPECT_EQ(sound.events, (std::vector<std::string>{"tone 400 2747ms"}));
}

TEST_F(ToneTest, WithoutWaitsNothingEverWaits) {
    Tone quick(time, sound, false);
    quick.sound(400, 50);
    quick.sound(400, 50);
    quick.bell();
    time.pass(100ms);
    quick.sound(800, 10);
    quick.bell();
    EXPECT_TRUE(time.waits.empty());
    EXPECT_EQ(time.t, start + 100ms);
    EXPECT_EQ(sound.events.size(), 5u);
}

TEST_F(ToneTest, ArgumentsOutOfRangeAreAnIllegalFunctionCall) {
    struct {
        int hertz;
        float ticks;
    } bad[] = {{36, 50}, {32768, 50}, {400, -1}, {400, 65536}};
    for (const auto& b : bad) {
        try {
            tone.sound(b.hertz, b.ticks);
            ADD_FAILURE() << b.hertz << " Hz for " << b.ticks << " ticks was accepted";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number, illegal_function_call);
        }
    }
    EXPECT_TRUE(sound.events.empty());
    tone.sound(37, 0);
    tone.sound(32767, 1);
    EXPECT_EQ(sound.events.size(), 2u);
}

}  // namespace
}  // namespace fernapp
