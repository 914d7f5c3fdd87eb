/*
 * Runs the equalizer's life on the current output: it holds the settings and the on/off switch,
 * and opens, checks and closes the backend's route. Switches, device changes and periodic checks
 * all pass through enqueue(), which runs one operation at a time; applyPlan() asks EQRoutePlanner
 * what to do and carries it out. A new route starts probing, and tick() takes it live once sound
 * is heard or steps aside when none is. stop() and the termination hook bypass the queue through
 * tearDownNow(), so operations check started_ or the route again after waiting.
 */
#include "app/Audio/Equalizer.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/Audio/EQRecovery.h"
#include "app/Audio/ProcessTap.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/application/Application.h"
#include "platform/foundation/Logger.h"

namespace tolvin {

namespace {

const platform::Logger& equalizerLog() {
    static const platform::Logger logger("equalizer");
    return logger;
}

// start() puts a strong reference here, so a started equalizer lives on after its other owners let
// go.
std::shared_ptr<Equalizer>& currentEqualizerSlot() {
    static std::shared_ptr<Equalizer> slot;
    return slot;
}

// Waits until another task has ended, without tying its fate to ours: cancelling it is not ours
// to do, and the waiting ends only by its end (or our own cancellation).
platform::Task<> untilFinished(platform::TaskHandle task) {
    if (!task || task.isFinished()) co_return;
    // The wait needs some time limit, so it gets 1e9 seconds, about 31 years; as 1e18 nanoseconds
    // that still fits in 64 bits.
    platform::detail::RaceAwaiter race{task.state().get(), platform::detail::secondsToNanoseconds(1e9)};
    co_await race;
}

std::string describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProcessTapError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

}  // namespace

// The object has to be owned by a shared_ptr: start() calls shared_from_this(), and the tasks and
// callbacks below hold weak references taken from it.
std::shared_ptr<Equalizer> Equalizer::make(std::shared_ptr<FeatureRegistry> features, Environment environment) {
    return std::shared_ptr<Equalizer>(new Equalizer(std::move(features), std::move(environment)));
}

std::shared_ptr<Equalizer> Equalizer::make(std::shared_ptr<FeatureRegistry> features) {
    return make(std::move(features), Environment{});
}

std::shared_ptr<Equalizer> Equalizer::current() { return currentEqualizerSlot(); }

Equalizer::Equalizer(std::shared_ptr<FeatureRegistry> features, Environment environment)
    : features_(std::move(features)),
      backend_(environment.backend ? std::move(environment.backend)
                                   : std::make_shared<UnsupportedEqualizerBackend>()),
      defaults_(environment.defaults ? std::move(environment.defaults) : platform::UserDefaults::standard()),
      clock_(environment.clock ? std::move(environment.clock) : platform::currentClock()),
      probeQueue_(environment.probeQueue ? environment.probeQueue : &platform::WorkerPool::shared()),
      addSignalHook_(std::move(environment.addSignalHook)),
      removeSignalHook_(std::move(environment.removeSignalHook)),
      startGuardian_(std::move(environment.startGuardian)) {
    // The two hooks are replaced as a pair, because an id handed out by one adder means nothing to
    // another's remover.
    if (!addSignalHook_) {
        addSignalHook_ = [](std::function<void(int)> hook) {
            return platform::Application::shared().addTerminationSignalHook(std::move(hook));
        };
        removeSignalHook_ = [](std::uint64_t id) { platform::Application::shared().removeTerminationSignalHook(id); };
    }
    // Before anything else, even switched off: a sink a crashed run left goes.
    if (environment.recoverLeftovers) {
        environment.recoverLeftovers();
    } else if (backend_->isSupported()) {
        (void)EQRecovery::undoLeftoversHere();
    }
    // Not gated on the backend answering now: the outputs client connects after launch, and the
    // guardian is only started with a route, which only a supported backend builds.
    if (!startGuardian_) {
        // The closer returned here owns the guardian. Calling it sends the closing word; dropping
        // it uncalled closes the pipe without the word, and the guardian then undoes. It is
        // non-empty even when the spawn failed, so open() does not try again for each route.
        startGuardian_ = [] {
            std::shared_ptr<EQGuardian> guardian = EQGuardian::spawn("/proc/self/exe");
            return std::function<void()>([guardian] {
                if (guardian) guardian->closed();
            });
        };
    }
    auto defaults = defaults_;
    settings_.set(EQSettings([&defaults](const std::string& key) { return defaults->object(key); }));
    isOn_.set(features_ && features_->isActive(FeatureCatalog::equalizer));
    supported_.set(backend_->isSupported());
}

Equalizer::~Equalizer() {
    watchTask_.cancel();
    if (signalHook_ && removeSignalHook_) removeSignalHook_(*signalHook_);
    if (watching_) backend_->watch(nullptr);
}

// MARK: - Lifecycle and the user's operations

void Equalizer::start() {
    currentEqualizerSlot() = shared_from_this();
    started_ = true;
    if (isOn_.peek()) activate();
}

// started_ goes false first, so a running operation sees it when it resumes. Only the newest
// queued operation is flagged as cancelled; older ones still waiting end at the started_ check in
// applyPlan() or tick().
void Equalizer::stop() {
    started_ = false;
    if (operation_) *operation_->cancelled = true;
    operation_.reset();
    tearDownNow();
    // The route is gone for good: the guardian ends without undoing anything.
    if (guardianClosed_) {
        // Called after the teardown, so a crash in the middle of it is still undone by the
        // guardian. Moving the closer out first means a repeated stop() finds nothing to call.
        auto closed = std::move(guardianClosed_);
        guardianClosed_ = nullptr;
        closed();
    }
}

void Equalizer::setEnabled(bool on) {
    if (features_) {
        try {
            features_->setEnabled(FeatureCatalog::equalizer, on);
        } catch (const std::exception& e) {
            equalizerLog().error("the equalizer's switch was not stored: ", e.what());
        }
    }
    // The registry has the last word: if storing failed or the feature is not active there, the
    // switch shows off even though on was asked. Without a registry it stays off.
    isOn_.set(on && features_ && features_->isActive(FeatureCatalog::equalizer));
    if (!started_) return;
    if (isOn_.peek()) {
        activate();
    } else {
        reconcile();
    }
}

void Equalizer::setGain(double gain, int band) {
    change([gain, band](EQSettings& s) { s.setGain(gain, band); });
}

void Equalizer::resetGain(int band) { setGain(0, band); }

void Equalizer::setPreamp(double db) {
    change([db](EQSettings& s) { s.setPreamp(db); });
}

void Equalizer::select(const EQPreset& preset) {
    change([&preset](EQSettings& s) { s.select(preset); });
}

// Forgets the failed device and the stepped-aside state, both of which are handed to the planner,
// so it decides afresh.
void Equalizer::tryAgain() {
    failedUID_.reset();
    lastError_.set(std::nullopt);
    if (route_.peek().kind == EQRouteState::Kind::steppedAside) route_.set(EQRouteState::off());
    reconcile();
}

// Edits a copy and compares, so an edit that changes nothing is neither stored nor sent to the
// backend.
void Equalizer::change(const std::function<void(EQSettings&)>& edit) {
    EQSettings copy = settings_.peek();
    edit(copy);
    if (copy == settings_.peek()) return;
    settings_.set(copy);
    for (const auto& [key, value] : copy.stored()) defaults_->set(key, value);
    backend_->update(copy);
}

// Looking at the newest operation is enough, as it waits for the ones before it.
bool Equalizer::isBusy() const { return operation_ && !operation_->task.isFinished(); }

// MARK: - Status

std::string Equalizer::statusText() const {
    const auto& state = route_.get();
    const auto& named = deviceName_.get();
    const std::string name = named ? *named : "this output";
    // Comes before the state, so a lost sound server shows even while a route is still noted.
    if (!supported_.get()) return std::string(message(EQStepAsideReason::unsupported));
    switch (state.kind) {
    case EQRouteState::Kind::probing: return "Listening for your music on " + name + "\u2026";
    case EQRouteState::Kind::live: {
        std::string text = "Shaping the sound on " + name;
        // The delay is rounded to whole milliseconds: 41.6 reads as "adds about 42 ms".
        if (auto added = latency_.get().addedMS())
            text += " \u00b7 adds about " + std::to_string(static_cast<long long>(std::round(*added))) + " ms";
        return text;
    }
    case EQRouteState::Kind::steppedAside: return std::string(message(state.reason));
    case EQRouteState::Kind::off: break;
    }
    return isOn_.get() ? "Starting\u2026" : "Off. Nothing is tapped and nothing is muted.";
}

bool Equalizer::canTryAgain() const {
    const auto& state = route_.get();
    return state.isAside(EQStepAsideReason::cannotHear) || state.isAside(EQStepAsideReason::routeFailed);
}

// MARK: - Serial operations

void Equalizer::activate() {
    if (!watching_) {
        watching_ = true;
        // The backend keeps this callback, so it holds only a weak reference and does not keep the
        // equalizer alive.
        std::weak_ptr<Equalizer> weak = weak_from_this();
        backend_->watch([weak] {
            if (auto self = weak.lock()) self->reconcile();
        });
    }
    reconcile();
}

void Equalizer::reconcile() {
    // The watch speaks when a sound server comes or goes too: the page follows at once.
    supported_.set(backend_->isSupported());
    enqueue([](std::shared_ptr<Equalizer> self) { return self->applyPlan(); });
}

// Chains op behind the newest operation by having its task wait for that one to finish, which
// keeps operations in call order without a lock. An operation must not enqueue another and wait
// for it: that one would be waiting for its caller.
std::shared_ptr<Equalizer::Operation> Equalizer::enqueue(Body op) {
    auto entry = std::make_shared<Operation>();
    platform::TaskHandle previous = operation_ ? operation_->task : platform::TaskHandle();
    std::weak_ptr<Equalizer> weak = weak_from_this();
    entry->task = platform::spawn(
        [previous, cancelled = entry->cancelled, weak, op = std::move(op)]() -> platform::Task<> {
            co_await untilFinished(previous);
            if (*cancelled) co_return;
            // Locked only after the wait, so a queued operation does not keep the equalizer alive.
            // From here self must stay in this frame, because the member coroutine that op starts
            // carries only a raw this.
            auto self = weak.lock();
            if (!self) co_return;
            auto body = op(self);
            co_await std::move(body);
        });
    operation_ = entry;
    return entry;
}

platform::Task<> Equalizer::applyPlan() {
    if (!started_) co_return;
    auto devices = backend_->outputDevices();
    const bool enabled = isOn_.peek();
    const bool supported = backend_->isSupported();
    supported_.set(supported);
    const EQRouteState state = route_.peek();
    const auto defaultUID = backend_->defaultOutputUID();
    const auto action = EQRoutePlanner::plan(enabled, supported, state, defaultUID, devices, failedUID_);
    switch (action.kind) {
    case EQRouteAction::Kind::start: {
        auto opening = open(*action.device);
        co_await std::move(opening);
        break;
    }
    case EQRouteAction::Kind::restart: {
        // Closing comes before any change to route_, here and in the cases below: closeRoute()
        // asks the backend to close only while route_ still counts as routed.
        auto closing = closeRoute();
        co_await std::move(closing);
        auto opening = open(*action.device);
        co_await std::move(opening);
        break;
    }
    case EQRouteAction::Kind::stepAside: {
        auto closing = closeRoute();
        co_await std::move(closing);
        // The default is asked for again, since closing the route may have changed it since the
        // plan was made.
        route_.set(EQRouteState::steppedAside(action.reason, backend_->defaultOutputUID()));
        break;
    }
    case EQRouteAction::Kind::none: {
        // The plan is content but the backend calls its route stale, so the route is rebuilt on
        // the same device, provided that is still listed.
        if (!state.isRouted() || !backend_->isStale()) break;
        for (const auto& device : devices) {
            if (device.uid != state.uid) continue;
            auto closing = closeRoute();
            co_await std::move(closing);
            auto opening = open(device);
            co_await std::move(opening);
            break;
        }
        break;
    }
    case EQRouteAction::Kind::stop: {
        auto closing = closeRoute();
        co_await std::move(closing);
        route_.set(EQRouteState::off());
        deviceName_.set(std::nullopt);
        // Switching off forgets the failure, so the device gets a new chance when the equalizer is
        // switched on again.
        failedUID_.reset();
        stopWatching();
        break;
    }
    }
}

// MARK: - Opening and closing

platform::Task<> Equalizer::open(OutputDevice device) {
    route_.set(EQRouteState::probing(device.uid));
    // A blank name reads as none, so the status says "this output".
    deviceName_.set(device.name.empty() ? std::nullopt : std::optional<std::string>(device.name));
    hearing_ = EQHearingGuard{};
    latency_.set(EQLatency{});
    lastError_.set(std::nullopt);
    // Signal hook and guardian are in place before the backend touches the sound server, so an end
    // during the building is covered too. The guardian is started once and kept across routes
    // until stop().
    installSignalHandlers();
    if (!guardianClosed_ && startGuardian_) guardianClosed_ = startGuardian_();

    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block. Cancellation is passed on and not recorded as a failure of the device.
    std::exception_ptr failure;
    try {
        auto building = backend_->open(device, settings_.peek());
        co_await std::move(building);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (started_) {
            // Settings may have changed while the route was being built, so the current ones are
            // sent again. The block count taken next is the baseline for the first tick().
            backend_->update(settings_.peek());
            lastHeard_ = backend_->heardBlockCount();
            bufferMS_.set(backend_->bufferMS());
            startWatchLoop();
        } else {
            // Stopped while the route was being built: it goes at once.
            backend_->closeNow();
        }
        co_return;
    }
    auto closing = backend_->close();
    co_await std::move(closing);
    removeSignalHandlers();
    recordFailure(device.uid, describeFailure(failure));
}

void Equalizer::recordFailure(const std::string& uid, const std::string& description) {
    equalizerLog().error("the route on ", uid, " failed and stepped aside: ", description);
    // Handed to the planner on each later plan, until tryAgain(), a new failure or switching off
    // replaces or clears it.
    failedUID_ = uid;
    lastError_.set(description);
    route_.set(EQRouteState::steppedAside(EQStepAsideReason::routeFailed, uid));
}

// Leaves route_ for the caller to set. tick() can call this although it cancels the watch loop,
// since tick() runs in a queued task of its own and the loop merely waits for it.
platform::Task<> Equalizer::closeRoute() {
    watchTask_.cancel();
    watchTask_ = {};
    if (route_.peek().isRouted()) {
        auto closing = backend_->close();
        co_await std::move(closing);
    }
    removeSignalHandlers();
    bufferMS_.set(std::nullopt);
}

// Does not suspend, so stop() and the termination hook can use it directly. It closes the backend
// whatever route_ says, which also covers a route still being built.
void Equalizer::tearDownNow() {
    watchTask_.cancel();
    watchTask_ = {};
    backend_->closeNow();
    removeSignalHandlers();
    stopWatching();
    route_.set(EQRouteState::off());
    bufferMS_.set(std::nullopt);
}

void Equalizer::stopWatching() {
    if (!watching_) return;
    watching_ = false;
    backend_->watch(nullptr);
}

// MARK: - The watch loop and its checks

void Equalizer::startWatchLoop() {
    watchTask_.cancel();
    std::weak_ptr<Equalizer> weak = weak_from_this();
    // Each round reads the state again to choose its period, so going live changes the pace from
    // the next sleep on. No strong reference is held while sleeping, and the loop ends once the
    // equalizer is gone.
    watchTask_ = platform::spawn([weak]() -> platform::Task<> {
        for (;;) {
            double period = probingPeriod;
            if (auto self = weak.lock(); self && self->route_.peek().kind == EQRouteState::Kind::live) period = livePeriod;
            co_await platform::sleepFor(period);
            auto self = weak.lock();
            if (!self) co_return;
            auto check = self->enqueue([](std::shared_ptr<Equalizer> model) { return model->tick(); });
            self.reset();
            // Waiting for the check before sleeping again keeps slow checks from piling up in the
            // queue.
            co_await untilFinished(check->task);
        }
    });
}

platform::Task<> Equalizer::tick() {
    if (!started_) co_return;
    const EQRouteState noted = route_.peek();
    if (!noted.isRouted() || !noted.uid) co_return;
    const std::string uid = *noted.uid;

    if (auto ms = backend_->takeLatencyMS()) {
        EQLatency next = latency_.peek();
        next.add(*ms);
        latency_.set(std::move(next));
    }
    if (backend_->isStale()) {
        // Awaited directly and not enqueued, because this already runs as a queued operation.
        auto planning = applyPlan();
        co_await std::move(planning);
        co_return;
    }
    const auto count = backend_->heardBlockCount();
    // Only growth counts as heard: from 120 to 125 is sound, 125 again is none. A lower count is
    // not heard either but becomes the new baseline.
    const bool heard = lastHeard_ < count;
    lastHeard_ = count;

    bool somethingPlaying = heard;
    // Blocks that carried sound already prove something plays, so the probe is asked only without
    // them. It runs on the worker queue to keep its work off this task.
    if (!heard) {
        auto probe = backend_->playingProbe();
        if (probe) {
            auto asking = platform::onQueue(*probeQueue_, std::move(probe));
            somethingPlaying = co_await asking;
        }
    }
    // The route can be torn down while this coroutine is suspended, so it is checked after the
    // probe and again after going live. Without the second check a stopped equalizer would be
    // marked live.
    const auto stillOurs = [&] {
        const auto& now = route_.peek();
        return now.isRouted() && now.uid == uid;
    };
    if (!stillOurs()) co_return;

    // The guard weighs what plays against what was heard over time. Its cannotHear verdict closes
    // a live route as well as a probing one.
    switch (hearing_.observe(clock_->uptime(), somethingPlaying, heard)) {
    case EQHearingGuard::Verdict::waiting: break;
    case EQHearingGuard::Verdict::heard: {
        hearing_ = EQHearingGuard{};
        if (route_.peek().kind != EQRouteState::Kind::probing) break;
        std::exception_ptr failure;
        try {
            auto going = backend_->goLive();
            co_await std::move(going);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (stillOurs()) route_.set(EQRouteState::live(uid));
            break;
        }
        auto closing = closeRoute();
        co_await std::move(closing);
        recordFailure(uid, describeFailure(failure));
        break;
    }
    case EQHearingGuard::Verdict::cannotHear: {
        equalizerLog().notice("nothing heard on ", uid, " while something plays: stepped aside");
        auto closing = closeRoute();
        co_await std::move(closing);
        route_.set(EQRouteState::steppedAside(EQStepAsideReason::cannotHear, uid));
        break;
    }
    }
}

// MARK: - Termination signals

void Equalizer::installSignalHandlers() {
    if (signalHook_ || !addSignalHook_) return;
    std::weak_ptr<Equalizer> weak = weak_from_this();
    signalHook_ = addSignalHook_([weak](int) {
        // This does not send the guardian its word, so if the process dies next, the guardian
        // still looks for leftovers.
        if (auto self = weak.lock()) self->tearDownNow();
    });
}

void Equalizer::removeSignalHandlers() {
    if (!signalHook_) return;
    if (removeSignalHook_) removeSignalHook_(*signalHook_);
    // Cleared so that repeated calls do nothing and the next open() can install a hook again.
    signalHook_.reset();
}

}  // namespace tolvin
