#pragma once
// A private sound server (PulseAudio unless told) with two null sinks ("one" at 44,100 Hz, the
// default, and "two" at 48,000 Hz) and sox-made stereo sine tones of 440 and 1,000 Hz at half
// scale (made once a program for each length), played by paplay. Needs the server, paplay and
// sox (`available()`); the players end with the fixture.
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/RunLoop.h"
#include "support/PulseAudioServer.h"
#include "support/TempDir.h"

namespace testsupport {

// Power of one frequency in mono samples (Goertzel), normalised by the length.
double tonePower(const std::vector<float>& samples, double frequency, double rate);
// The same, taken over each 10 ms of the samples and the median kept: a playback that ran dry on a
// busy machine leaves a gap, and drops what came late, so the tone goes on with its phase shifted;
// over the whole piece the two halves partly cancel and the level reads low. Here a gap or a jump
// takes out only the windows it falls in. Meant for tones with whole cycles in 10 ms (multiples of
// 100 Hz).
double steadyTonePower(const std::vector<float>& samples, double frequency, double rate);

// Reads `count`-sample pieces with `next` (a callable giving std::optional<std::vector<float>>)
// until two in a row carry the same power at `frequency` (steadyTonePower), within 0.2 dB: what was
// under way before a change has passed every buffer between, however loaded the machine. The last piece; none when
// `next` fails or nothing settles within `tries` pieces.
template <class Next>
std::optional<std::vector<float>> settledPiece(Next&& next, double frequency, double rate, std::size_t count = 22050,
                                               int tries = 60) {
    std::optional<std::vector<float>> last;
    for (int i = 0; i < tries; ++i) {
        auto piece = next(count);
        if (!piece) return std::nullopt;
        if (last) {
            const double a = steadyTonePower(*last, frequency, rate), b = steadyTonePower(*piece, frequency, rate);
            if (a > 0 && b > 0 && std::abs(10 * std::log10(b / a)) < 0.2) return piece;
        }
        last = std::move(piece);
    }
    return std::nullopt;
}

// Sound arriving on a sound thread, kept as mono (the first two channels' mean); each piece wakes
// the main loop. Header only: it runs the test's own main loop.
class MonoTap {
public:
    // Samples no louder than `quiet` before the first loud one are skipped by next().
    explicit MonoTap(float quiet = 0.01f) : quiet_(quiet) {}
    // Any thread.
    void add(const float* samples, std::size_t frames, int channels) {
        if (channels < 1) return;
        const std::size_t stride = std::size_t(channels), second = channels > 1 ? 1 : 0;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < frames; ++i)
                mono_.push_back(0.5f * (samples[stride * i] + samples[stride * i + second]));
        }
        platform::RunLoop::main().wakeUp();
    }
    // The next `count` samples delivered after this call, leading quiet skipped (a stream starting,
    // buffers filling); none when they do not come within 15 s.
    std::optional<std::vector<float>> next(std::size_t count) {
        {
            std::lock_guard lock(mutex_);
            mono_.clear();
        }
        const bool got = platform::RunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(mutex_);
                auto loud = std::find_if(mono_.begin(), mono_.end(), [&](float v) { return std::fabs(v) > quiet_; });
                mono_.erase(mono_.begin(), loud);
                return mono_.size() >= count;
            },
            15);
        std::lock_guard lock(mutex_);
        if (!got) return std::nullopt;
        return std::vector<float>(mono_.begin(), mono_.begin() + std::ptrdiff_t(count));
    }

private:
    const float quiet_;
    std::mutex mutex_;
    std::vector<float> mono_;
};

class ToneServer {
public:
    static bool available(SoundServer kind = SoundServer::pulseaudio);
    explicit ToneServer(int seconds, SoundServer kind = SoundServer::pulseaudio);  // check ok() before use
    ~ToneServer();
    ToneServer(const ToneServer&) = delete;
    ToneServer& operator=(const ToneServer&) = delete;

    bool ok() const { return ok_; }
    PulseAudioServer& server() { return *server_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path tone(int frequency) const;
    // A plain environment for the players, with HOME in the fixture's folder.
    std::vector<std::string> env() const;
    pid_t play(int frequency, const std::string& sink);
    // Ends with the fixture.
    void adopt(pid_t child) { children_.push_back(child); }
    // Ends it now (one of ours).
    void end(pid_t child);

private:
    int seconds_;
    TempDir dir_;
    std::unique_ptr<PulseAudioServer> server_;
    std::vector<pid_t> children_;
    bool ok_ = false;
};

}  // namespace testsupport
