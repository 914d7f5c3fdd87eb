// The timer's sounds on a private PulseAudio daemon, heard on its sink's monitor.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Tools/ToolSounds.h"
#include "core/Tools/ToneSynth.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/RecordedSink.h"
#include "support/SinkRecorder.h"

namespace tolvin::tool_sounds_test {

float peak(const std::vector<float>& s, double from, double to) {
    float p = 0;
    const auto a = static_cast<std::size_t>(from * 44100), b = std::min(s.size(), static_cast<std::size_t>(to * 44100));
    for (std::size_t i = a; i < b; ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

class ToolSoundsOnServer : public testsupport::RecordedSink {
protected:
    void SetUp() override {
        startSink();
        if (IsSkipped() || HasFatalFailure()) return;
        platform::Sound::Options options;
        options.server = server_->server();
        sounds_ = std::make_unique<SynthToolSounds>(options);
    }
    std::unique_ptr<SynthToolSounds> sounds_;
};

TEST_F(ToolSoundsOnServer, AlarmRepeatsTheChimeEvery1_6SecondsAtItsVolumeUntilStopped) {
    sounds_->startAlarm();
    ASSERT_TRUE(recorder_->waitForSound());
    sounds_->startAlarm();  // already sounding: not started over
    auto heard = recorder_->read(3.9);
    ASSERT_TRUE(heard);
    // The chime's loudest strike at 0.8 (0.40), near silence just before each repeat.
    for (double start : {0.0, 1.6, 3.2}) {
        SCOPED_TRACE(start);
        EXPECT_NEAR(peak(*heard, start, start + 0.6), 0.40, 0.03);
        if (start > 0) EXPECT_LT(peak(*heard, start - 0.25, start - 0.02), 0.02);
    }
    sounds_->stopAlarm();
    auto after = recorder_->read(1.0);
    ASSERT_TRUE(after);
    EXPECT_LT(peak(*after, 0.5, 1.0), 0.001);
}

TEST_F(ToolSoundsOnServer, TickPlaysOnceAtItsVolumeForEachPick) {
    float click = 0;
    for (float v : ToneSynth::tick()) click = std::max(click, std::fabs(v));
    // The first pick makes the stream, the others start the drained one again.
    for (int pick = 0; pick < 3; ++pick) {
        SCOPED_TRACE(pick);
        sounds_->playTick();
        ASSERT_TRUE(recorder_->waitForSound());
        auto heard = recorder_->read(0.3);
        ASSERT_TRUE(heard);
        // The whole click, from its first sample, at 0.35; 25 ms and nothing after.
        EXPECT_NEAR(peak(*heard, 0, 0.002), float(SynthToolSounds::tickVolume) * click, 0.01);
        EXPECT_LT(peak(*heard, 0.05, 0.3), 0.001);
    }
}

// Eight wheel turns 0.1 s apart, recorded without a break: eight ticks, each whole (the click's
// energy at the tick's volume, not a piece of it).
TEST_F(ToolSoundsOnServer, EveryTurnOfAWheelIsHeardAsAWholeTick) {
    double clickEnergy = 0;
    for (float v : ToneSynth::tick()) clickEnergy += double(v) * v;
    const double expected = clickEnergy * SynthToolSounds::tickVolume * SynthToolSounds::tickVolume;
    std::vector<float> heard;
    for (int turn = 0; turn < 8; ++turn) {
        sounds_->playTick();
        if (turn == 0) ASSERT_TRUE(recorder_->waitForSound());
        auto part = recorder_->read(0.1);
        ASSERT_TRUE(part);
        heard.insert(heard.end(), part->begin(), part->end());
    }
    auto tail = recorder_->read(0.2);
    ASSERT_TRUE(tail);
    heard.insert(heard.end(), tail->begin(), tail->end());
    const auto ticks = testsupport::soundBursts(heard, 0.002f);
    ASSERT_EQ(ticks.size(), 8u);
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.start);
        EXPECT_NEAR(tick.energy / expected, 1.0, 0.1);
    }
}

}  // namespace tolvin::tool_sounds_test
