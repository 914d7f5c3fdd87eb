// The timer service on the virtual clock, with stand-ins for its sounds and the players' volume.
#include <gtest/gtest.h>

#include "app/Tools/TimerService.h"
#include "platform/runtime/VirtualTime.h"

namespace tolvin::timer_service_test {

using platform::Date;

// Keeps the calls by name in the order they came, so tests can compare the whole sequence and
// catch an extra tick or a second start.
class RecordingSounds final : public ToolSoundOutput {
public:
    void playTick() override { calls.push_back("tick"); }
    void startAlarm() override {
        calls.push_back("start");
        ringing = true;
    }
    void stopAlarm() override {
        calls.push_back("stop");
        ringing = false;
    }
    std::vector<std::string> calls;
    bool ringing = false;
};

// Levels arrive when the test says so.
class ManualVolume final : public PlayerVolumeControl {
public:
    // Only stores the callback. Nothing is reported until the test calls answer(), which leaves
    // room for a dismiss or a quit between the question and its reply.
    void levels(std::vector<PlayerApp> players, std::function<void(PlayerLevels)> done) override {
        asked.push_back(players);
        pending.push_back(std::move(done));
    }
    // Completes at once, unlike levels(). The callback may be empty, so it is checked before the
    // call.
    void set(PlayerLevels levels, std::function<void()> done) override {
        sets.push_back(levels);
        if (done) done();
    }
    // Kept in a list apart from set(), so a test can tell the immediate restore at quit from the
    // ordinary one.
    void setNow(const PlayerLevels& levels) override { setsNow.push_back(levels); }
    // Replies to the oldest question, and at least one must be pending. The callback is taken out
    // of the list before it runs, so it may ask for levels again without disturbing the entry
    // being handled.
    void answer(PlayerLevels levels) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(levels));
    }
    std::vector<std::vector<PlayerApp>> asked;
    std::vector<std::function<void(PlayerLevels)>> pending;
    std::vector<PlayerLevels> sets, setsNow;
};

// The defaults, sounds and volume belong to the fixture, not to the service. A second service made
// in the same test therefore finds what the first one stored, which is how a relaunch is played
// out.
class TimerServiceTest : public ::testing::Test {
protected:
    // Returns a service that is wired up but not started, so a test can still set playingApps or
    // persistsDucking. onRing captures the fixture, so the service must not outlive it.
    std::shared_ptr<TimerService> make() {
        auto s = TimerService::make(defaults);
        s->sounds = sounds;
        s->volume = volume;
        s->onRing = [this] { ++rings; };
        return s;
    }
    // Puts a state in place as an earlier run would have left it; call it before start(), which
    // reads it.
    void store(const TimerPhase& phase, TimerDuration wheels = TimerDuration(60.0)) {
        defaults->set(TimerService::stateKey, *TimerState(wheels, phase).encoded());
    }
    std::optional<TimerState> stored() const { return TimerState::decode(defaults->data(TimerService::stateKey)); }
    // Returns nothing when the key is absent, so tests can tell a removed record from one that
    // merely holds no levels.
    std::optional<AlarmDucking> storedDucking() const {
        auto bytes = defaults->data(TimerService::duckingKey);
        if (!bytes) return std::nullopt;
        return AlarmDucking::decode(bytes);
    }
    TimerPhase phase(const std::shared_ptr<TimerService>& s) const { return s->machine.get().state.phase; }

    platform::VirtualTime vt;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("timer.test");
    std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
    std::shared_ptr<ManualVolume> volume = std::make_shared<ManualVolume>();
    int rings = 0;
};

TEST_F(TimerServiceTest, FreshInstallIsIdleAtFiveMinutesAndIgnoresEventsBeforeStart) {
    auto s = make();
    s->send(TimerEvent::start());
    EXPECT_TRUE(s->machine.get().isIdle());
    EXPECT_FALSE(defaults->data(TimerService::stateKey));  // reads and writes nothing before start
    s->start();
    EXPECT_EQ(s->machine.get().state, TimerMachine::defaultState());
    // Starting with nothing stored writes the default state back at once.
    EXPECT_EQ(stored(), TimerMachine::defaultState());
    EXPECT_FALSE(s->armedFireDate());
}

TEST_F(TimerServiceTest, Relaunches) {
    const Date now = vt.date();
    struct Row {
        const char* what;
        TimerPhase stored;
        TimerPhase after;
        int rings;
        std::optional<Date> missedAt;
    };
    // A countdown found 100 s late still rings, and its ringing counts from the relaunch, not from
    // its end. At 600 s late it goes idle and keeps its end as the missed time. An alarm that was
    // already ringing at quit does not ring again.
    const Row rows[] = {
        {"before the end", TimerPhase::running(now + 30, 60), TimerPhase::running(now + 30, 60), 0, std::nullopt},
        {"100 s after the end", TimerPhase::running(now - 100, 60), TimerPhase::ringing(now), 1, std::nullopt},
        {"10 min after the end", TimerPhase::running(now - 600, 60), TimerPhase::idle(), 0, now - 600},
        {"paused", TimerPhase::paused(12.5, 60), TimerPhase::paused(12.5, 60), 0, std::nullopt},
        {"ringing at quit", TimerPhase::ringing(now - 10), TimerPhase::idle(), 0, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The fixture lives through all rows, so the counters are cleared for each one.
        rings = 0;
        sounds->calls.clear();
        store(r.stored);
        auto s = make();
        s->start();
        EXPECT_EQ(phase(s), r.after);
        EXPECT_EQ(stored()->phase, r.after);
        EXPECT_EQ(rings, r.rings);
        EXPECT_EQ(sounds->calls, r.rings ? std::vector<std::string>{"start"} : std::vector<std::string>{});
        EXPECT_EQ(s->missedAt.get(), r.missedAt);
        // Stops this service before the next row makes another on the same defaults and sounds.
        // Any call it records here is cleared at the top of the loop.
        s->stop();
    }
}

TEST_F(TimerServiceTest, CountdownRingsAtItsEndAndStopsAfterAMinute) {
    auto s = make();
    s->start();
    s->setWheels(TimerDuration(2.0));
    s->send(TimerEvent::start());
    const Date end = vt.date() + 2;
    ASSERT_TRUE(s->armedFireDate());
    // The deadline is armed on the clock that vt.now() reads, not as a wall date, and lies
    // deadlineSlack past the two seconds.
    EXPECT_NEAR(*s->armedFireDate() - vt.now(), 2 + TimerService::deadlineSlack, 1e-6);
    vt.advance(1.9);
    EXPECT_TRUE(s->machine.get().isRunning());
    // Now 2.1 s in. The ringing phase carries the planned end at 2 s, not the moment the deadline
    // fired.
    vt.advance(0.2);
    EXPECT_EQ(phase(s), TimerPhase::ringing(end));
    EXPECT_EQ(rings, 1);
    // At 61.6 s the alarm has rung for 59.6 s of its minute; one more second takes it to 60.6 s
    // and it stops by itself.
    vt.advance(59.5);
    EXPECT_TRUE(s->machine.get().isRinging());
    vt.advance(1);
    EXPECT_TRUE(s->machine.get().isIdle());
    // The tick comes from setWheels, before the countdown began.
    EXPECT_EQ(sounds->calls, (std::vector<std::string>{"tick", "start", "stop"}));
    EXPECT_FALSE(s->armedFireDate());
}

TEST_F(TimerServiceTest, SleepingThroughTheEnd) {
    struct Row {
        double sleep;  // past the end
        bool rings;
    };
    for (const Row r : {Row{30, true}, Row{90, false}}) {
        SCOPED_TRACE(r.sleep);
        sounds->calls.clear();
        // Without this the second row would load wheels already at 10 s, and setting them to the
        // same value would give no tick.
        defaults->removeObject(TimerService::stateKey);
        auto s = make();
        s->start();
        s->setWheels(TimerDuration(10.0));
        s->send(TimerEvent::start());
        const Date end = vt.date() + 10;
        // The system sleeps through the whole countdown and r.sleep seconds more. Waking 30 s late
        // falls inside the minute of ringing; 90 s late falls outside it.
        vt.sleepSystem(10 + r.sleep);
        if (r.rings) {
            // Counted from the end: 30 s of ringing are left.
            EXPECT_EQ(phase(s), TimerPhase::ringing(end));
            vt.advance(29.9);
            EXPECT_TRUE(s->machine.get().isRinging());
            vt.advance(0.2);
            EXPECT_EQ(sounds->calls, (std::vector<std::string>{"tick", "start", "stop"}));
        } else {
            // The alarm is never started here: the end is only noted as missed, and the tick from
            // the wheels remains the single sound.
            EXPECT_EQ(s->missedAt.get(), end);
            EXPECT_EQ(sounds->calls, std::vector<std::string>{"tick"});
        }
        EXPECT_TRUE(s->machine.get().isIdle());
        s->stop();
    }
}

TEST_F(TimerServiceTest, WheelsTickOncePerNewValueAndTheMissedNoteWaitsForTheUser) {
    // Ten minutes past its end, so the start goes idle with a missed note, and the wheels keep the
    // 60 s that store() fills in.
    store(TimerPhase::running(vt.date() - 600, 60));
    auto s = make();
    s->start();
    ASSERT_TRUE(s->missedAt.get());
    // Removed so that any write by the next call would be visible.
    defaults->removeObject(TimerService::stateKey);
    s->setWheels(TimerDuration(60.0));  // the wheels it already has
    EXPECT_TRUE(sounds->calls.empty());
    EXPECT_FALSE(defaults->data(TimerService::stateKey));  // nothing written
    EXPECT_TRUE(s->missedAt.get());
    // A new value does three things: it ticks, stores the state and clears the missed note.
    s->setWheels(TimerDuration(120.0));
    EXPECT_EQ(sounds->calls, std::vector<std::string>{"tick"});
    EXPECT_EQ(stored()->wheels, TimerDuration(120.0));
    EXPECT_FALSE(s->missedAt.get());
    // Not while running.
    s->send(TimerEvent::start());
    s->setWheels(TimerDuration(5.0));
    // The turn is dropped entirely: the wheels keep their value and no second tick sounds.
    EXPECT_EQ(s->machine.get().state.wheels, TimerDuration(120.0));
    EXPECT_EQ(sounds->calls, std::vector<std::string>{"tick"});
}

TEST_F(TimerServiceTest, RingLowersThePlayingPlayerAndDismissGivesItBack) {
    auto s = make();
    s->playingApps = [] { return std::vector<PlayerApp>{PlayerApp::spotify}; };
    s->start();
    s->setWheels(TimerDuration(1.0));
    s->send(TimerEvent::start());
    vt.advance(1.1);
    ASSERT_TRUE(s->machine.get().isRinging());
    // The ring asks only about players reported as playing.
    ASSERT_EQ(volume->asked, (std::vector<std::vector<PlayerApp>>{{PlayerApp::spotify}}));
    EXPECT_FALSE(s->musicLowered.get());  // not before the level is known
    // The player at 0 is left out of the lowering. The other goes to a quarter, 80 to 20.
    volume->answer({{"com.spotify.client", 80}, {"com.apple.Music", 0}});
    EXPECT_TRUE(s->musicLowered.get());
    EXPECT_EQ(volume->sets, (std::vector<PlayerLevels>{{{"com.spotify.client", 20}}}));
    // The record holds the level from before the lowering, 80 and not 20, because that is what has
    // to be given back.
    EXPECT_EQ(storedDucking(), AlarmDucking(PlayerLevels{{"com.spotify.client", 80}}));
    s->send(TimerEvent::dismiss());
    EXPECT_FALSE(s->musicLowered.get());
    EXPECT_EQ(volume->sets.back(), (PlayerLevels{{"com.spotify.client", 80}}));
    EXPECT_FALSE(storedDucking());
}

TEST_F(TimerServiceTest, LevelsArrivingLateOrAtZeroLowerNothing) {
    // In the first three rows the ringing ends before the levels arrive, so the late answer must
    // change nothing. In the last the alarm still rings, but a player at 0 has nothing to lower.
    struct Row {
        const char* what;
        std::function<void(TimerService&)> between;  // what happens before the levels arrive
        PlayerLevels levels;
    };
    const Row rows[] = {
        {"stopped before the levels", [](TimerService& s) { s.send(TimerEvent::dismiss()); }, {{"com.spotify.client", 80}}},
        {"more time added", [](TimerService& s) { s.send(TimerEvent::add(60)); }, {{"com.spotify.client", 80}}},
        {"quit", [](TimerService& s) { s.stop(); }, {{"com.spotify.client", 80}}},
        {"a player at 0", [](TimerService&) {}, {{"com.spotify.client", 0}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        volume->sets.clear();
        // Earlier rows leave a ringing, running or idle state behind; removing it lets each one
        // begin from the default.
        defaults->removeObject(TimerService::stateKey);
        auto s = make();
        s->playingApps = [] { return std::vector<PlayerApp>{PlayerApp::spotify}; };
        s->start();
        s->setWheels(TimerDuration(1.0));
        s->send(TimerEvent::start());
        vt.advance(1.1);
        // Exactly one question may be open, since answer() replies to the oldest. It also empties
        // the list for the next row.
        ASSERT_EQ(volume->pending.size(), 1u);
        r.between(*s);
        volume->answer(r.levels);
        EXPECT_TRUE(volume->sets.empty());
        EXPECT_FALSE(s->musicLowered.get());
        EXPECT_FALSE(storedDucking());
        // The quit row has already stopped its service, so this also calls stop() a second time.
        s->stop();
    }
}

TEST_F(TimerServiceTest, QuitWhileDuckedGivesTheLevelsBackAtOnceAndKeepsTheState) {
    auto s = make();
    s->playingApps = [] { return std::vector<PlayerApp>{PlayerApp::music}; };
    s->start();
    s->setWheels(TimerDuration(1.0));
    s->send(TimerEvent::start());
    vt.advance(1.1);
    volume->answer({{"com.apple.Music", 60}});
    const auto before = stored();
    s->stop();
    EXPECT_EQ(sounds->calls.back(), "stop");
    // The old level goes back through setNow, not set, because at quit nothing may be left to
    // finish later.
    EXPECT_EQ(volume->setsNow, (std::vector<PlayerLevels>{{{"com.apple.Music", 60}}}));
    EXPECT_FALSE(storedDucking());
    EXPECT_EQ(stored(), before);  // still ringing as stored: the next launch comes back idle
    EXPECT_FALSE(s->armedFireDate());
}

TEST_F(TimerServiceTest, ACrashWhileDuckedIsMendedFirstAtTheNextStart) {
    // The record and the ringing state together are what a run that ended without stop() leaves
    // behind.
    defaults->set(TimerService::duckingKey, *AlarmDucking(PlayerLevels{{"com.spotify.client", 80}}).encoded());
    store(TimerPhase::ringing(vt.date() - 5));
    auto s = make();
    s->start();
    // The saved level is given back as it stands, without asking the player first, and the old
    // alarm makes no sound.
    EXPECT_EQ(volume->sets, (std::vector<PlayerLevels>{{{"com.spotify.client", 80}}}));
    EXPECT_FALSE(storedDucking());
    EXPECT_TRUE(s->machine.get().isIdle());
    EXPECT_TRUE(sounds->calls.empty());
}

TEST_F(TimerServiceTest, WithoutPersistedDuckingTheRecordIsLeftAlone) {
    auto s = make();
    // Set before the ring. The player is still lowered, but no record of its old level is written
    // to the defaults.
    s->persistsDucking = false;
    s->playingApps = [] { return std::vector<PlayerApp>{PlayerApp::spotify}; };
    s->start();
    s->setWheels(TimerDuration(1.0));
    s->send(TimerEvent::start());
    vt.advance(1.1);
    volume->answer({{"com.spotify.client", 50}});
    EXPECT_TRUE(s->musicLowered.get());
    EXPECT_FALSE(storedDucking());
}

}  // namespace tolvin::timer_service_test
