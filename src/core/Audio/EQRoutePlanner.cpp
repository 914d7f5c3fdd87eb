/*
 * Decides what the equalizer's route should do next and judges how well it works. The planner
 * compares the wanted setting, the current state and the default output, and answers with one
 * action for the caller to carry out; it changes nothing itself. The hearing guard and the latency
 * record do keep state between calls, and they turn observations into a verdict and a median.
 */
#include "core/Audio/EQRoutePlanner.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::string_view rawValue(EQStepAsideReason reason) {
    switch (reason) {
    case EQStepAsideReason::noOutput: return "noOutput";
    case EQStepAsideReason::unsupported: return "unsupported";
    case EQStepAsideReason::cannotHear: return "cannotHear";
    case EQStepAsideReason::routeFailed: return "routeFailed";
    }
    return "noOutput";
}

// Searches by way of rawValue, so the two directions cannot disagree. A new reason must be added
// to this list as well as to the switch; an unknown text gives nothing.
std::optional<EQStepAsideReason> eqStepAsideReasonFromRawValue(std::string_view raw) {
    for (auto r : {EQStepAsideReason::noOutput, EQStepAsideReason::unsupported, EQStepAsideReason::cannotHear,
                   EQStepAsideReason::routeFailed})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

std::string_view message(EQStepAsideReason reason) {
    switch (reason) {
    case EQStepAsideReason::noOutput: return "No output device right now. The equalizer waits for one.";
    case EQStepAsideReason::unsupported: return "The equalizer needs a PulseAudio or PipeWire sound server on this computer.";
    case EQStepAsideReason::cannotHear:
        // Linux has no recording permission to turn off: what it cannot hear is a player that
        // writes straight to the device and cannot be moved.
        return "The equalizer can't hear your music, most likely because the player sends it straight to the "
               "output device. So it stepped aside and your music plays untouched.";
    case EQStepAsideReason::routeFailed:
        return "This output device didn't accept the equalizer, so it stepped aside and your music plays untouched.";
    }
    return "";
}

// Compares what has meaning for the kind: two off states are equal whatever their other fields
// hold, and a reason counts when stepped aside.
bool operator==(const EQRouteState& a, const EQRouteState& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case EQRouteState::Kind::off: return true;
    case EQRouteState::Kind::steppedAside: return a.reason == b.reason && a.uid == b.uid;
    default: return a.uid == b.uid;
    }
}

bool operator==(const EQRouteAction& a, const EQRouteAction& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case EQRouteAction::Kind::start:
    case EQRouteAction::Kind::restart: return a.device == b.device;
    case EQRouteAction::Kind::stepAside: return a.reason == b.reason;
    default: return true;
    }
}

namespace EQRoutePlanner {

// The checks run from the broadest obstacle to the narrowest, and the first that applies decides.
// An action that would change nothing comes back as none, so planning again with the same facts
// does not restart a running route.
EQRouteAction plan(bool enabled, bool supported, const EQRouteState& state,
                   const std::optional<std::string>& defaultOutputUID, const std::vector<OutputDevice>& devices,
                   const std::optional<std::string>& failedUID) {
    const auto asideOr = [&](EQStepAsideReason r) {
        return state.isAside(r) ? EQRouteAction::none() : EQRouteAction::stepAside(r);
    };
    if (!enabled) return state.kind == EQRouteState::Kind::off ? EQRouteAction::none() : EQRouteAction::stop();
    if (!supported) return asideOr(EQStepAsideReason::unsupported);

    const OutputDevice* device = nullptr;
    // An output carrying our own prefix is not accepted as a target, so it ends up as noOutput,
    // just like a default missing from the list.
    if (defaultOutputUID && !defaultOutputUID->starts_with(ownUIDPrefix)) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const OutputDevice& d) { return d.uid == *defaultOutputUID; });
        if (it != devices.end()) device = &*it;
    }
    if (!device) return asideOr(EQStepAsideReason::noOutput);
    const std::string& uid = *defaultOutputUID;

    // Tested before the routed state, so a route on a device that has failed is told to step aside
    // instead of being left as it is.
    if (failedUID && *failedUID == uid) return asideOr(EQStepAsideReason::routeFailed);
    if (state.isRouted()) return state.uid == uid ? EQRouteAction::none() : EQRouteAction::restart(*device);
    // Without this, the next plan would start the route again on the device it has just given up.
    // Another default output gets a fresh try.
    if (state.isAside(EQStepAsideReason::cannotHear) && state.uid == uid) return EQRouteAction::none();
    return EQRouteAction::start(*device);
}

}  // namespace EQRoutePlanner

EQHearingGuard::Verdict EQHearingGuard::observe(double now, bool somethingPlaying, bool heard) {
    if (heard) return Verdict::heard;
    if (!somethingPlaying) {
        // A pause starts the count afresh, so short stretches of playing do not add up.
        playingSince.reset();
        return Verdict::waiting;
    }
    // The first unheard moment is kept: playing unheard from second 10 is still waiting at 13.9
    // and becomes cannotHear at 14.
    if (!playingSince) playingSince = now;
    return now - *playingSince >= patience ? Verdict::cannotHear : Verdict::waiting;
}

void EQLatency::add(double milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds >= 2000) return;
    samples.push_back(milliseconds);
    if (samples.size() > keep) samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(keep));
}

// Sorts a copy, because add drops the oldest entries and relies on arrival order. An even count
// averages the middle two: 3, 5, 9 and 30 give 7, so one outlier hardly matters.
std::optional<double> EQLatency::addedMS() const {
    if (samples.empty()) return std::nullopt;
    auto sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t mid = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[mid];
    return (sorted[mid - 1] + sorted[mid]) / 2;
}

bool EQLatency::isOverBudget() const {
    const auto median = addedMS();
    return median && *median > budgetMS;
}

double EQLatency::milliseconds(std::uint64_t inputHostTime, std::uint64_t outputHostTime, double nanosecondsPerTick) {
    // The difference is unsigned, so a reversed pair would otherwise wrap to a huge delay.
    if (outputHostTime < inputHostTime) return 0;
    return static_cast<double>(outputHostTime - inputHostTime) * nanosecondsPerTick / 1'000'000;
}

// 480 frames at 48000 Hz last 10 ms; a rate of zero or less gives 0 instead of a division.
double EQLatency::bufferMS(std::int64_t frames, double sampleRate) {
    return sampleRate > 0 ? static_cast<double>(frames) * 1000 / sampleRate : 0;
}

}  // namespace tolvin
