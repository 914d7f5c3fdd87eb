/*
 * Decides on each tick whether to start, stop or keep the audio tap, and what to report as heard.
 * Checks run from not wanted, to nothing playing, to a tap that already fits, and whatever remains
 * starts a new one. The returned `playingSince` and `hearing` must come back in the next tick's
 * facts, or silence could not be timed across ticks.
 */
#include "core/Glow/GlowHearing.h"

#include <algorithm>

namespace tolvin {

namespace glowhearing {

const char* rawValue(GlowHearing hearing) {
    switch (hearing) {
        case GlowHearing::unsupported: return "unsupported";
        case GlowHearing::notAsked: return "notAsked";
        case GlowHearing::waiting: return "waiting";
        case GlowHearing::listening: return "listening";
        case GlowHearing::hearing: return "hearing";
        case GlowHearing::cannotHear: return "cannotHear";
        case GlowHearing::failed: return "failed";
    }
    return "unsupported";
}

std::optional<GlowHearing> fromRaw(std::string_view raw) {
    for (auto h : allCases)
        if (raw == rawValue(h)) return h;
    return std::nullopt;
}

}  // namespace glowhearing

GlowTapStep glowTapStep(const GlowTapFacts& f) {
    GlowTapStep step;
    step.hearing = f.hearing;
    step.playingSince = f.playingSince;
    const bool tapAlive = f.tapRunning || f.tapStarting;
    if (!f.wanted) {
        if (tapAlive) step.action = GlowTapStep::Action::stop;
        return step;
    }
    const bool anyPlaying = std::any_of(f.players.begin(), f.players.end(), [](const auto& p) { return p.isPlaying; });
    // The start of playback is recorded once and kept while any player plays; a full pause clears
    // it, so silence is timed afresh.
    if (!anyPlaying)
        step.playingSince = std::nullopt;
    else if (!f.playingSince)
        step.playingSince = f.now;

    std::vector<std::uint32_t> processes;
    if (!f.wholeComputer)
        for (const auto& p : f.players) processes.push_back(p.object);

    if (!anyPlaying && !f.wholeComputer) {
        if (tapAlive) step.action = GlowTapStep::Action::stop;
        // Once the tap could not hear, that stays until a tap starts again.
        if (f.hearing != GlowHearing::cannotHear) step.hearing = GlowHearing::waiting;
        return step;
    }
    // The comparison includes order, so a player joining, leaving or moving in the list leads to a
    // new start. For the whole computer both lists are empty.
    if (tapAlive && f.tapped == processes) {
        if (f.tapStarting) return step;
        // Silence counts from the later of playback and tap start. Playing since 10 with a tap
        // from 14, the verdict stays unchanged at 19 and becomes `cannotHear` just after 20.
        if (f.lastNonZero && f.now - *f.lastNonZero < glowhearing::heardWithin) {
            step.hearing = GlowHearing::hearing;
        } else if (step.playingSince && f.tapStartedAt &&
                   f.now - std::max(*step.playingSince, *f.tapStartedAt) > glowhearing::heardWithin) {
            step.hearing = GlowHearing::cannotHear;
        }
        return step;
    }
    step.action = GlowTapStep::Action::start;
    step.processes = std::move(processes);
    return step;
}

}  // namespace tolvin
