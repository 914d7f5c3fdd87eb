#pragma once
// The system-wide equalizer as the rest of the program sees it: an observable main-thread model
// that keeps the user's settings and switch, decides with the route planner where the equalizer
// attaches, opens the route probing through its backend, lets it go live once it hears music,
// steps aside when it cannot, and tears the route down at once when the program ends.
//
//   auto eq = Equalizer::make(features);            // on first use
//   eq->start();                                    // when launching has finished
//   eq->setGain(3, 2);                              // the settings page's operations
//   eq->statusText();
//   eq->stop();                                     // last at termination: the sound comes back
//
// Every route change runs as one queued operation, strictly one after another; settings changes
// skip the queue and reach a running route at once. While a route exists a termination-signal
// hook on the application layer tears it down before the delegate's stop sequence runs.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Audio/EqualizerBackend.h"
#include "core/Audio/EQRoutePlanner.h"
#include "core/Audio/EQSettings.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class Equalizer : public std::enable_shared_from_this<Equalizer> {
public:
    static constexpr std::array<int, 3> signals{15, 2, 1};  // SIGTERM, SIGINT, SIGHUP
    static constexpr double probingPeriod = 0.5;
    static constexpr double livePeriod = 2;
    static constexpr bool isExperimental = true;

    // Where the model meets the system; every empty member means the system's.
    struct Environment {
        std::shared_ptr<EqualizerBackend> backend;          // unsupported when none
        std::shared_ptr<platform::UserDefaults> defaults;   // the standard ones
        std::shared_ptr<platform::Clock> clock;             // the current clock (uptime for hearing)
        platform::DispatchQueue* probeQueue = nullptr;      // the shared worker pool
        // The application layer's termination-signal hooks.
        std::function<std::uint64_t(std::function<void(int)>)> addSignalHook;
        std::function<void(std::uint64_t)> removeSignalHook;
        // Undoes what an earlier run left on the sound server; run once, at creation.
        std::function<void()> recoverLeftovers;
        // Starts the guardian with the first route; the callable it gives says "closed" at stop.
        std::function<std::function<void()>()> startGuardian;
    };

    static std::shared_ptr<Equalizer> make(std::shared_ptr<FeatureRegistry> features, Environment environment);
    static std::shared_ptr<Equalizer> make(std::shared_ptr<FeatureRegistry> features);
    // The started model; set by start() and never cleared.
    static std::shared_ptr<Equalizer> current();

    ~Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    // Observable state (reads record the access for observation tracking).
    const EQSettings& settings() const { return settings_.get(); }
    bool isOn() const { return isOn_.get(); }
    const EQRouteState& route() const { return route_.get(); }
    const std::optional<std::string>& deviceName() const { return deviceName_.get(); }
    const EQLatency& latency() const { return latency_.get(); }
    const std::optional<double>& bufferMS() const { return bufferMS_.get(); }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    // Whether the backend can run the equalizer now; follows the backend as a sound server comes
    // and goes.
    bool isSupported() const { return supported_.get(); }

    const platform::Observable<EQSettings>& settingsProperty() const { return settings_; }
    const platform::Observable<bool>& isOnProperty() const { return isOn_; }
    const platform::Observable<EQRouteState>& routeProperty() const { return route_; }
    const platform::Observable<std::optional<std::string>>& deviceNameProperty() const { return deviceName_; }
    const platform::Observable<EQLatency>& latencyProperty() const { return latency_; }
    const platform::Observable<std::optional<std::string>>& lastErrorProperty() const { return lastError_; }

    std::string statusText() const;
    bool canTryAgain() const;

    void start();
    void stop();
    void setEnabled(bool on);
    void setGain(double gain, int band);
    void resetGain(int band);
    void setPreamp(double db);
    void select(const EQPreset& preset);
    void tryAgain();

    // Introspection for diagnostics and tests.
    const std::shared_ptr<EqualizerBackend>& backend() const { return backend_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    const std::optional<std::string>& failedUID() const { return failedUID_; }
    bool isStarted() const { return started_; }
    bool isWatching() const { return watching_; }
    bool isWatchLoopRunning() const { return watchTask_ && !watchTask_.isFinished() && !watchTask_.isCancelled(); }
    bool hasSignalHook() const { return signalHook_.has_value(); }
    bool hasGuardian() const { return static_cast<bool>(guardianClosed_); }
    // True while a queued operation has not finished.
    bool isBusy() const;

private:
    struct Operation {
        platform::TaskHandle task;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    using Body = std::function<platform::Task<>(std::shared_ptr<Equalizer>)>;

    Equalizer(std::shared_ptr<FeatureRegistry> features, Environment environment);

    void activate();
    void reconcile();
    std::shared_ptr<Operation> enqueue(Body op);
    platform::Task<> applyPlan();
    platform::Task<> open(OutputDevice device);
    platform::Task<> closeRoute();
    void tearDownNow();
    void startWatchLoop();
    platform::Task<> tick();
    void installSignalHandlers();
    void removeSignalHandlers();
    void stopWatching();
    void change(const std::function<void(EQSettings&)>& edit);
    void recordFailure(const std::string& uid, const std::string& description);

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<EqualizerBackend> backend_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<platform::Clock> clock_;
    platform::DispatchQueue* probeQueue_;
    std::function<std::uint64_t(std::function<void(int)>)> addSignalHook_;
    std::function<void(std::uint64_t)> removeSignalHook_;
    std::function<std::function<void()>()> startGuardian_;
    std::function<void()> guardianClosed_;

    platform::Observable<EQSettings> settings_;
    platform::Observable<bool> isOn_;
    platform::Observable<EQRouteState> route_;
    platform::Observable<std::optional<std::string>> deviceName_;
    platform::Observable<EQLatency> latency_;
    platform::Observable<std::optional<double>> bufferMS_;
    platform::Observable<std::optional<std::string>> lastError_;
    platform::Observable<bool> supported_;

    std::optional<std::string> failedUID_;
    EQHearingGuard hearing_;
    std::int64_t lastHeard_ = 0;
    std::shared_ptr<Operation> operation_;
    platform::TaskHandle watchTask_;
    bool watching_ = false;
    bool started_ = false;
    std::optional<std::uint64_t> signalHook_;
};

}  // namespace tolvin
