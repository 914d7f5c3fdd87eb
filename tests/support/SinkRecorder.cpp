/*
 * Captures what a sink plays as float samples through a parecord child, and finds the loud
 * stretches in such samples. A test may first call waitForSound, which reads small chunks until
 * one is loud and puts that chunk's tail in pending_. read hands out pending_ before it asks the
 * child's pipe for more, so the onset is not lost.
 */
#include "support/SinkRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/ChildProcess.h"

namespace testsupport {

// One pass that extends the last burst or opens a new one. With bridge 220 and a burst ending at
// sample 109, a loud sample at 330 follows 220 quiet ones and joins it; one at 331 starts another.
std::vector<SoundBurst> soundBursts(const std::vector<float>& samples, float threshold, std::size_t bridge) {
    std::vector<SoundBurst> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) continue;
        if (found.empty() || i - (found.back().start + found.back().length) > bridge) found.push_back({i, 0, 0});
        auto& burst = found.back();
        // Adds the bridged quiet samples as well, so energy covers the whole stretch; a new burst
        // has length 0 and starts with sample i alone.
        for (std::size_t j = burst.start + burst.length; j <= i; ++j) burst.energy += double(samples[j]) * samples[j];
        burst.length = i + 1 - burst.start;
    }
    return found;
}

SinkRecorder::SinkRecorder(const std::string& server, const std::string& sink, int channels)
    : channels_(std::max(channels, 1)) {
    if (!onPath("parecord")) return;
    child_ = std::make_unique<PipedChild>(
        std::vector<std::string>{"/usr/bin/parecord", "--raw", "--format=float32le", "--rate=44100",
                                 "--channels=" + std::to_string(channels_), "--latency-msec=20",
                                 "--device=" + sink + ".monitor"},
        environmentWith({"PULSE_SERVER=" + server}));
}

std::optional<std::vector<float>> SinkRecorder::read(double seconds) {
    const std::size_t want = static_cast<std::size_t>(std::lround(seconds * rate)) * std::size_t(channels_);
    std::vector<float> out;
    const std::size_t fromPending = std::min(want, pending_.size());
    out.assign(pending_.begin(), pending_.begin() + static_cast<long>(fromPending));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(fromPending));
    if (out.size() == want) return out;
    if (!ok()) return std::nullopt;
    // Sound arrives in real time; allow it that long and a margin. The first sound waits for
    // parecord to start and connect as well, which took over 10 s on a busy machine.
    const auto margin = started_ ? 10000 : 60000;
    const auto limit = std::chrono::milliseconds(static_cast<long>(seconds * 1000) + margin);
    auto bytes = child_->readOutput((want - out.size()) * sizeof(float), limit);
    if (!bytes) return std::nullopt;
    started_ = true;
    const std::size_t start = out.size();
    out.resize(want);
    std::memcpy(out.data() + start, bytes->data(), bytes->size());
    return out;
}

bool SinkRecorder::waitForSound(float threshold, double limitSeconds) {
    const double chunk = 0.05;
    for (double heard = 0; heard < limitSeconds; heard += chunk) {
        auto samples = read(chunk);
        if (!samples) return false;
        for (std::size_t i = 0; i < samples->size(); ++i) {
            loudest_ = std::max(loudest_, std::fabs((*samples)[i]));
            if (std::fabs((*samples)[i]) > threshold) {
                // Steps back to the first channel of the frame, so the kept samples stay aligned:
                // in stereo, a loud sample 7 keeps from 6.
                const std::size_t frame = i - i % std::size_t(channels_);
                pending_.assign(samples->begin() + static_cast<long>(frame), samples->end());
                return true;
            }
        }
    }
    return false;
}

}  // namespace testsupport
