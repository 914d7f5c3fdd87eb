#pragma once
// The equalizer's backend on the sound server (PulseAudio, or PipeWire's pulse server).
//
// The outputs, the default one and the watch come from the outputs client (its snapshot on the
// main loop, following the server's events); supported means that client reaches a server. The
// route (EQRoute) lives in a slot behind a mutex and is built, switched live and destroyed on
// the serial queue "dev.tolvin.eq.control", through the routing client; the main thread
// only copies the route out of the slot to read its counters. The playing probe reads the capture
// client's state, which any thread may read.
//
// While a route holds the default, the default output reported is the routed device; volume and
// mute set on our sink (the desktop's keys act on the default) go to the device.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Audio/EQRestoreStore.h"
#include "app/Audio/EQRoute.h"
#include "app/Audio/EqualizerBackend.h"
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/audio/AudioRouting.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/HandlerList.h"

namespace tolvin {

class PulseEqualizerBackend final : public EqualizerBackend,
                                    public std::enable_shared_from_this<PulseEqualizerBackend> {
public:
    struct Environment {
        std::shared_ptr<platform::AudioOutputs> outputs;  // null: a client of the environment's server
        std::shared_ptr<platform::AudioRouting> routing;  // null: likewise
        std::shared_ptr<platform::AudioCapture> capture;  // null: the application's shared one
        std::optional<EQRestoreStore> store;              // null: the standard one in the data folder
    };

    // closeNow() gives the server this many seconds in all, a build under way included: an exit
    // never hangs on a server that stopped answering (what is left then, the guardian or the next
    // launch undoes).
    static constexpr double closeNowBudget = 2;

    static std::shared_ptr<PulseEqualizerBackend> make(Environment environment = {});
    // Closes any route (waiting for it) so that nothing of ours stays on the server.
    ~PulseEqualizerBackend() override;

    std::string name() const override { return "real"; }
    bool isSupported() const override;
    std::vector<OutputDevice> outputDevices() override;
    std::optional<std::string> defaultOutputUID() override;
    void watch(std::function<void()> onChange) override;

    platform::Task<> open(OutputDevice device, EQSettings settings) override;
    platform::Task<> goLive() override;
    platform::Task<> close() override;
    void closeNow() override;
    void update(const EQSettings& settings) override;

    std::int64_t heardBlockCount() override;
    std::optional<double> takeLatencyMS() override;
    std::optional<double> bufferMS() const override;
    bool isStale() const override;
    std::function<bool()> playingProbe() const override;

    // The route held now, if any (for tests and diagnostics).
    std::shared_ptr<EQRoute> route() const;

private:
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<EQRoute> route;
        std::shared_ptr<EQRoute> take();
    };
    // What the watch compares: a callback runs only when one of these changed.
    struct WatchKey {
        bool connected = false;
        std::vector<OutputDevice> devices;
        std::optional<std::string> defaultUID;
        bool operator==(const WatchKey&) const = default;
    };

    explicit PulseEqualizerBackend(Environment environment);
    WatchKey currentKey();
    void changed();
    // While live, volume and mute set on our sink (the desktop's keys act on the default) go to
    // the device, and the device's own show on ours.
    void followVolume(std::shared_ptr<EQRoute> route);
    void mirrorVolume();

    std::shared_ptr<platform::AudioOutputs> outputs_;
    std::shared_ptr<platform::AudioRouting> routing_;
    std::shared_ptr<platform::AudioCapture> capture_;
    std::optional<EQRestoreStore> store_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    platform::SerialQueue queue_{"dev.tolvin.eq.control"};
    // Main thread.
    std::function<void()> onChange_;
    platform::ObserverToken watchToken_;
    WatchKey lastKey_;
    platform::ObserverToken volumeToken_;
    std::weak_ptr<EQRoute> followed_;
    std::optional<std::pair<double, bool>> mirrored_;  // the volume and mute both sinks last agreed on
    std::map<std::string, std::string> routedSinks_;  // our sinks' names → the device each routed to
};

}  // namespace tolvin
