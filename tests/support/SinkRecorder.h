#pragma once
// Records what a sink of a private PulseAudio server plays, from its monitor, with parecord:
// 32-bit float at 44100 Hz, mono unless told (more channels come interleaved). Reads wait on the recorder's pipe for the samples they ask for,
// so a test waits for sound to have been played, not for a time.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/PipedChild.h"

namespace testsupport {

// A stretch of a recording louder than a threshold: its first sample and its length.
struct SoundBurst {
    std::size_t start = 0;
    std::size_t length = 0;
    double energy = 0;  // the sum of its samples' squares
};
// The stretches of mono `samples` louder than `threshold`; quieter gaps shorter than `bridge`
// samples (a tone's zero crossings) stay inside one stretch.
std::vector<SoundBurst> soundBursts(const std::vector<float>& samples, float threshold = 0.02f,
                                    std::size_t bridge = 220);

class SinkRecorder {
public:
    static constexpr int rate = 44100;
    // `server` as PulseAudioServer::server() gives it; check ok() before use.
    SinkRecorder(const std::string& server, const std::string& sink, int channels = 1);
    bool ok() const { return child_ && child_->pid() > 0; }
    // The next `seconds` of sound (frames of every channel); absent when the recorder stops first.
    std::optional<std::vector<float>> read(double seconds);
    // Reads until a sample louder than `threshold` arrives, at most `limitSeconds` of sound;
    // the samples from that one on are kept for the next read. False when none came.
    bool waitForSound(float threshold = 0.01f, double limitSeconds = 10);
    // The loudest sample waitForSound has read, for a failure's message.
    float loudestWaited() const { return loudest_; }

private:
    int channels_ = 1;
    std::unique_ptr<PipedChild> child_;
    std::vector<float> pending_;
    bool started_ = false;  // some sound came
    float loudest_ = 0;
};

}  // namespace testsupport
