// The glow controller's listening: consent, the tap policy, taps started and stopped on the
// tap-control queue, and the generation rule that makes late start results harmless.
#include "app/Glow/GlowController.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

// A missing key counts as no consent.
bool GlowController::hasConsent() const { return env_.defaults->boolValue(consentKey).value_or(false); }

// A demo tempo counts as a beat source without consent. updateTap() still refuses a tap while one
// is set, so a demo opens none.
bool GlowController::usesBeat() const {
    if (demoBPM_.get()) return true;
    return settings_.get().mode == GlowMode::beat && hasConsent();
}

// Made on first use and kept until stopAudio(). The controller owns the engine, so its callbacks
// hold the controller weakly; strong pointers would keep both alive in a cycle.
GlowController::Engine& GlowController::audioEngine() {
    if (!engine_) {
        std::weak_ptr<GlowController> weak = weak_from_this();
        engine_ = env_.makeEngine(
            [weak] {
                if (auto self = weak.lock()) self->wake();
            },
            [weak] {
                if (auto self = weak.lock()) self->beatNow();
            });
    }
    return *engine_;
}

void GlowController::grantConsent() {
    env_.defaults->set(consentKey, platform::PlistValue(true));
    hearing_.set(GlowHearing::waiting);
    apply();
}

// stopTap() also overtakes a start still pending, so its late result cannot overwrite the hearing
// state set here.
void GlowController::retry() {
    stopTap();
    hearing_.set(hasConsent() ? GlowHearing::waiting : GlowHearing::notAsked);
    apply();
}

// Gathers the facts, lets glowTapStep() decide, then carries out its answer. The policy's memory,
// such as playingSince_, lives here and goes round through the facts.
void GlowController::updateTap(double now) {
    const auto& settings = settings_.get();
    if (!isOn() || demoBPM_.get() || settings.mode != GlowMode::beat || !hasConsent()) {
        stopTap();
        return;
    }
    auto& engine = audioEngine();
    GlowTapFacts facts;
    facts.wanted = true;
    facts.wholeComputer = settings.wholeMac;
    for (const auto& p : env_.players()) facts.players.push_back({p.object, p.isPlaying});
    facts.tapRunning = tap_ != nullptr;
    facts.tapStarting = tapStarting_;
    facts.tapped = tappedProcesses_;
    facts.tapStartedAt = tapStartedAt_;
    facts.lastNonZero = engine.signal().lastNonZero;
    facts.playingSince = playingSince_;
    facts.hearing = hearing_.get();
    facts.now = now;
    auto step = glowTapStep(facts);
    playingSince_ = step.playingSince;
    switch (step.action) {
        case GlowTapStep::Action::stop: stopTap(); break;
        // Returns before the hearing state is set: the start's own result sets it later.
        case GlowTapStep::Action::start: startTap(std::move(step.processes), engine); return;
        case GlowTapStep::Action::none: break;
    }
    hearing_.set(step.hearing);
}

void GlowController::onTapQueue(std::function<void()> work) { env_.tapQueue(std::move(work)); }

void GlowController::startTap(std::vector<std::uint32_t> processes, Engine& engine) {
    stopTap();
    // Read after stopTap() has raised it. If that made it 5, a later stop makes it 6, and the
    // result carrying 5 is retired instead of becoming tap_.
    const auto generation = tapGeneration_;
    const bool whole = settings_.get().wholeMac;
    auto ring = engine.ring();
    tappedProcesses_ = processes;
    tapStarting_ = true;
    std::weak_ptr<GlowController> weak = weak_from_this();
    // Copied so that the queued work never touches the controller, which may be gone by then.
    auto makeTap = env_.makeTap;
    auto queue = env_.tapQueue;
    onTapQueue([weak, generation, whole, ring, processes, makeTap, queue] {
        std::shared_ptr<Tap> tap;
        std::optional<std::string> error;
        try {
            tap = makeTap(ring);
            // Thrown inside the try, so a null tap takes the same failure path as a start that
            // throws.
            if (!tap) throw std::runtime_error("no tap");
            tap->start(processes, whole);
        } catch (const ProcessTapError& e) {
            error = e.description();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Back to the main loop before any field of the controller changes.
        platform::RunLoop::main().post([weak, generation, tap, error, queue] {
            // Uses the copied queue, since the controller may no longer exist.
            auto retireHere = [&] {
                if (tap) queue([tap] { tap->stop(); });
            };
            auto self = weak.lock();
            if (!self || self->tapGeneration_ != generation) {
                retireHere();  // overtaken by a stop or a restart
                return;
            }
            self->tapStarting_ = false;
            if (error) {
                retireHere();
                self->tappedProcesses_.clear();
                self->lastError_.set(*error);
                self->hearing_.set(GlowHearing::failed);
                return;
            }
            if (self->engine_) self->engine_->start(tap->sampleRate());
            self->tap_ = tap;
            self->tapStartedAt_ = self->mediaNow();
            self->lastError_.set(std::nullopt);
            // A state already at hearing is not put back to listening.
            const auto h = self->hearing_.get();
            if (h != GlowHearing::listening && h != GlowHearing::hearing) self->hearing_.set(GlowHearing::listening);
        });
    });
}

// The queued work holds its own reference, so the tap outlives the caller's reset of tap_.
void GlowController::retire(std::shared_ptr<Tap> tap) {
    if (!tap) return;
    onTapQueue([tap] { tap->stop(); });  // never on the main thread
}

// With no tap running it still raises the generation, which is all that cancels a pending start.
// The engine is paused and the tap retired before tap_ is cleared, as both steps test it.
void GlowController::stopTap() {
    ++tapGeneration_;
    tapStarting_ = false;
    if (engine_ && tap_) engine_->pause();
    if (tap_) retire(tap_);
    tap_ = nullptr;
    tappedProcesses_.clear();
    tapStartedAt_ = std::nullopt;
}

// The tap goes first, while there is still an engine to pause. The beat count returns to 0 because
// listen() takes only higher counts as new: a leftover 40 would hide the first 40 beats of an
// engine counting afresh.
void GlowController::stopAudio() {
    stopTap();
    if (engine_) engine_->stop();
    engine_ = nullptr;
    lastBeatCount_ = 0;
    demoBPM_.set(std::nullopt);
}

}  // namespace tolvin
