#pragma once
// The equalizer's routing decisions, free of any device: the route's state, the reasons
// for stepping aside with their messages, the planner, the hearing guard and the record
// of the latency the route adds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Audio/OutputDevice.h"

namespace tolvin {

enum class EQStepAsideReason { noOutput, unsupported, cannotHear, routeFailed };

std::string_view rawValue(EQStepAsideReason reason);
std::optional<EQStepAsideReason> eqStepAsideReasonFromRawValue(std::string_view raw);
// The words shown to the user.
std::string_view message(EQStepAsideReason reason);

struct EQRouteState {
    enum class Kind { probing, live, steppedAside, off };

    Kind kind = Kind::off;
    EQStepAsideReason reason = EQStepAsideReason::noOutput;  // steppedAside only
    std::optional<std::string> uid;                          // the device; absent for off

    static EQRouteState probing(std::string uid) { return {Kind::probing, EQStepAsideReason::noOutput, std::move(uid)}; }
    static EQRouteState live(std::string uid) { return {Kind::live, EQStepAsideReason::noOutput, std::move(uid)}; }
    static EQRouteState steppedAside(EQStepAsideReason reason, std::optional<std::string> uid) {
        return {Kind::steppedAside, reason, std::move(uid)};
    }
    static EQRouteState off() { return {}; }

    bool isRouted() const { return kind == Kind::probing || kind == Kind::live; }
    std::optional<std::string> routedUID() const { return isRouted() ? uid : std::nullopt; }
    bool isAside(EQStepAsideReason r) const { return kind == Kind::steppedAside && reason == r; }

    friend bool operator==(const EQRouteState& a, const EQRouteState& b);
};

struct EQRouteAction {
    enum class Kind { start, restart, stepAside, none, stop };

    Kind kind = Kind::none;
    std::optional<OutputDevice> device;                      // start, restart
    EQStepAsideReason reason = EQStepAsideReason::noOutput;  // stepAside

    static EQRouteAction start(OutputDevice d) { return {Kind::start, std::move(d), EQStepAsideReason::noOutput}; }
    static EQRouteAction restart(OutputDevice d) { return {Kind::restart, std::move(d), EQStepAsideReason::noOutput}; }
    static EQRouteAction stepAside(EQStepAsideReason r) { return {Kind::stepAside, std::nullopt, r}; }
    static EQRouteAction none() { return {}; }
    static EQRouteAction stop() { return {Kind::stop, std::nullopt, EQStepAsideReason::noOutput}; }

    friend bool operator==(const EQRouteAction& a, const EQRouteAction& b);
};

namespace EQRoutePlanner {
inline constexpr std::string_view ownUIDPrefix = "dev.tolvin.";

EQRouteAction plan(bool enabled, bool supported, const EQRouteState& state,
                   const std::optional<std::string>& defaultOutputUID, const std::vector<OutputDevice>& devices,
                   const std::optional<std::string>& failedUID);
}  // namespace EQRoutePlanner

// Notices when something plays but the route hears nothing for `patience` seconds.
struct EQHearingGuard {
    enum class Verdict { waiting, heard, cannotHear };
    static constexpr double patience = 4;

    std::optional<double> playingSince;

    Verdict observe(double now, bool somethingPlaying, bool heard);

    bool operator==(const EQHearingGuard&) const = default;
};

struct EQLatency {
    static constexpr std::size_t keep = 64;
    static constexpr double budgetMS = 20;

    std::vector<double> samples;

    // Keeps finite measurements in 0 … 2000 ms (exclusive); the latest 64 remain.
    void add(double milliseconds);
    // The median; absent when there are no samples.
    std::optional<double> addedMS() const;
    bool isOverBudget() const;

    static double milliseconds(std::uint64_t inputHostTime, std::uint64_t outputHostTime, double nanosecondsPerTick);
    static double bufferMS(std::int64_t frames, double sampleRate);

    bool operator==(const EQLatency&) const = default;
};

}  // namespace tolvin
