#pragma once
// Everything the equalizer model needs from the sound system, behind one interface: the outputs,
// the default one, a watch on them, and at most one route (the equalizer attached to one output),
// opened probing, switched live, closed, fed new settings and read through a few counters.
//
// Every member is called on the main thread. The asynchronous ones are tasks that finish once the
// backend's own work is done; closeNow() returns only once the route is gone. The watch callback
// is delivered on the main thread; the callable playingProbe() gives may run on any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Audio/ProcessTap.h"
#include "core/Audio/EQSettings.h"
#include "core/Audio/OutputDevice.h"
#include "platform/runtime/Task.h"

namespace platform {
class AudioOutputs;
}

namespace tolvin {

class EqualizerBackend {
public:
    virtual ~EqualizerBackend() = default;

    // "real" or "unsupported".
    virtual std::string name() const = 0;
    // Whether this computer can run the equalizer at all (a sound server answers).
    virtual bool isSupported() const = 0;
    // The outputs a route could be opened on, in the system's order; our own and hidden ones left out.
    virtual std::vector<OutputDevice> outputDevices() = 0;
    // The default output's uid; none when there is none or it cannot be read.
    virtual std::optional<std::string> defaultOutputUID() = 0;
    // Replaces any earlier watch. With a callback it runs on the main thread whenever the default
    // output or the set of outputs changes; with none, watching stops.
    virtual void watch(std::function<void()> onChange) = 0;

    // Builds a probing route on `device`, destroying any route before it. Throws ProcessTapError;
    // on failure no route remains.
    virtual platform::Task<> open(OutputDevice device, EQSettings settings) = 0;
    // Switches the route live; a live route stays as it is. Without a route throws
    // ProcessTapError::noOutputDevice().
    virtual platform::Task<> goLive() = 0;
    // Destroys the route, if any; never fails.
    virtual platform::Task<> close() = 0;
    // The same as close(), synchronously: the route is gone on return.
    virtual void closeNow() = 0;
    // New settings for the running route; nothing without one.
    virtual void update(const EQSettings& settings) = 0;

    // Blocks with sound in them heard since the route opened; 0 without a route.
    virtual std::int64_t heardBlockCount() = 0;
    // The latest latency the route adds, in milliseconds, handed out once; none without a new one.
    virtual std::optional<double> takeLatencyMS() = 0;
    // The route's buffer length in milliseconds; none without a route.
    virtual std::optional<double> bufferMS() const = 0;
    // The route no longer fits its device (its rate moved) and must be built again.
    virtual bool isStale() const = 0;
    // Whether some other program is playing now; safe to run on any thread.
    virtual std::function<bool()> playingProbe() const = 0;

    // The backend this computer uses: the sound server's (PulseEqualizerBackend), reading the
    // outputs through `outputs` when given (the application's shared client), else a client of
    // its own.
    static std::shared_ptr<EqualizerBackend> standard(std::shared_ptr<platform::AudioOutputs> outputs = nullptr);
};

// For systems without a sound server's support, and for tests: unsupported, touches nothing.
class UnsupportedEqualizerBackend final : public EqualizerBackend {
public:
    std::string name() const override { return "unsupported"; }
    bool isSupported() const override { return false; }
    std::vector<OutputDevice> outputDevices() override { return {}; }
    std::optional<std::string> defaultOutputUID() override { return std::nullopt; }
    void watch(std::function<void()>) override {}
    platform::Task<> open(OutputDevice device, EQSettings settings) override;
    platform::Task<> goLive() override;
    platform::Task<> close() override;
    void closeNow() override {}
    void update(const EQSettings&) override {}
    std::int64_t heardBlockCount() override { return 0; }
    std::optional<double> takeLatencyMS() override { return std::nullopt; }
    std::optional<double> bufferMS() const override { return std::nullopt; }
    bool isStale() const override { return false; }
    std::function<bool()> playingProbe() const override {
        return [] { return false; };
    }
};

}  // namespace tolvin
