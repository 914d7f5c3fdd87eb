#pragma once
// The equalizer attached to one output (a sink): our own null sink, and a pipe that records a
// monitor and plays the processor's output on the device, never following the default.
//
// Probing: our sink exists and is not the default; the pipe records the device's own monitor and
// plays at level 0, so the listener hears the untouched sound while the processor counts blocks
// with sound; our sink is held (suspended), so it renders nothing ahead of real time. Live: ours
// becomes the default, the pipe records our monitor instead, other programs' streams on the device
// move to it, our sink is let go (its clock starting with them in it, in the short blocks our
// recording asks), and the level ramps to 1. Destroying puts the saved default back only while ours is still the
// default (a device chosen meanwhile stays), moves the streams on our sink to the default and
// unloads our sink.
//
// Every member that changes the route blocks on the sound server for at most its timeout per
// request; call those from one control thread. The readers (sinkName, device, sampleRate,
// bufferFrames, takeLatencyMS, hasEnded, processor's counters) may run on another thread meanwhile.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Audio/EQRouteSink.h"
#include "core/Audio/EQProcessor.h"
#include "core/Audio/EQRouteIO.h"
#include "core/Audio/EQSettings.h"
#include "platform/audio/AudioRouting.h"

namespace tolvin {

class EQRoute {
public:
    // Builds a probing route on the sink `device`. Throws ProcessTapError: noOutputDevice() when
    // the sink is not there, failed("create device" / "write record" / "start device", code);
    // on failure nothing of the route remains.
    EQRoute(std::shared_ptr<platform::AudioRouting> routing, EQRestoreStore store, const std::string& device,
            const EQSettings& settings);
    ~EQRoute();
    EQRoute(const EQRoute&) = delete;
    EQRoute& operator=(const EQRoute&) = delete;

    // Switches live; a live route stays as it is. Throws ProcessTapError::failed("go live", code)
    // when ours could not become the default (then nothing was changed) or could not be let go
    // (then it counts as live: destroy it).
    void goLive();
    // Never fails; harmless twice.
    void destroy();
    void update(const EQSettings& settings);

    bool isLive() const { return live_.load(); }
    const std::string& device() const { return device_; }
    const std::string& sinkName() const { return sinkName_; }
    double sampleRate() const { return rate_; }
    const EQRouteLayout& layout() const { return layout_; }
    // The playback's granted fragment; 0 once destroyed.
    std::uint32_t bufferFrames() const;
    // The latest recording-to-playing delay, handed out once; none without a new one.
    std::optional<double> takeLatencyMS();
    // The pipe lost its streams (the device or the server went) while the route was standing.
    bool hasEnded() const;
    EQProcessor& processor() { return *processor_; }
    // Undoes a volume set on our sink, which the server applies to what its monitor hears: the
    // device plays at its own volume alone. 0 … 1000, anything else is 1. Any thread.
    void setMonitorGain(float gain);

private:
    std::shared_ptr<platform::AudioPipe> startPipe(const std::string& source);

    std::shared_ptr<platform::AudioRouting> routing_;
    std::string device_;
    std::uint32_t deviceIndex_ = 0;
    std::vector<std::string> channelMap_;
    std::uint32_t rate_ = 48000;
    EQRouteLayout layout_;
    std::unique_ptr<EQProcessor> processor_;
    std::unique_ptr<EQRouteScratch> scratch_;
    std::unique_ptr<EQRouteSink> sink_;
    std::string sinkName_;
    mutable std::mutex pipeMutex_;  // guards pipe_ against the readers; never on the audio thread
    std::shared_ptr<platform::AudioPipe> pipe_;
    std::atomic<bool> live_{false};
    std::unique_ptr<std::atomic<float>> monitorGain_ = std::make_unique<std::atomic<float>>(1.0f);
};

}  // namespace tolvin
