/*
 * Runs an equalizer without real sound or real delays. A Rig builds the model around a
 * ScriptedBackend, throwaway defaults and hooks that count. The test sets the backend's fields
 * before a step, then reads its call list and counters afterwards. Builds sleep on the virtual
 * clock, so they end when the test advances the time. The playing probe may run on a worker thread
 * instead, where a Gate can hold it until the test lets go.
 */
#pragma once
// The equalizer's tests: a scripted sound system, the feature switches and a model on the virtual
// clock whose termination hooks the test holds.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Audio/Equalizer.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"

namespace tolvin::eqtest {

// A probe answer the test holds back until it chooses to release it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Stays true once set, so a release that comes before the wait is not lost and later waits
    // pass straight through.
    bool open = false;
    // Atomic because it is set outside the mutex, while another thread may be reading it.
    std::atomic<bool> entered{false};
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait() {
        // Raised before the post below, so a main loop woken by that post already finds it true.
        entered = true;
        // Wakes the main loop, whose wait would not see the flag otherwise.
        platform::RunLoop::main().post([] {});
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
};

// The sound system as a script: builds take buildSeconds of virtual time and fail on demand.
class ScriptedBackend final : public EqualizerBackend {
public:
    bool supported = true;
    std::vector<OutputDevice> devices{{1, "speakers", "Speakers", OutputTransport::builtIn},
                                      {2, "usb", "USB DAC", OutputTransport::usb}};
    std::optional<std::string> defaultUID = "speakers";
    // The callback last given to watch, for the test to call; empty after an unwatch.
    std::function<void()> onChange;
    double buildSeconds = 0.1;
    bool failOpen = false;
    bool failLive = false;
    // Operations in the order they arrived. Queries leave no entry, and update has its own list.
    std::vector<std::string> calls;
    bool routeAlive = false;
    std::int64_t heard = 0;
    std::deque<double> latencies;
    bool stale = false;
    std::optional<double> buffer = 10.7;
    // Shared with the probes, which read it from other threads and may outlive the backend.
    std::shared_ptr<std::atomic<bool>> playing = std::make_shared<std::atomic<bool>>(false);
    // Null lets the probe answer at once. A probe copies this pointer when it is made, so set it
    // before that.
    std::shared_ptr<Gate> gate;
    std::vector<EQSettings> updates;

    std::string name() const override { return "scripted"; }
    bool isSupported() const override { return supported; }
    std::vector<OutputDevice> outputDevices() override { return devices; }
    std::optional<std::string> defaultOutputUID() override { return defaultUID; }
    void watch(std::function<void()> callback) override {
        // Logged before the move, after which callback no longer tells whether it held anything.
        calls.push_back(callback ? "watch" : "unwatch");
        onChange = std::move(callback);
    }
    platform::Task<> open(OutputDevice device, EQSettings) override {
        calls.push_back("open " + device.uid);
        // Down for the whole build: until the sleep ends, heardBlockCount gives 0 and bufferMS
        // gives nothing.
        routeAlive = false;
        co_await platform::sleepFor(buildSeconds);
        // Read after the sleep, so a test can still decide the outcome while the build is under
        // way. A failed build leaves the route down.
        if (failOpen) throw ProcessTapError::failed("building the route", -3);
        routeAlive = true;
        heard = 0;
        stale = false;
    }
    platform::Task<> goLive() override {
        calls.push_back("goLive");
        // Unlike a failed open, this leaves routeAlive true until a close or a new open.
        if (failLive) throw ProcessTapError::failed("going live", -4);
        co_return;
    }
    platform::Task<> close() override {
        calls.push_back("close");
        routeAlive = false;
        co_return;
    }
    void closeNow() override {
        calls.push_back("closeNow");
        routeAlive = false;
    }
    void update(const EQSettings& settings) override { updates.push_back(settings); }
    std::int64_t heardBlockCount() override { return routeAlive ? heard : 0; }
    std::optional<double> takeLatencyMS() override {
        if (latencies.empty()) return std::nullopt;
        double v = latencies.front();
        latencies.pop_front();
        return v;
    }
    std::optional<double> bufferMS() const override { return routeAlive ? buffer : std::nullopt; }
    bool isStale() const override { return stale; }
    std::function<bool()> playingProbe() const override {
        // Captures copies of the two pointers and not this, so the probe needs no live backend.
        return [playing = playing, gate = gate] {
            if (gate) gate->wait();
            return playing->load();
        };
    }
};

// Stores a switch value for the equalizer alone. With available false it needs a private symbol,
// and the lookup passed last answers false for each name.
inline std::shared_ptr<FeatureRegistry> registry(bool on, bool available = true) {
    auto descriptors = FeatureCatalog::all();
    for (auto& d : descriptors)
        if (d.id == FeatureCatalog::equalizer && !available) d.privateAPIs = {"pa_missing_symbol"};
    std::map<std::string, bool> values;
    for (const auto& d : descriptors)
        if (d.id == FeatureCatalog::equalizer) values[d.defaultsKey] = on;
    return std::make_shared<FeatureRegistry>(descriptors, std::make_shared<InMemoryFlagStore>(values),
                                             [](const std::string&) { return false; });
}

struct Rig {
    platform::VirtualTime time;
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("eq.test");
    std::map<std::uint64_t, std::function<void(int)>> hooks;
    std::uint64_t nextHook = 0;
    std::shared_ptr<Equalizer> eq;
    int recoveries = 0, guardians = 0, guardiansClosed = 0;

    explicit Rig(bool on = true, bool available = true) {
        Equalizer::Environment env;
        env.backend = backend;
        env.defaults = defaults;
        env.addSignalHook = [this](std::function<void(int)> hook) {
            // Counts up before use, so ids start at 1 and are not reused after a removal.
            hooks[++nextHook] = std::move(hook);
            return nextHook;
        };
        env.removeSignalHook = [this](std::uint64_t id) { hooks.erase(id); };
        env.recoverLeftovers = [this] { ++recoveries; };
        env.startGuardian = [this] {
            ++guardians;
            return std::function<void()>([this] { ++guardiansClosed; });
        };
        eq = Equalizer::make(registry(on, available), std::move(env));
    }
    ~Rig() {
        // Stopped here and not left to the members' destruction, so that work queued by stop runs
        // while the clock and backend still exist.
        if (eq) eq->stop();
        time.runPending();
    }
    // Everything due now, including what the operation chain posts on the way.
    void settle() {
        for (int i = 0; i < 4; ++i) time.runPending();
    }
    void startAndOpen() {
        eq->start();
        // Lets the operation reach the sleep inside open. Advancing first would move the clock
        // before that sleep had a deadline.
        settle();
        time.advance(backend->buildSeconds);
        settle();
    }
    // Waits (really) for a check whose probe runs on a worker thread.
    void finishOperations() {
        // The limit is 10 s of real time, since a worker thread does not follow the virtual clock.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !eq->isBusy(); }, 10));
        settle();
    }
};


}  // namespace tolvin::eqtest
