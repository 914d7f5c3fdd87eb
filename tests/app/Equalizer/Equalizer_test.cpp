/*
 * Drives the equalizer model against a scripted backend and a clock moved by hand, following a
 * route from opening through probing to live, stepped aside or off. startAndOpen() takes a rig
 * through the build; from there a test sets what the backend will answer, advances the time, then
 * lets the operations finish. That order matters, because a check reads the backend when its
 * moment comes. The backend's call log and the rig's hooks and counters show side effects that the
 * route state does not tell.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptedBackend.h"

namespace tolvin::equalizer_test {

using namespace eqtest;

using K = EQRouteState::Kind;

TEST(Equalizer, StartingSwitchedOffOnlyRecordsTheModelUntilSwitchedOn) {
    Rig rig(false);
    rig.eq->start();
    rig.settle();
    EXPECT_EQ(Equalizer::current(), rig.eq);
    EXPECT_TRUE(rig.eq->isStarted());
    EXPECT_FALSE(rig.eq->isWatching());
    // Switched off, the model does not even watch for device changes.
    EXPECT_TRUE(rig.backend->calls.empty());
    EXPECT_EQ(rig.eq->statusText(), "Off. Nothing is tapped and nothing is muted.");

    rig.eq->setEnabled(true);
    // Read before settle(), while the opening is still to come.
    EXPECT_EQ(rig.eq->statusText(), "Starting\u2026");
    rig.settle();
    EXPECT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
    EXPECT_EQ(rig.eq->statusText(), "Listening for your music on Speakers\u2026");
    // The watch comes before the opening, so a device change during the build is reported as well.
    EXPECT_EQ(rig.backend->calls, (std::vector<std::string>{"watch", "open speakers"}));
    EXPECT_EQ(rig.hooks.size(), 1u) << "a termination hook while a route is being built";
    EXPECT_EQ(rig.recoveries, 1) << "leftovers undone once, at creation, even switched off";
    EXPECT_EQ(rig.guardians, 1) << "a guardian with the first route";

    // Later routes share it; the stop tells it the route is gone for good.
    rig.time.advance(rig.backend->buildSeconds);
    rig.backend->defaultUID = "usb";
    rig.backend->onChange();
    rig.settle();
    // The second route needs its own build time before it can be probing.
    rig.time.advance(rig.backend->buildSeconds);
    rig.settle();
    ASSERT_EQ(rig.eq->route(), EQRouteState::probing("usb"));
    EXPECT_EQ(rig.guardians, 1);
    EXPECT_EQ(rig.guardiansClosed, 0);
    rig.eq->stop();
    EXPECT_EQ(rig.guardiansClosed, 1);
}

TEST(Equalizer, TheRegistryRefusingLeavesItOffAndStopsARoute) {
    // The switch is on here but the registry refuses, and the refusal wins: neither start() nor
    // setEnabled(true) reaches the backend.
    Rig rig(true, false);
    EXPECT_FALSE(rig.eq->isOn());
    rig.eq->start();
    rig.settle();
    rig.eq->setEnabled(true);
    rig.settle();
    EXPECT_FALSE(rig.eq->isOn());
    EXPECT_EQ(rig.eq->route(), EQRouteState::off());
    EXPECT_TRUE(rig.backend->calls.empty());
}

// A route that exists is stopped once the switch no longer holds.
TEST(Equalizer, SwitchingOffStopsTheRouteAndTheWatch) {
    Rig live;
    live.startAndOpen();
    ASSERT_EQ(live.eq->route(), EQRouteState::probing("speakers"));
    live.eq->setEnabled(false);
    live.settle();
    EXPECT_EQ(live.eq->route(), EQRouteState::off());
    // Switching off forgets the device name, unlike a termination signal, which leaves it.
    EXPECT_EQ(live.eq->deviceName(), std::nullopt);
    EXPECT_FALSE(live.backend->routeAlive);
    EXPECT_FALSE(live.eq->isWatching());
    EXPECT_TRUE(live.hooks.empty());
    // The watch is the last thing to go, after the route has been closed.
    EXPECT_EQ(live.backend->calls.back(), "unwatch");
}

TEST(Equalizer, SettingsChangesAreStoredAndSentOnlyWhenTheyChangeSomething) {
    Rig rig;
    rig.eq->select(EQPreset::flat);   // already flat
    rig.eq->setPreamp(0);             // already 0
    rig.eq->setGain(4, 11);           // no such band
    // Calls that change nothing must not write either: the preset key stays absent, not stored as
    // flat.
    EXPECT_FALSE(rig.defaults->object(EQSettings::Key::preset).has_value());
    EXPECT_TRUE(rig.backend->updates.empty());

    // The first real change, 4 dB on band 2, turns the preset into custom and stores all ten
    // gains, not just the edited one.
    rig.eq->setGain(4, 2);
    ASSERT_EQ(rig.backend->updates.size(), 1u);
    EXPECT_EQ(rig.defaults->string(EQSettings::Key::preset), "custom");
    auto stored = rig.defaults->array(EQSettings::Key::custom);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 10u);
    rig.eq->setGain(4, 2);  // the same again
    EXPECT_EQ(rig.backend->updates.size(), 1u);
    rig.eq->resetGain(2);
    EXPECT_EQ(rig.eq->settings().gains()[2], 0);
    rig.eq->setPreamp(-3);
    EXPECT_EQ(rig.defaults->number(EQSettings::Key::preamp), -3);
    // One update each for the gain, the reset and the preamp; the repeated gain added none.
    EXPECT_EQ(rig.backend->updates.size(), 3u);

    // A new model reads what was stored.
    Equalizer::Environment env;
    // The second model shares the backend and the defaults but is not started, so stub signal
    // hooks will do. recoverLeftovers still has to be callable, since it runs when a model is
    // created.
    env.backend = rig.backend;
    env.defaults = rig.defaults;
    env.addSignalHook = [](std::function<void(int)>) { return std::uint64_t{1}; };
    env.removeSignalHook = [](std::uint64_t) {};
    env.recoverLeftovers = [] {};
    auto again = Equalizer::make(registry(false), env);
    EXPECT_EQ(again->settings(), rig.eq->settings());
}

TEST(Equalizer, ChecksComeHalfASecondAfterOpeningThenEveryTwoSecondsLive) {
    Rig rig;
    rig.startAndOpen();
    ASSERT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
    EXPECT_EQ(rig.eq->bufferMS(), 10.7);
    EXPECT_TRUE(rig.eq->isWatchLoopRunning());
    ASSERT_EQ(rig.backend->updates.size(), 1u) << "the settings are handed over again once built";

    rig.backend->heard = 5;
    // 0.49 s and then 0.01 s pin the first check to 0.5 s from both sides.
    rig.time.advance(0.49);
    rig.settle();
    EXPECT_EQ(rig.eq->route().kind, K::probing) << "no check before 0.5 s";
    rig.time.advance(0.01);
    rig.settle();
    EXPECT_EQ(rig.eq->route(), EQRouteState::live("speakers"));
    EXPECT_EQ(rig.backend->calls.back(), "goLive");

    // Live: the next check is 2 s later, not 0.5 s.
    rig.backend->latencies = {7.5};
    // A check uses up the queued latency, so the list shows whether one has run: still one entry
    // at 1.9 s, none at 2.0 s.
    rig.time.advance(1.9);
    rig.settle();
    EXPECT_EQ(rig.backend->latencies.size(), 1u);
    rig.time.advance(0.1);
    rig.settle();
    EXPECT_TRUE(rig.backend->latencies.empty());
    EXPECT_EQ(rig.eq->statusText(), "Shaping the sound on Speakers \u00b7 adds about 8 ms");
}

// What the status line reads in each state, from what the route went through.
TEST(Equalizer, StatusTexts) {
    struct Case {
        const char* name;
        std::optional<double> latency;
        bool unsupported;
        const char* expected;
    };
    const Case cases[] = {
        {"live 7.5 ms rounds up", 7.5, false, "Shaping the sound on Speakers \u00b7 adds about 8 ms"},
        {"live 7.49 ms rounds down", 7.49, false, "Shaping the sound on Speakers \u00b7 adds about 7 ms"},
        {"live without a latency yet", std::nullopt, false, "Shaping the sound on Speakers"},
        {"unsupported whatever the state", 7.5, true,
         "The equalizer needs a PulseAudio or PipeWire sound server on this computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.startAndOpen();
        // Set before the first check, which both takes the route live and gives the status its
        // latency.
        rig.backend->heard = 1;
        if (c.latency) rig.backend->latencies = {*c.latency};
        rig.time.advance(0.5);
        rig.settle();
        ASSERT_EQ(rig.eq->route().kind, K::live);
        rig.backend->supported = !c.unsupported;
        rig.backend->onChange();  // as a real backend's watch speaks when its server comes or goes
        // Read straight after onChange(), without settle(): the missing server must show in the
        // text before any queued work has run.
        EXPECT_EQ(rig.eq->statusText(), c.expected);
    }
}

TEST(Equalizer, ADeviceWithoutANameIsThisOutput) {
    Rig rig;
    rig.backend->devices[0].name = "";
    rig.startAndOpen();
    ASSERT_EQ(rig.eq->route().kind, K::probing);
    EXPECT_EQ(rig.eq->statusText(), "Listening for your music on this output…");
}

TEST(Equalizer, AStaleRouteIsRebuiltWithinTheCheckThatFindsIt) {
    Rig rig;
    rig.startAndOpen();
    rig.backend->heard = 1;
    rig.time.advance(0.5);
    rig.settle();
    ASSERT_EQ(rig.eq->route().kind, K::live);
    // Emptied so that the comparison below sees the rebuild alone.
    rig.backend->calls.clear();
    rig.backend->stale = true;
    rig.time.advance(2);
    rig.settle();
    // The old route is closed before the new one opens, on the same device.
    EXPECT_EQ(rig.backend->calls, (std::vector<std::string>{"close", "open speakers"}));
    EXPECT_TRUE(rig.eq->isBusy()) << "the rebuild belongs to the check's operation";
    rig.time.advance(rig.backend->buildSeconds);
    rig.settle();
    EXPECT_FALSE(rig.eq->isBusy());
    // A rebuilt route starts over at probing; having been live before does not carry across.
    EXPECT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
    EXPECT_TRUE(rig.backend->routeAlive);

}

TEST(Equalizer, ADeviceChangeRestartsTheRouteOnTheNewDefault) {
    Rig rig;
    rig.startAndOpen();
    rig.backend->calls.clear();
    // This only changes what the backend will answer; the model learns of it through onChange().
    rig.backend->defaultUID = "usb";
    ASSERT_TRUE(rig.backend->onChange);
    rig.backend->onChange();
    rig.settle();
    rig.time.advance(rig.backend->buildSeconds);
    rig.settle();
    // No unwatch or watch in between: the watch outlives a restart of the route.
    EXPECT_EQ(rig.backend->calls, (std::vector<std::string>{"close", "open usb"}));
    EXPECT_EQ(rig.eq->route(), EQRouteState::probing("usb"));
    EXPECT_EQ(rig.eq->deviceName(), "USB DAC");
}

TEST(Equalizer, NothingHeardWhileSomethingPlaysStepsAsideAfterFourSeconds) {
    Rig rig;
    rig.startAndOpen();
    rig.backend->playing->store(true);
    // Checks at 0.5, 1, … ; the guard starts counting at the first and gives up 4 s later.
    rig.time.advance(0.5);
    rig.finishOperations();
    // These seven checks fall at 1.0 to 4.0 s, at most 3.5 s after the first at 0.5 s, so the
    // route must still be probing. The next one, at 4.5 s, completes the four seconds.
    for (int i = 0; i < 7; ++i) {
        rig.time.advance(0.5);
        rig.finishOperations();
        ASSERT_EQ(rig.eq->route().kind, K::probing) << "check " << i;
    }
    rig.time.advance(0.5);
    rig.finishOperations();
    EXPECT_EQ(rig.eq->route(), EQRouteState::steppedAside(EQStepAsideReason::cannotHear, "speakers"));
    EXPECT_FALSE(rig.backend->routeAlive);
    // Hearing nothing is not held against the device, in contrast to a route that fails to build
    // or go live.
    EXPECT_FALSE(rig.eq->failedUID().has_value());
    EXPECT_TRUE(rig.eq->canTryAgain());
    EXPECT_FALSE(rig.eq->isWatchLoopRunning());
    EXPECT_TRUE(rig.hooks.empty());
    EXPECT_EQ(rig.eq->statusText(), message(EQStepAsideReason::cannotHear));

    rig.eq->tryAgain();
    rig.settle();
    EXPECT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
}

TEST(Equalizer, FailuresToBuildOrGoLiveRecordTheDeviceUntilTriedAgain) {
    struct Case {
        const char* name;
        bool failOpen;
        bool failLive;
        std::string error;
    };
    const Case cases[] = {
        {"build fails", true, false, ProcessTapError::failed("building the route", -3).description()},
        {"going live fails", false, true, ProcessTapError::failed("going live", -4).description()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.backend->failOpen = c.failOpen;
        rig.backend->failLive = c.failLive;
        rig.backend->heard = 1;
        rig.startAndOpen();
        // A failed build has already stepped aside by now. Going live is first attempted by the
        // check at 0.5 s, so that case needs the extra time.
        if (c.failLive) {
            rig.backend->heard = 3;
            rig.time.advance(0.5);
            rig.settle();
        }
        EXPECT_EQ(rig.eq->route(), EQRouteState::steppedAside(EQStepAsideReason::routeFailed, "speakers"));
        EXPECT_EQ(rig.eq->failedUID(), "speakers");
        EXPECT_EQ(rig.eq->lastError(), c.error);
        EXPECT_FALSE(rig.backend->routeAlive);
        EXPECT_TRUE(rig.hooks.empty());
        EXPECT_TRUE(rig.eq->canTryAgain());
        // The planner keeps away from that device, even when the devices change.
        rig.backend->onChange();
        rig.settle();
        EXPECT_EQ(rig.eq->route().kind, K::steppedAside);

        // The cause goes first, or the new attempt would fail the same way.
        rig.backend->failOpen = false;
        rig.backend->failLive = false;
        rig.eq->tryAgain();
        // Checked before settle(): tryAgain() itself clears the error, not the route that follows.
        EXPECT_EQ(rig.eq->lastError(), std::nullopt);
        rig.settle();
        rig.time.advance(rig.backend->buildSeconds);
        rig.settle();
        EXPECT_EQ(rig.eq->route(), EQRouteState::probing("speakers"));
        EXPECT_TRUE(rig.backend->routeAlive);
    }
}

// The check that would give up on hearing finds, after its probe, that the route was torn down
// meanwhile (a termination signal): it ends without a verdict, so the route stays off.
TEST(Equalizer, ARouteChangedDuringThePlayingProbeEndsTheCheckWithoutAVerdict) {
    Rig rig;
    rig.startAndOpen();
    rig.backend->playing->store(true);
    // Eight checks, from 0.5 to 4.0 s; the one after them would give the verdict.
    for (int i = 0; i < 8; ++i) {
        rig.time.advance(0.5);
        rig.finishOperations();
    }
    ASSERT_EQ(rig.eq->route().kind, K::probing) << "3.5 s of playing without hearing";
    // The gate holds the next probe midway. The local copy lets the test release it later.
    rig.backend->gate = std::make_shared<Gate>();
    auto gate = rig.backend->gate;
    rig.time.advance(0.5);
    // The main loop is kept running until the probe has reached the gate; only then is the check
    // known to be in its middle.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return gate->entered.load(); }, 10));
    ASSERT_EQ(rig.hooks.size(), 1u);
    // Copied out of the map, because the hook removes its own entry when it runs and a call
    // through the iterator would destroy the function being executed.
    auto hook = rig.hooks.begin()->second;
    hook(1);
    // Released after the teardown, so the probe's answer meets a route that is already off.
    gate->release();
    rig.finishOperations();
    EXPECT_EQ(rig.eq->route(), EQRouteState::off());
    EXPECT_FALSE(rig.backend->routeAlive);
}

TEST(Equalizer, StopDuringAProbeOrABuildLeavesNoRoute) {
    // During the playing probe.
    {
        Rig rig;
        rig.startAndOpen();
        rig.backend->gate = std::make_shared<Gate>();
        auto gate = rig.backend->gate;
        rig.time.advance(0.5);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return gate->entered.load(); }, 10));
        // stop() has to take effect while the probe is still held, so the route is checked before
        // the gate opens.
        rig.eq->stop();
        EXPECT_EQ(rig.eq->route(), EQRouteState::off());
        EXPECT_FALSE(rig.backend->routeAlive);
        gate->release();
        rig.finishOperations();
        // The probe's late answer must bring back neither the route nor the watch.
        EXPECT_EQ(rig.eq->route(), EQRouteState::off());
        EXPECT_FALSE(rig.backend->routeAlive);
        EXPECT_FALSE(rig.eq->isWatching());
        EXPECT_TRUE(rig.hooks.empty());
        const auto calls = rig.backend->calls;
        // Long enough for several checks, whether they come every 0.5 s or every 2 s.
        rig.time.advance(5);
        EXPECT_EQ(rig.backend->calls, calls) << "nothing after the stop";
    }
    // During a build that succeeds, and one that fails.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "build fails" : "build succeeds");
        Rig rig;
        rig.backend->failOpen = fails;
        // start() and not startAndOpen(): the clock stands still, so the build is under way when
        // the stop comes.
        rig.eq->start();
        rig.settle();
        ASSERT_EQ(rig.backend->calls.back(), "open speakers");
        rig.eq->stop();
        EXPECT_EQ(rig.eq->route(), EQRouteState::off());
        // The stop does not end the build, which runs out its time and reports to a model that is
        // already off.
        rig.time.advance(rig.backend->buildSeconds);
        rig.settle();
        EXPECT_FALSE(rig.backend->routeAlive);
        EXPECT_FALSE(rig.eq->isWatchLoopRunning());
        EXPECT_TRUE(rig.hooks.empty());
        // A failure that comes in after the stop is still recorded, moving the route from off to
        // stepped aside and noting the device.
        if (fails) {
            EXPECT_EQ(rig.eq->route(), EQRouteState::steppedAside(EQStepAsideReason::routeFailed, "speakers"));
            EXPECT_EQ(rig.eq->failedUID(), "speakers");
            EXPECT_TRUE(rig.eq->lastError().has_value());
        } else {
            EXPECT_EQ(rig.eq->route(), EQRouteState::off());
            // A route that was finished after the stop is closed again at once.
            EXPECT_EQ(rig.backend->calls.back(), "closeNow");
        }
    }
}

TEST(Equalizer, ATerminationSignalTearsTheRouteDownAtOnce) {
    Rig rig;
    rig.startAndOpen();
    rig.backend->heard = 2;
    rig.time.advance(0.5);
    rig.settle();
    ASSERT_EQ(rig.eq->route().kind, K::live);
    ASSERT_EQ(rig.hooks.size(), 1u);
    auto hook = rig.hooks.begin()->second;
    // No settle() follows: the teardown has to be complete when the hook returns, as the process
    // may end right after it.
    hook(15);
    EXPECT_FALSE(rig.backend->routeAlive);
    EXPECT_EQ(rig.eq->route(), EQRouteState::off());
    EXPECT_TRUE(rig.hooks.empty()) << "the hook goes with the route";
    EXPECT_FALSE(rig.eq->isWatching());
    EXPECT_EQ(rig.eq->deviceName(), "Speakers");
}

}  // namespace tolvin::equalizer_test
