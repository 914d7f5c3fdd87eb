#pragma once
// The one observable picture of the audio outputs: the devices, the default output, its volume
// and mute, and a hook that announces a change of default output. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Audio/OutputDevice.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class AudioDevices : public std::enable_shared_from_this<AudioDevices> {
public:
    static std::shared_ptr<AudioDevices> make(std::shared_ptr<platform::AudioOutputs> source);

    platform::Observable<std::vector<OutputDevice>> outputs;
    platform::Observable<std::optional<std::uint32_t>> currentID;
    platform::Observable<std::optional<double>> volume;
    platform::Observable<bool> isMuted{false};
    // The sound server answered the last reading.
    platform::Observable<bool> isConnected{false};
    // A change of default output (by sink name) between two readings of one connection. The
    // first reading after start() or after the server came back is a baseline and never
    // announces, since nothing was switched.
    std::function<void(const OutputDevice&)> onDefaultChange;

    void start();
    void stop();
    bool isRunning() const { return isRunning_; }
    // Counts the baseline readings (the first connected one after start() or after the server
    // came back), so that a watcher that looks later can tell the server was away meanwhile.
    std::uint64_t baselines() const { return baselines_; }
    // Clamps to 0 … 1, shows it at once and writes it to the default output (channels scaled
    // together). A level that is not a number is ignored.
    void setVolume(double level);
    // A reading the volume monitor observed.
    void volumeChanged(double level, bool muted);
    // Makes the output with this id the system's default; the change comes back as a reload.
    void setDefaultOutput(std::uint32_t id);

    const std::shared_ptr<platform::AudioOutputs>& source() const { return source_; }
    // The sound server's name of an output (its unique id).
    std::optional<std::string> sinkName(std::uint32_t id) const;

private:
    explicit AudioDevices(std::shared_ptr<platform::AudioOutputs> source) : source_(std::move(source)) {}
    void reload(bool announce);

    std::shared_ptr<platform::AudioOutputs> source_;
    platform::ObserverToken listener_;
    bool isRunning_ = false;
    bool awaitingBaseline_ = true;
    std::uint64_t baselines_ = 0;
    // Sink indexes are handed out anew when the server restarts; names stay.
    std::optional<std::string> defaultSink_;
};

// Reports each real change of the default output's volume or mute once.
class VolumeMonitor : public std::enable_shared_from_this<VolumeMonitor> {
public:
    static constexpr double threshold = 0.001;
    static std::shared_ptr<VolumeMonitor> make(std::shared_ptr<platform::AudioOutputs> source);

    std::function<void(double level, bool muted)> onChange;
    void start();
    void stop();
    bool isStarted() const { return listener_.isActive(); }

private:
    explicit VolumeMonitor(std::shared_ptr<platform::AudioOutputs> source) : source_(std::move(source)) {}
    struct Reading {
        double level = 0;
        bool muted = false;
    };
    void changed();
    void attach(const platform::AudioSnapshot& snapshot);

    std::shared_ptr<platform::AudioOutputs> source_;
    platform::ObserverToken listener_;
    std::optional<std::string> device_;
    std::optional<Reading> lastReading_;
};

}  // namespace tolvin
