/*
 * Checks how the light decides whether it can hear music. A table feeds one set of facts per row
 * to a policy function and compares the returned step: what to do with the tap, for which
 * processes, the new hearing state and the time playback began. The rows share no state, since the
 * facts carry all that a decision needs, including its clock.
 */
#include <gtest/gtest.h>

#include "core/Glow/GlowHearing.h"

namespace tolvin::glow_hearing_test {

using Action = GlowTapStep::Action;
using H = GlowHearing;

TEST(GlowHearingNames, RoundTripAndRefuseUnknownTexts) {
    for (auto h : glowhearing::allCases) EXPECT_EQ(glowhearing::fromRaw(glowhearing::rawValue(h)), h);
    EXPECT_EQ(glowhearing::rawValue(H::cannotHear), std::string("cannotHear"));
    EXPECT_EQ(glowhearing::fromRaw("Hearing"), std::nullopt);
    EXPECT_EQ(glowhearing::fromRaw(""), std::nullopt);
}

// One watch tick's facts against the step the policy takes.
TEST(GlowTapPolicy, Table) {
    struct Row {
        const char* name;
        GlowTapFacts facts;
        Action action;
        std::vector<std::uint32_t> processes;
        H hearing;
        std::optional<double> playingSince;
    };
    // Each row starts from the same facts, wanted at time 100 and waiting, and edits only what its
    // name speaks of.
    auto facts = [](auto edit) {
        GlowTapFacts f;
        f.wanted = true;
        f.now = 100;
        f.hearing = H::waiting;
        edit(f);
        return f;
    };
    // With the clock at 100, sound at 94.5 is 5.5 s old and counts as hearing. Silence is judged
    // from the later of tap start and playback start: 93.9 is 6.1 s ago and gives cannotHear,
    // while 94 is exactly 6 s ago and changes nothing. When playback is first seen, playingSince
    // becomes 100; a value already there is kept.
    const std::vector<Row> rows = {
        {"not wanted, tap running: stop, hearing kept",
         facts([](auto& f) { f.wanted = false; f.tapRunning = true; f.hearing = H::hearing; }), Action::stop, {}, H::hearing, {}},
        {"not wanted, nothing runs", facts([](auto& f) { f.wanted = false; }), Action::none, {}, H::waiting, {}},
        {"a player plays: start for every player, playing or not",
         facts([](auto& f) { f.players = {{7, true}, {9, false}}; }), Action::start, {7, 9}, H::waiting, 100},
        {"whole computer, nobody plays: start for no process",
         facts([](auto& f) { f.wholeComputer = true; f.players = {{7, false}}; }), Action::start, {}, H::waiting, {}},
        {"nobody plays: stop and wait",
         facts([](auto& f) { f.players = {{7, false}}; f.tapRunning = true; f.tapped = {7}; f.hearing = H::hearing; f.playingSince = 90; }),
         Action::stop, {}, H::waiting, {}},
        {"nobody plays: cannot hear stays",
         facts([](auto& f) { f.tapRunning = true; f.tapped = {}; f.hearing = H::cannotHear; }), Action::stop, {}, H::cannotHear, {}},
        {"starting with the same list: nothing yet",
         facts([](auto& f) { f.players = {{7, true}}; f.tapStarting = true; f.tapped = {7}; f.playingSince = 99; }),
         Action::none, {}, H::waiting, 99},
        {"sound within 6 s: hearing",
         facts([](auto& f) { f.players = {{7, true}}; f.tapRunning = true; f.tapped = {7}; f.lastNonZero = 94.5; f.tapStartedAt = 50; f.playingSince = 50; }),
         Action::none, {}, H::hearing, 50},
        {"silence 6 s after the later of tap and playback: cannot hear",
         facts([](auto& f) { f.players = {{7, true}}; f.tapRunning = true; f.tapped = {7}; f.tapStartedAt = 90; f.playingSince = 93.9; f.hearing = H::listening; }),
         Action::none, {}, H::cannotHear, 93.9},
        {"silence, playback began 6 s ago exactly: unchanged",
         facts([](auto& f) { f.players = {{7, true}}; f.tapRunning = true; f.tapped = {7}; f.tapStartedAt = 90; f.playingSince = 94; f.hearing = H::listening; }),
         Action::none, {}, H::listening, 94},
        {"another player appeared: restart",
         facts([](auto& f) { f.players = {{7, true}, {8, false}}; f.tapRunning = true; f.tapped = {7}; f.playingSince = 80; }),
         Action::start, {7, 8}, H::waiting, 80},
        {"same players in another order: restart",
         facts([](auto& f) { f.players = {{8, true}, {7, true}}; f.tapRunning = true; f.tapped = {7, 8}; f.playingSince = 80; }),
         Action::start, {8, 7}, H::waiting, 80},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto step = glowTapStep(r.facts);
        EXPECT_EQ(step.action, r.action);
        // The process list is compared only for a start, so the empty lists in the other rows
        // claim nothing.
        if (r.action == Action::start) {
            EXPECT_EQ(step.processes, r.processes);
        }
        EXPECT_EQ(step.hearing, r.hearing);
        EXPECT_EQ(step.playingSince, r.playingSince);
    }
}

}  // namespace tolvin::glow_hearing_test
