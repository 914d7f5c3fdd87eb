/*
 * Puts an equalizer route in front of an output device and keeps the volumes of the two in step.
 * open builds the route, goLive switches to it and starts the volume mirroring, and close or
 * closeNow takes it down; building, switching and closing run on queue_. The route sits in a Slot
 * under a mutex, shared by that work and the methods that query or update it from outside. Queued
 * work holds the slot and observers a weak reference, so neither keeps the backend alive.
 */
#include "app/Audio/PulseEqualizerBackend.h"

#include <unistd.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include "app/Audio/ProcessTap.h"
#include "core/Audio/EQRoutePlanner.h"
#include "platform/foundation/Logger.h"

namespace tolvin {

namespace {

platform::Logger& backendLog() {
    static platform::Logger logger("equalizer");
    return logger;
}

bool isOwnName(const std::string& name) { return name.starts_with(EQRoutePlanner::ownUIDPrefix); }

}  // namespace

std::shared_ptr<EqualizerBackend> EqualizerBackend::standard(std::shared_ptr<platform::AudioOutputs> outputs) {
    PulseEqualizerBackend::Environment environment;
    environment.outputs = std::move(outputs);
    return PulseEqualizerBackend::make(std::move(environment));
}

// Moving out leaves the slot empty, so of several closers only one receives the route to destroy.
// The mutex is released on return, before the caller starts destroying.
std::shared_ptr<EQRoute> PulseEqualizerBackend::Slot::take() {
    std::lock_guard lock(mutex);
    return std::move(route);
}

std::shared_ptr<PulseEqualizerBackend> PulseEqualizerBackend::make(Environment environment) {
    return std::shared_ptr<PulseEqualizerBackend>(new PulseEqualizerBackend(std::move(environment)));
}

PulseEqualizerBackend::PulseEqualizerBackend(Environment environment)
    : outputs_(environment.outputs ? std::move(environment.outputs) : platform::AudioOutputs::pulse()),
      routing_(environment.routing ? std::move(environment.routing) : platform::AudioRouting::pulse()),
      capture_(environment.capture ? std::move(environment.capture) : ProcessTap::sharedCapture()),
      store_(environment.store ? std::move(environment.store) : EQRestoreStore::standard()) {}

PulseEqualizerBackend::~PulseEqualizerBackend() {
    watchToken_.cancel();
    // An exception leaving a destructor would end the program, so a failed close is logged
    // instead.
    try {
        closeNow();
    } catch (const std::exception& e) {
        backendLog().error("the equalizer's route could not be closed: ", e.what());
    }
}

bool PulseEqualizerBackend::isSupported() const { return outputs_->snapshot().connected; }

std::vector<OutputDevice> PulseEqualizerBackend::outputDevices() {
    const auto snapshot = outputs_->snapshot();
    std::vector<OutputDevice> devices;
    if (!snapshot.connected) return devices;
    for (const auto& sink : snapshot.sinks) {
        // Our own sinks are left out, so the equalizer is not offered as a device to route to.
        if (sink.name.empty() || isOwnName(sink.name)) continue;
        if (const auto hidden = sink.properties.find("node.hidden");
            hidden != sink.properties.end() && hidden->second == "true")
            continue;
        devices.push_back(OutputDevice{sink.index, sink.name, sink.description.empty() ? sink.name : sink.description,
                                       OutputTransports::fromSinkProperties(sink.properties)});
    }
    return devices;
}

std::optional<std::string> PulseEqualizerBackend::defaultOutputUID() {
    const auto snapshot = outputs_->snapshot();
    if (!snapshot.connected || !snapshot.defaultSinkName) return std::nullopt;
    const auto& name = *snapshot.defaultSinkName;
    if (!isOwnName(name)) return name;
    // Ours stands in for the device it routes to.
    const auto routed = routedSinks_.find(name);
    // close leaves the entries of this map in place, so a snapshot that still names our sink keeps
    // resolving to its device. A sink of ours that this backend did not open gives no default.
    if (routed != routedSinks_.end()) return routed->second;
    return std::nullopt;
}

// Holds what a watcher is told about. defaultOutputUID resolves our sink to its device, so a
// default that moves from a device to the sink routed to it leaves the key the same; volume is not
// part of it.
PulseEqualizerBackend::WatchKey PulseEqualizerBackend::currentKey() {
    return WatchKey{outputs_->snapshot().connected, outputDevices(), defaultOutputUID()};
}

void PulseEqualizerBackend::watch(std::function<void()> onChange) {
    watchToken_.cancel();
    onChange_ = std::move(onChange);
    if (!onChange_) return;
    // Taken before observing, so the first notice is compared with the state at this call.
    lastKey_ = currentKey();
    watchToken_ = outputs_->observe([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->changed();
    });
}

void PulseEqualizerBackend::changed() {
    auto key = currentKey();
    if (key == lastKey_) return;
    lastKey_ = std::move(key);
    // The copy keeps the function alive if it calls watch and so replaces onChange_ while it runs.
    if (auto callback = onChange_) callback();
}

platform::Task<> PulseEqualizerBackend::open(OutputDevice device, EQSettings settings) {
    // The backend may be gone once the co_await returns, so the code after it goes through this
    // reference and not through members.
    auto weak = weak_from_this();
    // Awaiters stay in named locals: g++ 12 may destroy a temporary one twice.
    auto building = platform::onQueue(
        queue_, [slot = slot_, routing = routing_, store = store_, uid = device.uid, settings]() {
            // The old route goes before the new one is built; if building then throws, the slot
            // stays empty.
            if (auto old = slot->take()) old->destroy();
            // Nothing is changed on the server without a record to undo it by.
            if (!store) throw ProcessTapError::failed("write record", -1);
            // Built before the slot's mutex is taken, so callers of route() don't wait while the
            // route is being made.
            auto built = std::make_shared<EQRoute>(routing, *store, uid, settings);
            std::lock_guard lock(slot->mutex);
            slot->route = built;
            return built;
        });
    auto route = co_await building;
    if (auto self = weak.lock()) self->routedSinks_[route->sinkName()] = route->device();
}

platform::Task<> PulseEqualizerBackend::goLive() {
    auto weak = weak_from_this();
    auto switching = platform::onQueue(queue_, [slot = slot_] {
        std::shared_ptr<EQRoute> route;
        {
            // Locked just to copy the pointer; the switch itself runs with the mutex free.
            std::lock_guard lock(slot->mutex);
            route = slot->route;
        }
        if (!route) throw ProcessTapError::noOutputDevice();
        route->goLive();
        return route;
    });
    auto route = co_await switching;
    if (auto self = weak.lock()) self->followVolume(std::move(route));
}

void PulseEqualizerBackend::followVolume(std::shared_ptr<EQRoute> route) {
    // A second goLive on the same route keeps the observer and the last agreed volume.
    if (followed_.lock() == route) return;
    followed_ = route;
    mirrored_.reset();
    volumeToken_ = outputs_->observe([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->mirrorVolume();
    });
    // Brings the two volumes together now; the observer alone would wait for the next change.
    mirrorVolume();
}

// mirrored_ is the volume and mute last agreed on, and the side that differs from it is the one
// that changed. With 0.5 agreed, a device at 0.7 sets ours to 0.7, and ours at 0.3 sets the device
// to 0.3; if both moved, ours wins. The monitor gain at the end is the inverse of our volume, 2
// for 0.5, but 1 when muted or below 0.001, where the inverse would grow without bound.
void PulseEqualizerBackend::mirrorVolume() {
    const auto route = followed_.lock();
    // close does not end the mirroring itself: the next notice finds the route gone or replaced
    // and ends it here.
    if (!route || route != this->route()) {
        volumeToken_.cancel();
        followed_.reset();
        return;
    }
    const auto snapshot = outputs_->snapshot();
    const auto* ours = snapshot.sink(route->sinkName());
    const auto* device = snapshot.sink(route->device());
    // Until both sinks show a volume there is nothing to compare, and mirrored_ stays as it was
    // for a later notice.
    if (!ours || !device || !ours->volume || !device->volume) return;
    const std::pair<double, bool> own{*ours->volume, ours->muted}, its{*device->volume, device->muted};
    // Volumes less than 0.005 apart count as equal, so a rounding difference is not taken for a
    // change: 0.500 and 0.504 match, 0.50 and 0.51 do not. Mute has to match exactly.
    const auto same = [](const std::pair<double, bool>& a, const std::pair<double, bool>& b) {
        return a.second == b.second && std::fabs(a.first - b.first) < 0.005;
    };
    if (!mirrored_ || (!same(its, *mirrored_) && same(own, *mirrored_))) {
        // First sight, or the device was changed elsewhere: ours shows the device's.
        mirrored_ = its;
        if (!same(own, its)) {
            backendLog().debug("ours takes the device's volume ", its.first, its.second ? " (muted)" : "");
            outputs_->setVolume(route->sinkName(), its.first);
            outputs_->setMuted(route->sinkName(), its.second);
        }
    } else if (!same(own, *mirrored_)) {
        // Set on ours: the device takes it.
        mirrored_ = own;
        backendLog().debug("the device takes the volume set on ours ", own.first, own.second ? " (muted)" : "");
        outputs_->setVolume(route->device(), own.first);
        outputs_->setMuted(route->device(), own.second);
    }
    // The server applies our sink's volume to what its monitor hears; the device's volume alone
    // should count.
    route->setMonitorGain(own.second || own.first < 0.001 ? 1.0f : float(1.0 / own.first));
}

platform::Task<> PulseEqualizerBackend::close() {
    auto closing = platform::onQueue(queue_, [slot = slot_] {
        if (auto route = slot->take()) route->destroy();
    });
    co_await closing;
}

void PulseEqualizerBackend::closeNow() {
    // Set before waiting for the queue, so that a build under way gives up in time as well.
    routing_->limitCalls(closeNowBudget);
    // Blocks until the route is destroyed, for callers such as the destructor that cannot await
    // close.
    queue_.sync([slot = slot_] {
        if (auto route = slot->take()) route->destroy();
    });
    routing_->limitCalls(std::nullopt);
}

// The copy keeps the route object alive for the caller even if the slot is emptied right after.
std::shared_ptr<EQRoute> PulseEqualizerBackend::route() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->route;
}

void PulseEqualizerBackend::update(const EQSettings& settings) {
    // Without a route the settings are dropped; open is given its own.
    if (auto held = route()) held->update(settings);
}

std::int64_t PulseEqualizerBackend::heardBlockCount() {
    const auto held = route();
    return held ? held->processor().nonSilentBlocks() : 0;
}

std::optional<double> PulseEqualizerBackend::takeLatencyMS() {
    const auto held = route();
    return held ? held->takeLatencyMS() : std::nullopt;
}

std::optional<double> PulseEqualizerBackend::bufferMS() const {
    const auto held = route();
    if (!held) return std::nullopt;
    return EQLatency::bufferMS(held->bufferFrames(), held->sampleRate());
}

bool PulseEqualizerBackend::isStale() const {
    const auto held = route();
    if (!held) return false;
    if (held->hasEnded()) return true;
    const auto snapshot = outputs_->snapshot();
    const auto* device = snapshot.sink(held->device());
    // A device missing from the snapshot or with rate 0 gives no verdict and counts as current. A
    // route at 44,100 on a device now at 48,000 is stale; a difference of up to 1 is not.
    return device && device->rate > 0 && std::fabs(double(device->rate) - held->sampleRate()) > 1;
}

// The probe holds copies of what it needs and no reference to the backend, so it can outlive it.
// Its targets are fixed at this call: a route opened later needs a new probe, and without a route
// playback on any sink counts.
std::function<bool()> PulseEqualizerBackend::playingProbe() const {
    std::set<std::string> targets;
    if (const auto held = route()) targets = {held->device(), held->sinkName()};
    return [capture = capture_, targets = std::move(targets), own = int(::getpid())] {
        auto state = capture->state();
        if (!state.connected) {
            auto fresh = capture->freshState(2);
            if (!fresh) return false;
            state = std::move(*fresh);
        }
        // Streams name their sink by index, so the target names are looked up anew in the state at
        // hand.
        std::set<std::uint32_t> sinks;
        for (const auto& sink : state.sinks)
            if (targets.contains(sink.name)) sinks.insert(sink.index);
        for (const auto& input : state.sinkInputs) {
            if (input.corked || (!targets.empty() && !sinks.contains(input.sink))) continue;
            // Playback by this process is skipped, or our own output would count as something
            // playing. A stream without a client cannot be told to be ours and counts.
            if (input.client) {
                bool ours = false;
                for (const auto& client : state.clients)
                    if (client.index == *input.client) ours = client.processID() == own;
                if (ours) continue;
            }
            return true;
        }
        return false;
    };
}

}  // namespace tolvin
