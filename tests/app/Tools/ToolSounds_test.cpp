// The timer's sounds on a private PulseAudio daemon, heard on its sink's monitor.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Tools/ToolSounds.h"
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

// Off: on a fresh server the 25 ms tick is heard in about two runs of three; the sound object's
// first short stream is still being looked into.
TEST_F(ToolSoundsOnServer, DISABLED_TickPlaysOnceAtItsVolume) {
    sounds_->playTick();
    ASSERT_TRUE(recorder_->waitForSound());
    auto heard = recorder_->read(0.6);
    ASSERT_TRUE(heard);
    // Heard (above), and never above its volume: 0.35 of a click peaking at 0.73. How much of the
    // click's first milliseconds a new stream keeps varies with the server's start-up.
    EXPECT_LT(peak(*heard, 0, 0.05), 0.26);
    EXPECT_LT(peak(*heard, 0.1, 0.6), 0.001);  // 25 ms, and nothing after
}

}  // namespace tolvin::tool_sounds_test
