/*
 * Checks the decisions behind the equalizer's route: which action the planner picks, when the
 * hearing guard gives up, and how latency samples are summed up. The planner gets the switch, the
 * support flag, the current state, the default output, the device list and a failed device, and
 * answers with an action to compare. The guard and the latency record keep state between calls, so
 * their tests depend on the order of the calls.
 */
#include "core/Audio/EQRoutePlanner.h"

#include <gtest/gtest.h>

#include <limits>

namespace tolvin::eqrouteplanner_test {
namespace {

using Reason = EQStepAsideReason;

// Raw values must lead back to the same reason, and the match is exact in case: NoOutput with a
// capital N gives nothing.
TEST(EQStepAsideReason, RawValuesAndMessages) {
    for (auto r : {Reason::noOutput, Reason::unsupported, Reason::cannotHear, Reason::routeFailed}) {
        EXPECT_EQ(eqStepAsideReasonFromRawValue(rawValue(r)), r);
        EXPECT_FALSE(message(r).empty());
    }
    EXPECT_FALSE(eqStepAsideReasonFromRawValue("NoOutput"));
    EXPECT_EQ(message(Reason::noOutput), "No output device right now. The equalizer waits for one.");
    // No Linux desktop has a recording switch to send the user to.
    EXPECT_EQ(message(Reason::cannotHear),
              "The equalizer can't hear your music, most likely because the player sends it straight to the output "
              "device. So it stepped aside and your music plays untouched.");
    EXPECT_EQ(message(Reason::cannotHear).find("settings"), std::string_view::npos);
    EXPECT_EQ(message(Reason::routeFailed),
              "This output device didn't accept the equalizer, so it stepped aside and your music plays untouched.");
}

// Only the live and probing states name a routed device. A state that stepped aside may remember a
// device, yet reports none as routed. The remembered device still counts for equality, as does the
// kind of state.
TEST(EQRouteState, RoutedUIDAndEquality) {
    EXPECT_EQ(EQRouteState::live("a").routedUID(), "a");
    EXPECT_EQ(EQRouteState::probing("b").routedUID(), "b");
    EXPECT_FALSE(EQRouteState::steppedAside(Reason::cannotHear, "a").routedUID());
    EXPECT_FALSE(EQRouteState::off().isRouted());
    EXPECT_NE(EQRouteState::live("a"), EQRouteState::probing("a"));
    EXPECT_NE(EQRouteState::steppedAside(Reason::noOutput, std::nullopt), EQRouteState::steppedAside(Reason::noOutput, "a"));
    EXPECT_EQ(EQRouteState::steppedAside(Reason::noOutput, "a"), EQRouteState::steppedAside(Reason::noOutput, "a"));
}

TEST(EQRoutePlanner, DecisionsPerStateAndReason) {
    const OutputDevice a{1, "usb-a", "Speakers", OutputTransport::usb};
    const OutputDevice b{2, "bt-b", "Headphones", OutputTransport::bluetooth};
    // This device is in the list as well, so being listed isn't enough: as the default output it
    // must be treated like having no output.
    const OutputDevice own{3, "dev.tolvin.eq.1234", "Vantor EQ", OutputTransport::aggregate};
    const std::vector<OutputDevice> devices{a, b, own};
    using S = EQRouteState;
    using A = EQRouteAction;
    const std::optional<std::string> none;
    // The rows also fix which rule wins. Switched off comes first: with support missing too, a
    // state that stepped aside still gets stop. A failed device that is the default output beats
    // being live on it, while a failure of another device changes nothing. Stepping aside again
    // for the reason already in force gives no action. After cannotHear the route stays down on
    // the remembered device, but starts on another one or when no device was remembered.
    const struct {
        const char* name;
        bool enabled, supported;
        S state;
        std::optional<std::string> output, failed;
        A expected;
    } cases[] = {
        {"off stays off", false, true, S::off(), "usb-a", none, A::none()},
        {"switched off while live", false, true, S::live("usb-a"), "usb-a", none, A::stop()},
        {"switched off while aside", false, false, S::steppedAside(Reason::unsupported, none), none, none, A::stop()},
        {"unsupported while probing", true, false, S::probing("usb-a"), "usb-a", none, A::stepAside(Reason::unsupported)},
        {"already aside unsupported", true, false, S::steppedAside(Reason::unsupported, none), "usb-a", none, A::none()},
        {"no default output", true, true, S::live("usb-a"), none, none, A::stepAside(Reason::noOutput)},
        {"own aggregate is default", true, true, S::off(), "dev.tolvin.eq.1234", none, A::stepAside(Reason::noOutput)},
        {"default not listed", true, true, S::off(), "hdmi-c", none, A::stepAside(Reason::noOutput)},
        {"aside noOutput, no uid", true, true, S::steppedAside(Reason::noOutput, none), "hdmi-c", none, A::none()},
        {"aside noOutput, uid", true, true, S::steppedAside(Reason::noOutput, "x"), none, none, A::none()},
        {"uid compared exactly", true, true, S::off(), "USB-A", none, A::stepAside(Reason::noOutput)},
        {"failed device is default", true, true, S::live("usb-a"), "usb-a", "usb-a", A::stepAside(Reason::routeFailed)},
        {"already aside failed", true, true, S::steppedAside(Reason::routeFailed, "usb-a"), "usb-a", "usb-a", A::none()},
        {"failed elsewhere", true, true, S::off(), "usb-a", "bt-b", A::start(a)},
        {"live on default", true, true, S::live("usb-a"), "usb-a", none, A::none()},
        {"probing on default", true, true, S::probing("bt-b"), "bt-b", none, A::none()},
        {"default moved", true, true, S::live("usb-a"), "bt-b", none, A::restart(b)},
        {"cannot hear, same device", true, true, S::steppedAside(Reason::cannotHear, "usb-a"), "usb-a", none, A::none()},
        {"cannot hear, other device", true, true, S::steppedAside(Reason::cannotHear, "usb-a"), "bt-b", none, A::start(b)},
        {"cannot hear, no uid", true, true, S::steppedAside(Reason::cannotHear, none), "usb-a", none, A::start(a)},
        {"failed cleared", true, true, S::steppedAside(Reason::routeFailed, "usb-a"), "usb-a", none, A::start(a)},
        {"off turned on", true, true, S::off(), "bt-b", none, A::start(b)},
        {"output came back", true, true, S::steppedAside(Reason::noOutput, none), "usb-a", none, A::start(a)},
        {"support came back", true, true, S::steppedAside(Reason::unsupported, none), "usb-a", none, A::start(a)},
    };
    // The list holds all three devices in every row, so outcomes differ only through the other
    // arguments.
    for (const auto& c : cases)
        EXPECT_EQ(EQRoutePlanner::plan(c.enabled, c.supported, c.state, c.output, devices, c.failed), c.expected) << c.name;
}

// Times are in seconds. Playing unheard starts at 10.0, so 13.9 is still waiting and 14.0, exactly
// four seconds on, gives up.
TEST(EQHearingGuard, GivesUpAfterFourSecondsOfPlayingUnheard) {
    EQHearingGuard guard;
    using V = EQHearingGuard::Verdict;
    EXPECT_EQ(guard.observe(10.0, true, false), V::waiting);
    EXPECT_EQ(guard.observe(12.0, true, false), V::waiting);
    EXPECT_EQ(guard.observe(13.9, true, false), V::waiting);
    EXPECT_EQ(guard.observe(14.0, true, false), V::cannotHear);
    EXPECT_EQ(guard.observe(14.5, true, true), V::heard);
    // Being heard doesn't clear the start time; it is still the first one, 10.0.
    EXPECT_EQ(guard.playingSince, 10.0);

    // A pause clears the start time, so the four seconds count anew from 13.0 and end at 17.0. Had
    // the count run on from 10.0, the guard would give up by 16.9.
    EQHearingGuard paused;
    paused.observe(10.0, true, false);
    EXPECT_EQ(paused.observe(12.0, false, false), V::waiting);
    EXPECT_FALSE(paused.playingSince);
    EXPECT_EQ(paused.observe(13.0, true, false), V::waiting);
    EXPECT_EQ(paused.observe(16.9, true, false), V::waiting);
    EXPECT_EQ(paused.observe(17.0, true, false), V::cannotHear);
}

// A sample is kept from 0 up to but not including 2000 ms. Negative, infinite and NaN values are
// dropped without a trace.
TEST(EQLatency, KeepsValidSamplesAndReportsTheMedian) {
    EQLatency latency;
    EXPECT_FALSE(latency.addedMS());
    EXPECT_FALSE(latency.isOverBudget());
    for (double bad : {-1.0, 2500.0, 2000.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        latency.add(bad);
    EXPECT_TRUE(latency.samples.empty());
    latency.add(0);
    latency.add(1999.9);
    EXPECT_EQ(latency.samples.size(), 2u);

    // The record holds 64 samples and drops the oldest: of the values 0 to 69, the first six go
    // and 6 to 69 remain.
    EQLatency many;
    for (int i = 0; i < 70; ++i) many.add(i);
    ASSERT_EQ(many.samples.size(), 64u);
    EXPECT_EQ(many.samples.front(), 6);
    EXPECT_EQ(many.samples.back(), 69);

    // The samples come unsorted on purpose. Sorted, 5, 1, 9 has 5 in the middle, where the order
    // of arrival would give 1. With an even count the two middle values are averaged: 1, 4, 6, 9
    // gives (4 + 6) / 2 = 5.
    EQLatency odd{{5, 1, 9}};
    EXPECT_EQ(odd.addedMS(), 5);
    EQLatency even{{4, 1, 9, 6}};
    EXPECT_EQ(even.addedMS(), 5);
    // The budget includes its limit: 20 ms is still within it and 20.5 ms is over.
    EXPECT_FALSE((EQLatency{{20}}.isOverBudget()));
    EXPECT_TRUE((EQLatency{{20.5}}.isOverBudget()));

    // 256 frames at 48,000 per second last 256 / 48,000 × 1000 = 5.33 ms. A rate of 0 gives 0
    // instead of a division by zero.
    EXPECT_NEAR(EQLatency::bufferMS(256, 48000), 5.3333333, 1e-6);
    EXPECT_EQ(EQLatency::bufferMS(256, 0), 0);
    // An end before the start gives 0, not a negative time. In the next check, 24,000 ticks of
    // 41.666666 ns make about 1,000,000 ns, or 1 ms.
    EXPECT_EQ(EQLatency::milliseconds(1000, 500, 41.67), 0);
    EXPECT_NEAR(EQLatency::milliseconds(1000, 25000, 41.666666), 1.0, 1e-5);
}

}  // namespace
}  // namespace tolvin
