// The lock stage's controller on the virtual clock: a fake now-playing service, the monitor over
// dbusmock's logind, a registry with the lock screen on, the space from the stand-in library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include "app/LockStage/LockWindowController.h"
#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageWindow.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/SystemServiceMock.h"
#include "support/doubles/FakePowerAssertions.h"
#include "support/doubles/FakePowerSources.h"

namespace lockwindowcontroller_test {

using namespace tolvin;
using Mode = LockWindowController::Mode;
using platform::HeadlessWindowServer;

namespace {

// The object path the mock gives the session "c1" that SetUp adds. The GetSessionByPID stub
// returns this same path, so the session the code under test opens is the one lock() changes.
constexpr const char* ours = "/org/freedesktop/login1/session/c1";
constexpr const char* manager = "/org/freedesktop/login1";

// Spins the main run loop until the condition holds or the seconds run out, and returns whether it
// held. It is needed for whatever arrives over D-Bus, which vt.advance() does not deliver; timers
// on the virtual clock stand still meanwhile.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

// The player as the controller sees it. Tests write the observables to simulate playback and read
// back followChanges and sent to see what the controller asked for.
class FakeNowPlaying final : public LockWindowController::NowPlaying {
public:
    platform::Observable<std::optional<PlaybackSnapshot>> reading;
    platform::Observable<platform::ImageRef> image;
    platform::Observable<std::optional<std::string>> track;
    platform::Observable<bool> pending{false};
    bool followed = false;
    std::vector<bool> followChanges;
    std::vector<PlayerCommand::Kind> sent;

    std::optional<PlaybackSnapshot> current() const override { return reading.get(); }
    LockWindowController::ArtworkInput artwork() const override { return {image.get(), track.get(), pending.get()}; }
    bool isFollowedOnLock() const override { return followed; }
    void setFollowedOnLock(bool f) override {
        // Only real changes are recorded: two calls with true in a row add one entry. A test can
        // therefore compare the whole list with the expected switches, without caring how often
        // the controller repeats itself.
        if (f != followed) followChanges.push_back(f);
        followed = f;
    }
    void send(const PlayerCommand& command) override { sent.push_back(command.kind); }
};

// Records the sounds in order instead of playing them. It does not look at the sounds setting, so
// an empty list with sounds off shows that the decision was made before these calls.
class CountingSounds final : public LockSounds {
public:
    CountingSounds() : LockSounds(std::nullopt, {}) {}
    std::vector<std::string> played;
    void playLock() override { played.push_back("lock"); }
    void playUnlock() override { played.push_back("unlock"); }
};

// Builds a snapshot of a 200 s track without artwork. The title derives from the id, so two ids
// give two distinct songs. The capture time is left to play(), which knows the virtual clock.
PlaybackSnapshot song(const std::string& id, bool playing) {
    PlaybackSnapshot s;
    s.state = playing ? PlaybackState::playing : PlaybackState::paused;
    s.track = Track{.id = id, .title = "Song " + id, .artist = "Artist", .album = "Album", .duration = 200, .artworkURL = std::nullopt};
    return s;
}

// The stand-in space library's switches.
template <class F>
F spaceSwitch(const char* name) {
    // The handle is never closed, so the library stays loaded. Loading the same path again yields
    // the same instance, which is why a switch set here is seen by the space under test, and its
    // counters can be read back.
    void* handle = dlopen(SPACE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

// Owns everything the controller is built from and outlives any one controller. Tests call make()
// first, then drive it through play(), lock(), preview() and vt. Settings that matter at
// construction are changed before make().
class LockController : public testsupport::SystemServiceMock {
public:  // the table rows of the preview test act on the fixture
    // Declared first and so destroyed last among these members, after the scheduler, monitor and
    // controller that were given its clock.
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<platform::FakePowerAssertions> assertions = std::make_shared<platform::FakePowerAssertions>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.lockcontroller");
    std::unique_ptr<LockSettings> settings;
    std::shared_ptr<FrameScheduler> scheduler;
    // The full catalog over an in-memory store, with a predicate that answers true for each key,
    // so no flag choice carries over from one test to the next.
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), [](const std::string&) { return true; });
    std::shared_ptr<FakeNowPlaying> player = std::make_shared<FakeNowPlaying>();
    std::shared_ptr<CountingSounds> sounds = std::make_shared<CountingSounds>();
    std::shared_ptr<platform::LoginSession> session;
    std::shared_ptr<LockMonitor> monitor;
    std::shared_ptr<LockWindowController> controller;
    std::vector<LockWindowController::WindowRequest> requests;
    std::vector<std::string> notices;  // in the order posted, with the stage's mode at the time
    std::vector<platform::ObserverToken> observers;
    // The environment's lambdas read these fields at each call and do not copy them in make(), so
    // a test can change them while a controller is running.
    bool reduceMotion = false;
    bool keepScreenOn = false;
    std::optional<StageWallpaper::Loaded> cachedPicture;
    // The completion callback of the latest wallpaper load. It stays unanswered until a test calls
    // it, which is how a slow picture is simulated; a newer load replaces it.
    std::function<void(const std::optional<StageWallpaper::Loaded>&)> pictureLoaded;

    void SetUp() override {
        startService("logind", "org.freedesktop.login1");
        // A skip or fatal failure inside startService() leaves only that function. Without this
        // check SetUp would go on to use a mock that never started.
        if (IsSkipped() || HasFatalFailure()) return;
        // Arguments are written as GVariant text, hence the inner quotes on strings and the
        // explicit uint32. The path derived from the id "c1" must agree with the constant above.
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession",
                             {quoted("c1"), "'seat0'", "uint32 1000", "'user'", "true"}),
                  0);
        // dbusmock runs the last argument as Python and returns what it assigns to ret. Any
        // process id thus maps to the test session, although the test process belongs to no
        // session the mock knows.
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              quoted(std::string("ret = '") + ours + "'")}),
                  0);
        session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        power->snapshot = platform::FakePowerSources::mains();
        settings = std::make_unique<LockSettings>(defaults);
        // The default for the fixture. Tests concerned with waiting for a picture or with a still
        // background choose another one before they call make().
        settings->setBackground(LockBackground::aura);
        FrameScheduler::Environment fs;
        fs.server = server;
        fs.power = power;
        fs.defaults = defaults;
        fs.clock = vt.sharedClock();
        fs.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        fs.ourPID = 4242;
        scheduler = FrameScheduler::make(fs);
        addScreen(1);
        auto& centre = platform::NotificationCenter::defaultCenter();
        // Both notices go into one list so that tests can check their relative order. The mode is
        // read inside the callback, so each entry shows what the stage was when the notice went
        // out, such as "present+lock" or "state+none".
        for (const char* name : {LockWindowController::lockStateDidChange, LockWindowController::stageDidPresent})
            observers.push_back(centre.addObserver(name, nullptr, [this, name](const platform::Notification&) {
                // The controller may be null here: observers are registered before make() creates
                // one and are dropped only after TearDown has reset it.
                const auto mode = controller ? controller->stageMode() : std::nullopt;
                notices.push_back(std::string(name == LockWindowController::stageDidPresent ? "present" : "state") +
                                  (mode ? (*mode == Mode::lock ? "+lock" : "+preview") : "+none"));
            }));
    }
    void TearDown() override {
        if (controller) controller->stop();
        // Goes before the observers are cleared, so anything posted while the controller is torn
        // down still finds a live fixture and the null check above.
        controller.reset();
        observers.clear();
    }

    void addScreen(std::uint32_t number) {
        // Screens stand side by side, each 1280 by 800: number 1 starts at x = 0, number 2 at x =
        // 1280. Numbers therefore start at 1.
        server->addScreen(HeadlessWindowServer::makeScreen({double(number - 1) * 1280, 0, 1280, 800}, number,
                                                           "Screen " + std::to_string(number), 60, std::nullopt));
        vt.runPending();
    }

    // Builds a fresh monitor, space, keeper and controller over the fixture's lasting server,
    // scheduler, player and settings. Call stop() on a running controller before calling this
    // again, as the tests do, since the new one shares those objects with it.
    void make(const std::string& spaceLibrary = SPACE_LIBRARY) {
        if (auto reset = spaceSwitch<void (*)()>("fake_reset")) reset();
        monitor = LockMonitor::make(session, vt.sharedClock());
        LockWindowController::Environment env;
        env.server = server;
        env.scheduler = scheduler;
        env.clock = vt.sharedClock();
        env.settings = settings.get();
        env.monitor = monitor;
        env.space = std::make_shared<LockSpace>(defaults, spaceLibrary);
        env.keeper = ScreenKeeper::make(ScreenKeeper::lockScreenReason, assertions, power, vt.sharedClock());
        env.sounds = sounds;
        // Replaces the stage's own windows with bare ones and keeps each request, so tests can
        // count builds and read the role and mode asked for. The last argument to the window is
        // false for a lock and true for a preview.
        env.makeWindow = [this](const std::shared_ptr<LockStageModel>&, const LockWindowController::WindowRequest& r) {
            requests.push_back(r);
            return LockStageWindow::make(*server, r.screen.frame, r.mode != Mode::lock);
        };
        env.reduceMotion = [this] { return reduceMotion; };
        env.keepScreenOn = [this] { return keepScreenOn; };
        env.cachedWallpaper = [this](const platform::Screen&) { return cachedPicture; };
        env.loadWallpaper = [this](const platform::Screen&,
                                   std::function<void(const std::optional<StageWallpaper::Loaded>&)> done) {
            pictureLoaded = std::move(done);
        };
        env.modelMediaTime = [this] { return vt.clock().mediaTime(); };
        env.prewarmRenderer = [] {};
        controller = LockWindowController::make(features, player, env);
        controller->start();
        // The session learns the service's owner over the bus, so this needs the real run loop.
        // Waiting here keeps a later lock() from racing the connection.
        ASSERT_TRUE(waitFor([&] { return !session->owner().empty(); }));
        vt.runPending();
    }

    // logind changes the hint; the controller has evaluated once the monitor agrees.
    void lock(bool locked) {
        ASSERT_EQ(mock->call(ours, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
        // Waits for the signal to travel from the mock to the monitor, then runs what the
        // controller has queued on the virtual clock. Both are needed before the stage can be
        // checked.
        ASSERT_TRUE(waitFor([&] { return monitor->isLocked() == locked; }));
        vt.runPending();
    }
    void play(const std::string& id, bool playing) {
        auto reading = song(id, playing);
        // Stamped with the virtual date, so the position worked out from the snapshot agrees with
        // the clock the controller runs on.
        reading.capturedAt = vt.date();
        player->reading = reading;
        vt.runPending();
    }
    std::size_t count(const std::string& notice) const { return std::count(notices.begin(), notices.end(), notice); }
};

}  // namespace

// Lock while paused, play, pause past the grace, play again, unlock: what is on screen, what is
// heard and what is announced at each step.
TEST_F(LockController, TheShowRuleAcrossALock) {
    make();
    play("a", false);
    lock(true);
    EXPECT_FALSE(controller->stageMode()) << "a lock while paused shows nothing";
    EXPECT_EQ(notices, (std::vector<std::string>{"state+none"}));
    EXPECT_TRUE(sounds->played.empty());

    play("a", true);
    ASSERT_EQ(controller->stageMode(), Mode::lock);
    EXPECT_EQ(sounds->played, (std::vector<std::string>{"lock"}));
    EXPECT_EQ(count("present+lock"), 1u);
    EXPECT_EQ(controller->stageWindows().size(), 1u);
    EXPECT_EQ(spaceSwitch<int (*)(const char*)>("fake_count")("add"), 1) << "moved into the space";
    EXPECT_TRUE(player->followed);
    EXPECT_TRUE(controller->shownThisLock());
    EXPECT_TRUE(controller->keeper()->isHolding());

    play("a", false);
    EXPECT_EQ(controller->stageMode(), Mode::lock) << "the stage stays through a pause";
    EXPECT_TRUE(controller->hasGraceCheck());
    // The two steps straddle the limit: 119.9 s after the pause the stage is still up, and at
    // 120.1 s it is gone.
    vt.advance(119.9);
    EXPECT_EQ(controller->stageMode(), Mode::lock);
    vt.advance(0.2);
    EXPECT_FALSE(controller->stageMode()) << "gone 120 s into the pause";
    EXPECT_EQ(sounds->played.size(), 1u) << "silently: still locked";
    EXPECT_FALSE(player->followed);
    EXPECT_FALSE(controller->keeper()->isHolding());

    play("a", true);
    ASSERT_EQ(controller->stageMode(), Mode::lock) << "back when playback resumes";
    play("a", false);
    // Thirty seconds into the second pause. Had the first pause's 120 s counted on, the stage
    // would already be down.
    vt.advance(30);
    EXPECT_EQ(controller->stageMode(), Mode::lock) << "a later pause counts afresh";

    // Cleared so the next comparison covers the unlock alone. The single "state+none" shows that
    // the stage was already down when the notice was posted.
    notices.clear();
    lock(false);
    EXPECT_FALSE(controller->stageMode());
    EXPECT_EQ(sounds->played, (std::vector<std::string>{"lock", "lock", "unlock"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"state+none"})) << "posted after the evaluation";
    EXPECT_FALSE(controller->shownThisLock());
    // One pair for each time the stage was up: on at the first show, off after the grace, on at
    // the resume, off at the unlock.
    EXPECT_EQ(player->followChanges, (std::vector<bool>{true, false, true, false}));
}

TEST_F(LockController, SoundsFollowTheSetting) {
    settings->setSounds(false);
    make();
    play("a", true);
    lock(true);
    ASSERT_EQ(controller->stageMode(), Mode::lock);
    lock(false);
    EXPECT_TRUE(sounds->played.empty());
    EXPECT_EQ(count("present+lock"), 1u) << "the notice does not depend on the sounds";
}

TEST_F(LockController, ASongChangeFollowsWithoutRebuilding) {
    make();
    play("a", true);
    lock(true);
    // Handles taken before the song change. Comparing them afterwards shows the same model and
    // windows are still in use, not equal ones built anew.
    auto windows = controller->stageWindows();
    auto model = controller->stageModel();
    ASSERT_TRUE(model);
    play("b", true);
    EXPECT_EQ(controller->stageModel(), model);
    EXPECT_EQ(controller->stageWindows(), windows);
    ASSERT_TRUE(model->snapshot.get());
    EXPECT_EQ(model->snapshot.get()->track->id, "b");
    EXPECT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(requests.size(), 1u);
}

// A display plugged in while locked: down silently and up again on both screens, with the lock
// sound and the presentation notice, then the state notice; the lock's memory is kept.
TEST_F(LockController, ADisplayPluggedInRebuildsOnEveryScreen) {
    make();
    play("a", true);
    lock(true);
    auto first = controller->stageWindows();
    // Leaves the list empty so that the wait below ends only on a notice caused by the new screen.
    notices.clear();
    addScreen(2);
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
    ASSERT_EQ(controller->stageMode(), Mode::lock);
    auto rebuilt = controller->stageWindows();
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_TRUE(first[0]->isClosed());
    // The rebuild adds two requests after the original one, primary first and secondary last, so
    // they are read from the end of the list.
    EXPECT_EQ(requests.back().role, LockLayout::Role::secondary);
    EXPECT_EQ(requests[requests.size() - 2].role, LockLayout::Role::primary);
    EXPECT_EQ(sounds->played, (std::vector<std::string>{"lock", "lock"}));
    EXPECT_EQ(notices, (std::vector<std::string>{"present+lock", "state+lock"}));
    EXPECT_TRUE(controller->shownThisLock());
}

// Runs each row against the same fixture: act() sets the scene, the common checks compare the
// stage and its pending end, and the tail restores an unlocked, paused, single-screen state for
// the next row.
TEST_F(LockController, Previews) {
    struct Case {
        const char* name;
        std::function<void(LockController&)> act;
        std::optional<Mode> after;      // the stage when the case is done
        double endsIn;                  // the pending end, seconds from now (0: none)
    };
    const Case cases[] = {
        {"0.2 s lasts one second",
         [](LockController& t) {
             t.controller->preview(0.2);
             t.vt.advance(0.99);
             // 0.99 s is well past the requested 0.2 s, and the next step reaches 1.01 s. The row
             // thus shows that short requests are raised to one second.
             EXPECT_EQ(t.controller->stageMode(), Mode::preview);
             t.vt.advance(0.02);
         },
         std::nullopt, 0},
        {"NaN lasts one second",
         [](LockController& t) {
             t.controller->preview(std::nan(""));
             t.vt.advance(1.01);
         },
         std::nullopt, 0},
        {"a new preview replaces the old and restarts its time",
         [](LockController& t) {
             t.controller->preview(10);
             auto old = t.controller->stageWindows();
             t.vt.advance(8);
             t.controller->preview(10);
             EXPECT_TRUE(old[0]->isClosed());
             // Sixteen seconds after the first preview and eight after the second. The first one's
             // end, at 10 s, must have been dropped, leaving 10 - 8 = 2 s.
             t.vt.advance(8);
         },
         Mode::preview, 2},
        {"no preview over a lock stage",
         [](LockController& t) {
             t.play("a", true);
             t.lock(true);
             t.controller->preview(10);
         },
         Mode::lock, 0},
        {"a lock during a preview takes the preview down first",
         [](LockController& t) {
             t.controller->preview(10);
             t.play("a", true);
             t.lock(true);
         },
         Mode::lock, 0},
        {"a lock while nothing plays leaves no preview either",
         [](LockController& t) {
             t.controller->preview(10);
             t.lock(true);
         },
         std::nullopt, 0},
        {"a rebuilt preview keeps its end",
         [](LockController& t) {
             t.controller->preview(10);
             t.vt.advance(6);
             t.addScreen(2);
             // The rebuild runs through the main loop, so the row waits until both windows exist.
             // With 6 of 10 s spent, 4 s must remain; a restarted timer would show 10.
             ASSERT_TRUE(waitFor([&] { return t.controller->stageWindows().size() == 2; }));
             t.vt.runPending();
         },
         Mode::preview, 4},
    };
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(*this);
        EXPECT_EQ(controller->stageMode(), c.after);
        if (c.endsIn > 0) {
            ASSERT_TRUE(controller->previewEndsAt());
            EXPECT_NEAR(*controller->previewEndsAt() - vt.clock().uptime(), c.endsIn, 1e-6);
            // Steps just past the pending end to show that it really takes the preview down, not
            // merely that a time is stored.
            vt.advance(c.endsIn + 0.01);
            EXPECT_FALSE(controller->stageMode());
        } else {
            EXPECT_FALSE(controller->hasPreviewEnd());
        }
        // Checked before the unlock below, because unlocking with a lock stage up does play
        // "unlock" and would spoil the rows that end locked.
        EXPECT_TRUE(std::none_of(sounds->played.begin(), sounds->played.end(),
                                 [](const std::string& s) { return s == "unlock"; }))
            << "a preview never sounds when it goes";
        // Back to a clean slate for the next row.
        if (monitor->isLocked()) lock(false);
        // The player outlives the row. Left playing, it would bring up a stage in the row that
        // locks while nothing plays.
        play("a", false);
        controller->stop();
        make();
        // Drops the sounds of the finished row, including the unlock made by this cleanup, so each
        // row's check sees only its own.
        sounds->played.clear();
        if (server->screens().size() > 1) {
            server->removeScreen(2);
            vt.runPending();
        }
    }
}

TEST_F(LockController, PreviewsAreFramedByTheirWindowAndNeverSound) {
    make();
    controller->preview(10);
    ASSERT_EQ(controller->stageMode(), Mode::preview);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, Mode::preview);
    auto sub = controller->stageSubscription();
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->tracksWindow);
    // The subscription holds its window weakly, so it is locked for the comparison with the
    // stage's only window.
    EXPECT_EQ(sub->window.lock(), controller->stageWindows()[0]);
    EXPECT_EQ(spaceSwitch<int (*)(const char*)>("fake_count")("add"), 0) << "previews stay in the desktop's space";
    EXPECT_TRUE(sounds->played.empty());
    EXPECT_EQ(count("present+preview"), 0u);
}

// No space above the locker (Linux, or the probe forced to fail): a lock never shows a stage,
// and the monitor still announces; a preview still shows.
TEST_F(LockController, WithoutASpaceALockShowsNothingButAPreviewShows) {
    for (bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forceProbeFail" : "no library");
        // Set before make(), so the new LockSpace finds the key from the start. The first round
        // uses the working library with the key on, the second a path that does not exist with the
        // key off.
        defaults->set(LockSpace::forceProbeFailKey, forced);
        make(forced ? SPACE_LIBRARY : "/nonexistent/space.so");
        play("a", true);
        lock(true);
        EXPECT_FALSE(controller->stageMode());
        EXPECT_EQ(count("state+none"), 1u);
        // The sounds are not cleared between rounds, so in the second round this also shows that
        // the first round's preview and unlock were silent.
        EXPECT_TRUE(sounds->played.empty());
        controller->preview(5);
        EXPECT_EQ(controller->stageMode(), Mode::preview);
        lock(false);
        controller->stop();
        defaults->removeObject(LockSpace::forceProbeFailKey);
        notices.clear();
    }
}

TEST_F(LockController, AFailedMoveStillPresents) {
    make();
    spaceSwitch<void (*)(int)>("fake_fail_create")(1);
    play("a", true);
    lock(true);
    ASSERT_EQ(controller->stageMode(), Mode::lock);
    EXPECT_TRUE(controller->stageWindows()[0]->isVisible());
    EXPECT_EQ(count("present+lock"), 1u);
}

TEST_F(LockController, StopTakesTheStageDownWithoutASound) {
    make();
    play("a", true);
    lock(true);
    // Copied before stop(), which empties the controller's stage. The shared handles keep the
    // windows alive so that their closed state can be read.
    auto windows = controller->stageWindows();
    controller->stop();
    EXPECT_FALSE(controller->stageMode());
    EXPECT_TRUE(windows[0]->isClosed());
    EXPECT_EQ(sounds->played, (std::vector<std::string>{"lock"}));
    EXPECT_FALSE(controller->keeper()->isHolding());
    EXPECT_FALSE(player->followed);
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    // Sent directly and not through lock(), whose wait needs the monitor to follow the change,
    // something not to be counted on after stop().
    ASSERT_EQ(mock->call(ours, "org.freedesktop.login1.Session.SetLockedHint", {"false"}), 0);
    // Long enough for the announcement to have arrived, were it heard.
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(sounds->played.size(), 1u) << "a stopped controller hears nothing";
}

// Motion: with reduce motion the stage leaves an aura alone; the record turns 200 degrees a
// second only on the card step while playing, and its angle stays below 360.
TEST_F(LockController, MotionAndTheRecord) {
    reduceMotion = true;
    make();
    controller->preview(30);
    auto sub = controller->stageSubscription();
    ASSERT_TRUE(sub);
    EXPECT_FALSE(controller->wantsMotion());
    EXPECT_FALSE(sub->lastActivity()) << "reduce motion: no poke for the aura";
    controller->stop();

    reduceMotion = false;
    settings->setBackground(LockBackground::sharp);
    settings->setCardStyle(LockCardStyle::vinyl);
    make();
    play("a", true);
    controller->preview(30);
    ASSERT_TRUE(controller->wantsMotion());
    auto model = controller->stageModel();
    ASSERT_EQ(model->step(), LockFlowStep::card);
    // 121 ticks span two seconds, since the first only sets the starting time. At 200 degrees a
    // second that makes 400, which wraps to 40, while the phase counts plain seconds and reaches
    // 2.
    for (int i = 0; i <= 120; ++i) controller->frame(FrameTick{i / 60.0, i / 60.0, 60});
    EXPECT_NEAR(model->spin.get(), 400.0 - 360.0, 1e-6);
    EXPECT_NEAR(model->phase.get(), 2.0, 1e-9);
    // The previous tick was at 2 s, so the gap is 8 s. Capped at 0.1 s it adds 20 degrees, taking
    // the record from 40 to 60.
    controller->frame(FrameTick{10, 10, 60});  // a long gap counts as 0.1 s
    EXPECT_NEAR(model->spin.get(), 60.0, 1e-6);
    // Ten more seconds add 2000 degrees, enough for five wraps, so the range is checked on both
    // sides of the turn many times.
    for (int i = 1; i <= 600; ++i) {
        controller->frame(FrameTick{10 + i / 60.0, 10 + i / 60.0, 60});
        ASSERT_LT(model->spin.get(), 360.0);
        ASSERT_GE(model->spin.get(), 0.0);
    }
    play("a", false);
    EXPECT_FALSE(controller->wantsMotion()) << "a paused record on a still background";
    const double still = model->spin.get();
    // Were the record still turning, this gap would add the capped 20 degrees. The exact
    // comparison shows that the angle is not touched at all.
    controller->frame(FrameTick{30, 30, 60});
    EXPECT_EQ(model->spin.get(), still);
}

// A stage whose picture is not ready shows once the wait is over, and a picture arriving later
// is still taken.
TEST_F(LockController, ASlowWallpaperDelaysTheRevealByAQuarterSecondAtMost) {
    settings->setBackground(LockBackground::blurred);
    make();
    controller->preview(10);
    auto model = controller->stageModel();
    auto window = controller->stageWindows().at(0);
    EXPECT_FALSE(model->revealed);
    EXPECT_EQ(window->alphaValue(), 0);
    ASSERT_TRUE(pictureLoaded);
    // Two steps around the 0.25 s limit: still hidden at 0.24 s, revealed at 0.26 s although no
    // picture has come. The fade starts only then, so full opacity needs fadeInDuration on top.
    vt.advance(0.24);
    EXPECT_FALSE(model->revealed);
    vt.advance(0.02);
    EXPECT_TRUE(model->revealed);
    vt.advance(LockWindowController::fadeInDuration + 0.02);
    EXPECT_EQ(window->alphaValue(), 1);
    StageWallpaper::Loaded picture;
    picture.id = 7;
    pictureLoaded(picture);
    ASSERT_TRUE(model->wallpaper());
    EXPECT_EQ(model->wallpaper()->id, 7u);

    // A cached picture needs no wait.
    controller->stop();
    // Set before the preview, so the cache lookup succeeds at once. No virtual time passes before
    // the checks, which shows there is neither a wait nor a fade.
    cachedPicture = picture;
    make();
    controller->preview(10);
    EXPECT_TRUE(controller->stageModel()->revealed);
    EXPECT_EQ(controller->stageWindows().at(0)->alphaValue(), 1);
}

TEST_F(LockController, KeepAwakeFollowsTheSettingsAndThePause) {
    struct Case {
        const char* name;
        bool keepAwake, keepScreenOn, playing;
        bool holds;
    };
    const Case cases[] = {
        {"kept awake, playing", true, false, true, true},
        {"kept awake, paused within the grace", true, false, false, true},
        {"not kept awake, card step", false, true, true, false},
        {"nothing asks", false, false, true, false},
    };
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setKeepAwake(c.keepAwake);
        keepScreenOn = c.keepScreenOn;
        play("a", true);
        // Locks while playing, because a lock while paused shows no stage. The row's own playing
        // state is applied afterwards, so the paused row tests a pause under a visible stage.
        lock(true);
        ASSERT_EQ(controller->stageMode(), Mode::lock);
        play("a", c.playing);
        EXPECT_EQ(controller->keeper()->isHolding(), c.holds);
        if (c.holds) {
            // Read only in rows that hold, since begin() of an empty collection must not be
            // dereferenced.
            EXPECT_EQ(assertions->held.begin()->second, "Vantor is showing music on the lock screen");
        }
        lock(false);
        EXPECT_FALSE(controller->keeper()->isHolding());
    }
}

TEST_F(LockController, TheStagesCommandsReachThePlayerWhileTheControllerLives) {
    make();
    controller->preview(10);
    auto model = controller->stageModel();
    model->send(PlayerCommand{.kind = PlayerCommand::Kind::nextTrack});
    EXPECT_EQ(player->sent, (std::vector<PlayerCommand::Kind>{PlayerCommand::Kind::nextTrack}));
    // The local handle keeps the model alive beyond its controller. A command sent then must be
    // dropped quietly: the count stays at one, and nothing may reach back into the destroyed
    // controller.
    controller->stop();
    controller.reset();
    model->send(PlayerCommand{.kind = PlayerCommand::Kind::playPause});
    EXPECT_EQ(player->sent.size(), 1u);
}

}  // namespace lockwindowcontroller_test

namespace lockwindowcontroller_test {

// The stage builder's own windows: a preview covers the screen at the screen-saver level with the
// stage's view, and the picture is kept for a look.
TEST_F(LockController, APreviewThroughTheStageBuilder) {
    make();
    // No makeWindow is given here, so the controller falls back to the stage builder's windows in
    // place of the bare ones from make().
    LockWindowController::Environment env;
    env.server = server;
    env.scheduler = scheduler;
    env.clock = vt.sharedClock();
    env.settings = settings.get();
    // A monitor without a login session, and below it a space without a library. Neither is needed
    // for a preview, which is all this test shows.
    env.monitor = LockMonitor::make(nullptr, vt.sharedClock());
    env.space = std::make_shared<LockSpace>(defaults, "/nonexistent/space.so");
    env.keeper = ScreenKeeper::make(ScreenKeeper::lockScreenReason, assertions, power, vt.sharedClock());
    env.sounds = sounds;
    env.reduceMotion = [] { return false; };
    env.keepScreenOn = [] { return false; };
    env.cachedWallpaper = [](const platform::Screen&) { return std::optional<StageWallpaper::Loaded>(); };
    env.prewarmRenderer = [] {};
    // The fixture's controller shares the server, scheduler and player with the new one, so it is
    // stopped before being replaced.
    controller->stop();
    controller = LockWindowController::make(features, player, env);
    controller->start();
    play("a", true);
    controller->preview(10);
    vt.advance(0.1);  // the aura moves: a few frames only, each drawn on the processor
    auto windows = controller->stageWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->level(), platform::WindowLevel::screenSaver);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->frame(), server->screens()[0].frame);
    // A fixed name in the temporary directory, so each run overwrites the last picture and does
    // not pile up files.
    const auto png = std::filesystem::temp_directory_path() / "vantor-lock-preview.png";
    EXPECT_TRUE(server->writeScreenPNG(0, png.string()));
    controller->stop();
    EXPECT_TRUE(windows[0]->isClosed());
}

}  // namespace lockwindowcontroller_test
