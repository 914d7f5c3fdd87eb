// The transitions manager and its overlays on the headless window server and the virtual clock,
// drawing with the real device (lavapipe here) on small screens. The device's own work runs in
// real time: after each step of virtual time the test waits for what was drawn to be presented.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Rendering/ShaderLibrary.h"
#include "app/Wallpaper/WallpaperTransitionOverlay.h"
#include "app/Wallpaper/WallpaperTransitions.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/UserDefaults.h"
#include "support/GpuFaults.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/workspace/Workspace.h"
#include "support/TempDir.h"

namespace wallpaper_transitions_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using Change = WallpaperTransitions::Change;

// The manager's log lines name a screen by the eight characters before the dash, which is why the
// expected texts below say AAAAAAAA and not the whole id.
const std::string A = "AAAAAAAA-0001", B = "BBBBBBBB-0002", C = "CCCCCCCC-0003";

// Channels come in as 0 to 255 and are scaled to 0 to 1. The 96 by 60 picture has the 8:5 shape of
// the 80 by 50 screens but another size, so a texture 80 wide cannot be the picture itself.
platform::ImageRef flat(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return platform::Image::filled(96, 60, platform::Color(r / 255.0, g / 255.0, b / 255.0));
}

// The manager's environment holds lambdas that read this fixture's members on each call. A test
// can therefore change `displays` or `asleep` before a preparation without making the manager
// again.
struct TransitionsFixture : ::testing::Test {
    platform::VirtualTime vt;
    platform::LogCapture log;
    testsupport::TempDir dir;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<WallpaperTransitionRenderer> renderer;
    platform::NotificationCenter workspace, centre;
    // Screen id to display number on the headless server. Two ids may share a number, and an id
    // missing here counts as a screen that does not exist.
    std::map<std::string, std::uint32_t> displays = {{A, 1}, {B, 2}, {C, 3}};
    std::set<std::uint32_t> asleep;
    std::shared_ptr<WallpaperTransitions> transitions;
    // Overlays met so far, including ones the manager has since dropped, which may still have
    // frames on the device. The pointers are weak so that the list itself keeps no overlay alive.
    std::vector<std::weak_ptr<WallpaperTransitionOverlay>> seen;
    platform::URL oldPicture, newPicture, newerPicture, vector;

    // The shader directory has to be set before the library is asked for, and the server has its
    // screens before the scheduler and the manager are made on it.
    void SetUp() override {
        ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                      "Resources");
        renderer = WallpaperTransitionRenderer::make(ShaderLibrary::device(), ShaderLibrary::library());
        ASSERT_TRUE(renderer);
        // Three screens side by side, at x = 0, 80 and 160, numbered 1 to 3 to match `displays`.
        for (std::uint32_t n = 1; n <= 3; ++n)
            server->addScreen(HeadlessWindowServer::makeScreen({double(n - 1) * 80, 0, 80, 50}, n, "Screen", 60,
                                                               std::nullopt, 1));
        platform::WindowServer::install(server);
        FrameScheduler::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("test.wallpaper.transitions");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        scheduler = FrameScheduler::make(env);
        oldPicture = file("old.png", flat(200, 40, 40));
        newPicture = file("new.png", flat(40, 200, 40));
        newerPicture = file("newer.png", flat(40, 40, 200));
        // A well-formed file that exists, so a change starting from it is turned down for its
        // format and not for a missing path.
        vector = platform::URL::fileURL(dir.path() / "old.svg");
        std::ofstream(vector.path()) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
        transitions = make();
    }
    // The manager goes first. The drain after it then works from `seen` alone and lets the device
    // finish while the server is still installed. The server and the resources directory are
    // process-wide settings, so both are put back for the next test.
    void TearDown() override {
        transitions.reset();
        drain();
        platform::WindowServer::install(nullptr);
        ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
    }

    platform::URL file(const std::string& name, const platform::ImageRef& image) {
        const auto path = dir.path() / name;
        EXPECT_TRUE(platform::writePNG(*image, path.string()));
        return platform::URL::fileURL(path);
    }

    // An empty `r` gives the fixture's renderer; a test passes its own function to stand in for a
    // machine without one.
    std::shared_ptr<WallpaperTransitions> make(std::function<std::shared_ptr<WallpaperTransitionRenderer>()> r = {}) {
        WallpaperTransitions::Environment env;
        // Goes from id to display number to the server's screen, and answers nullopt if either
        // step finds nothing.
        env.screen = [this](const std::string& id) -> std::optional<WallpaperTransitions::ScreenPlace> {
            auto found = displays.find(id);
            if (found == displays.end()) return std::nullopt;
            for (const auto& s : server->screens())
                if (s.displayNumber == found->second) {
                    auto place = WallpaperTransitions::ScreenPlace{s, 80, 50};
                    // Sleep is set on the copy inside `place`; the server's own screen stays as it
                    // was.
                    place.screen.asleep = asleep.count(found->second) > 0;
                    return place;
                }
            return std::nullopt;
        };
        env.renderer = r ? r : [this] { return renderer; };
        env.clock = vt.sharedClock();
        env.scheduler = scheduler;
        env.server = server;
        // Two separate centres, so a test can show which of them an event is listened for on: the
        // screens' sleep arrives on the default one, the other system events on the workspace's.
        env.workspaceCenter = &workspace;
        env.defaultCenter = &centre;
        return WallpaperTransitions::make(env);
    }

    // With no wallpaper kind given, the automatic style resolves to the 1.20 s dissolve; the same
    // style with the oil kind gives the brush effect.
    static WallpaperTransitionPlan dissolve() {
        return *WallpaperTransitionPlan::resolve(WallpaperTransitionStyle::automatic, std::nullopt, false, false);
    }
    double now() const { return vt.sharedClock()->mediaTime(); }
    // Null once the manager has let the overlay go, so a test that looks at an overlay after its
    // end must keep the pointer from before.
    std::shared_ptr<WallpaperTransitionOverlay> overlay(const std::string& id) {
        auto found = transitions->overlays().find(id);
        return found == transitions->overlays().end() ? nullptr : found->second;
    }

    // What the device still owes: every frame drawn shown, and its answer delivered on the loop.
    void drain() {
        // Two passes, because the callbacks run at the end of the first can draw again or bring in
        // new overlays, and the second waits for those too.
        for (int i = 0; i < 2; ++i) {
            if (transitions)
                for (const auto& entry : transitions->overlays()) {
                    const auto o = entry.second;
                    // Adds each overlay once. An expired entry locks to null and so never equals
                    // `o`, which is a live overlay.
                    if (std::find_if(seen.begin(), seen.end(), [&](auto& w) { return w.lock() == o; }) == seen.end())
                        seen.push_back(o);
                }
            for (auto& w : seen)
                if (auto o = w.lock(); o && o->view()) o->view()->metalLayer()->waitForPresentations();
            // Presentation answers are queued on the loop; without this the overlays would not yet
            // know that their frames were shown.
            vt.runPending();
        }
    }
    // Steps of virtual time, each followed by the device's work.
    void run(double seconds, double step = 1.0 / 60) {
        // The last step is cut to what remains: run(10.1, 0.5) makes twenty steps of 0.5 and one
        // of 0.1. The 1e-9 stops rounding from adding a sliver of a step when the length is a
        // whole number of steps, as 0.35 s is 21 steps of 1/60.
        for (double t = 0; t < seconds - 1e-9; t += step) {
            vt.advance(std::min(step, seconds - t));
            drain();
        }
    }
    // Runs a preparation to its end: decoding on the worker pool (real time), covers on the device
    // and, when they do not come, the retries on the virtual clock.
    void prepare(std::vector<Change> changes, std::optional<WallpaperTransitionPlan> plan) {
        // Shared with the coroutine, which may still be running and write the flag after this
        // function has given up and returned.
        auto done = std::make_shared<bool>(false);
        log.clear();  // the waits below look for this preparation's lines
        platform::spawn([t = transitions, changes, plan, done]() -> platform::Task<> {
            co_await t->prepare(changes, plan);
            *done = true;
        });
        // Once "decoded " is logged the wait returns at once, and the rounds go on with device
        // work and 4 ms of virtual time each. The 400 rounds add at most 1.6 s of virtual time,
        // less than the 3 s after which an overlay that was never begun ends itself.
        for (int i = 0; i < 400 && !*done; ++i) {
            platform::RunLoop::main().runUntil(
                [&] { return *done || log.contains("decoded "); }, 20);
            drain();
            if (!*done) run(0.004, 0.004);
        }
        ASSERT_TRUE(*done);
    }
    // Reads `log`, which prepare() clears, so these are the wallpaper lines since the latest
    // preparation began.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.category == "wallpaper") out.push_back(l.message);
        return out;
    }
    bool logged(const std::string& text) const { return log.contains(text); }
};

TEST_F(TransitionsFixture, StyleOffChangesAtOnceWithoutAnything) {
    auto defaults = platform::UserDefaults::ephemeral("test.wallpaper.transition.style");
    defaults->set(std::string(WallpaperTransitionStyles::key), std::string("off"));
    // "off" yields no plan at all, and the manager takes a missing plan as an order to do nothing,
    // as the rest of the test shows.
    EXPECT_FALSE(WallpaperTransitions::plan(CoverWallpaperKind::oil, *defaults, true, true));
    defaults->set(std::string(WallpaperTransitionStyles::key), std::string("Off"));  // not a style: automatic
    EXPECT_EQ(WallpaperTransitions::plan(CoverWallpaperKind::oil, *defaults, false, false)->effect,
              WallpaperTransitionEffect::brush);

    platform::LogCapture all;
    prepare({{A, oldPicture, newPicture}}, std::nullopt);
    transitions->begin({A});
    EXPECT_TRUE(transitions->overlays().empty());
    EXPECT_FALSE(transitions->currentPlan());
    EXPECT_TRUE(all.matching("", "wallpaper").empty());
}

TEST_F(TransitionsFixture, TwoScreensAnimateInStepHoldFadeAndClose) {
    platform::LogCapture all;
    prepare({{A, oldPicture, newPicture}, {B, oldPicture, newPicture}}, dissolve());
    EXPECT_TRUE(all.contains("change on 2 screen(s): dissolve 1.20 s, settle 3.00 s"));
    EXPECT_TRUE(all.contains("decoded 2 of 2 screen(s) in "));
    EXPECT_TRUE(all.contains("AAAAAAAA cover on glass after "));
    // The settle grows with the number of changes asked for: 2.5 s for one, 3.0 s for two, 4.5 s
    // for five.
    ASSERT_EQ(transitions->currentPlan()->settle, 3.0);
    EXPECT_EQ(transitions->prepared(), (std::set<std::string>{A, B}));
    EXPECT_TRUE(transitions->observing());
    auto a = overlay(A), b = overlay(B);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->window()->level(), platform::WindowLevel::aboveDesktop);
    EXPECT_TRUE(a->window()->ignoresMouseEvents());
    EXPECT_EQ(a->subscription()->name, "wallpaper-transition-AAAAAAAA");
    EXPECT_EQ(a->subscription()->maxFPS(), 60);
    // Only the full dissolve takes mipmaps.
    EXPECT_GT(a->to()->mipmapLevelCount(), 1);

    // Virtual time stands still between this reading and begin(), so the start times can be
    // compared exactly. Both overlays sharing one start is what keeps them in step.
    const double t = now();
    transitions->begin({A, B});
    EXPECT_TRUE(logged("set: effect on [AAAAAAAA BBBBBBBB], not set [], at once []"));
    EXPECT_EQ(a->clock.start(), t);
    EXPECT_EQ(b->clock.start(), t);
    // Settle, fade and a margin of 0.5 s: 3.8 s after the start the overlay ends even if its
    // frames stop coming.
    EXPECT_NEAR(*a->timeLimitAt() - t, 3.0 + 0.3 + 0.5, 1e-9);
    EXPECT_NEAR(*a->wakeAt() - t, 3.0, 1e-9);
    EXPECT_TRUE(logged("AAAAAAAA begin dissolve 1.20 s, settle 3.00 s, fade 0.30 s"));

    run(1.3);
    EXPECT_GT(a->trace().frames, 10);
    EXPECT_GT(a->trace().onGlass, 0);
    EXPECT_TRUE(logged("AAAAAAAA first effect frame on the glass "));
    EXPECT_TRUE(logged("AAAAAAAA effect over "));
    // Holding: one full frame, then nothing until the wake-up at the fade's start.
    const int draws = a->draws();
    // Ends at 2.8 s, before the wake-up at 3.0 s, so an unchanged count proves that holding costs
    // no drawing.
    run(1.5, 0.1);
    EXPECT_EQ(a->draws(), draws);
    run(0.35);
    EXPECT_TRUE(logged("AAAAAAAA fade "));
    EXPECT_GT(a->draws(), draws);
    run(0.2);
    EXPECT_TRUE(a->isDone() && b->isDone());
    EXPECT_TRUE(logged("AAAAAAAA done (faded out) "));
    EXPECT_TRUE(a->window()->isClosed());
    EXPECT_TRUE(transitions->overlays().empty());
    EXPECT_FALSE(transitions->observing());
    // The overlays' frame subscriptions must go with them, or the scheduler would keep ticking for
    // closed windows.
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(TransitionsFixture, ScreensThatCannotTakePartChangeAtOnce) {
    // Each of the five ids fails for a different reason. D takes over display 3 from the erased C,
    // and the fifth id shares display 2 with B, so neither is refused for lacking a screen.
    asleep = {1};
    displays.erase(C);
    platform::LogCapture all;
    const std::string D = "DDDDDDDD-0004";
    displays[D] = 3;
    displays["EEEEEEEE-0005"] = 2;
    prepare({{A, oldPicture, newPicture},
             {B, std::nullopt, newPicture},
             {C, oldPicture, newPicture},
             {D, vector, newPicture},
             {"EEEEEEEE-0005", oldPicture, platform::URL::fileURL(dir.path() / "missing.png")}},
            dissolve());
    // The settle counts all five requested changes, although none of them ends up with an overlay.
    EXPECT_TRUE(all.contains("change on 5 screen(s): dissolve 1.20 s, settle 4.50 s"));
    EXPECT_TRUE(all.contains("AAAAAAAA at once: the screen is asleep"));
    EXPECT_TRUE(all.contains("BBBBBBBB at once: the desktop shows no picture of Vantor's"));
    EXPECT_TRUE(all.contains("CCCCCCCC at once: no such screen"));
    EXPECT_TRUE(all.contains("DDDDDDDD at once: the old picture could not be decoded"));
    EXPECT_TRUE(all.contains("EEEEEEEE at once: the picture could not be decoded"));
    EXPECT_TRUE(transitions->overlays().empty());

    // No renderer: said once, and nothing else.
    transitions = make([] { return std::shared_ptr<WallpaperTransitionRenderer>(); });
    all.clear();
    prepare({{A, oldPicture, newPicture}}, dissolve());
    // Comparing the whole list also shows that the usual "change on" line is not written in this
    // case.
    EXPECT_EQ(lines(), std::vector<std::string>{"no GPU renderer: every screen changes at once"});
}

TEST_F(TransitionsFixture, ACoverThatNeverReachesTheGlassGivesTheScreenUp) {
    platform::LogCapture all;
    {
        // The faults cover the whole preparation with its retries and end with the block.
        platform::gpu::ScopedFaults faults({.executionFailures = -1});
        prepare({{A, oldPicture, newPicture}, {B, oldPicture, newPicture}}, dissolve());
    }
    EXPECT_TRUE(all.contains("AAAAAAAA cover not confirmed after "));
    EXPECT_TRUE(all.contains("AAAAAAAA done (cover not on the glass, the screen changes at once) before the set"));
    EXPECT_TRUE(transitions->overlays().empty());
    EXPECT_TRUE(transitions->prepared().empty());
    // Neither screen kept an overlay, so both are reported as changing at once even though the set
    // reached them.
    transitions->begin({A, B});
    EXPECT_TRUE(logged("set: effect on [], not set [], at once [AAAAAAAA BBBBBBBB]"));
}

TEST_F(TransitionsFixture, ASetThatReachesNoScreenLetsTheOverlaysGo) {
    prepare({{A, oldPicture, newPicture}, {B, oldPicture, newPicture}}, dissolve());
    // begin() sorts the screens three ways: prepared and set get the effect, prepared but not set
    // lose their overlay, and set but never prepared change at once. The empty set here puts both
    // screens in the second group; A and C below fall in the first and third.
    transitions->begin({});
    EXPECT_TRUE(logged("set: effect on [], not set [AAAAAAAA BBBBBBBB], at once []"));
    EXPECT_TRUE(logged("AAAAAAAA done (the set did not reach this screen) before the set"));
    EXPECT_TRUE(transitions->overlays().empty());

    prepare({{A, oldPicture, newPicture}}, dissolve());
    transitions->begin({A, C});
    EXPECT_TRUE(logged("set: effect on [AAAAAAAA], not set [], at once [CCCCCCCC]"));
    // Let go after its start, it ends on its own timeline.
    run(0.2);
    // The same call before the start would end the overlay at once. After it, the picture
    // underneath has already changed, so the overlay plays out.
    overlay(A)->abandon("a test");
    EXPECT_TRUE(logged("AAAAAAAA released (a test): ends on its own timeline"));
    EXPECT_FALSE(overlay(A)->isDone());
}

TEST_F(TransitionsFixture, ANewerPictureWhileHoldingOrFadingSkipsFromTheFrameShown) {
    prepare({{A, oldPicture, newPicture}}, dissolve());
    transitions->begin({A});
    // 1.4 s is past the 1.2 s effect and short of the 2.5 s settle, so the overlay is holding.
    run(1.4);
    auto a = overlay(A);
    ASSERT_TRUE(a);
    const auto firstTo = a->to();

    // Holding: held, covering at once, then a skip from a still of the frame shown.
    platform::LogCapture all;
    // The manager reuses the overlay already on this screen and does not open a second window over
    // it.
    prepare({{A, newPicture, newerPicture}}, dissolve());
    EXPECT_EQ(overlay(A), a);
    EXPECT_TRUE(all.contains("AAAAAAAA held: a newer picture is on its way"));
    EXPECT_TRUE(all.contains("AAAAAAAA cover: already on the glass"));
    EXPECT_TRUE(a->clock.held);
    EXPECT_TRUE(a->pending);
    // Being held replaces the old limit with one 10 s away. The tolerance allows for the virtual
    // time prepare() spends after the hold, at 4 ms a round.
    EXPECT_NEAR(*a->timeLimitAt() - now(), 10.0, 0.05);
    // Without a wake-up nothing starts the fade, which would uncover the desktop before the newer
    // picture is set.
    EXPECT_FALSE(a->hasWake());
    // Held, it keeps holding past its settle.
    run(3.0, 0.25);
    EXPECT_FALSE(a->isDone());
    transitions->begin({A});
    EXPECT_TRUE(logged("AAAAAAAA begin dissolve 1.20 s, settle 2.50 s, fade 0.30 s, from the frame shown (skip)"));
    EXPECT_NE(a->from(), firstTo);  // the still
    // 80 is the screen's width; the picture files are 96 wide, so this is the captured frame and
    // not a decoded picture.
    EXPECT_EQ(a->from()->width(), 80);
    EXPECT_FALSE(a->pending);

    // Fading: the cover is the current run's new picture at full alpha.
    run(2.6);
    ASSERT_FALSE(a->isDone());
    EXPECT_LT(a->shown().alpha, 1.0f);
    log.clear();
    prepare({{A, newerPicture, newPicture}}, dissolve());
    EXPECT_TRUE(a->clock.held);
    EXPECT_EQ(a->shown().progress, 1.0f);
    EXPECT_EQ(a->shown().alpha, 1.0f);

    // A held overlay never set again is ended by its 10 s limit.
    run(10.1, 0.5);
    EXPECT_TRUE(a->isDone());
    EXPECT_TRUE(transitions->overlays().empty());
}

TEST_F(TransitionsFixture, SystemEventsEndEverythingAndOneScreenHasOneOverlay) {
    prepare({{A, oldPicture, newPicture}, {B, oldPicture, newPicture}}, dissolve());
    transitions->begin({A, B});
    run(0.3);
    // Posted in the middle of the effect; the loop below then ends the preparations before any
    // begin, so both states are covered.
    centre.post(platform::screensDidSleepNotification);
    vt.runPending();
    EXPECT_TRUE(logged("end all: WorkspaceScreensDidSleep"));
    EXPECT_TRUE(logged("AAAAAAAA done (WorkspaceScreensDidSleep) "));
    EXPECT_TRUE(transitions->overlays().empty());
    EXPECT_FALSE(transitions->observing());
    // One end-all so far, and the generation has gone up by one.
    EXPECT_EQ(transitions->generation(), 1);

    // Each of the workspace's events does the same.
    for (const char* name : {platform::Workspace::willSleepNotification, platform::Workspace::sessionDidResignActiveNotification,
                             platform::Workspace::activeSpaceDidChangeNotification}) {
        SCOPED_TRACE(name);
        // Listening stopped with the previous end, so each round also checks that a new
        // preparation takes it up again.
        prepare({{A, oldPicture, newPicture}}, dissolve());
        ASSERT_TRUE(overlay(A));
        workspace.post(name);
        vt.runPending();
        EXPECT_TRUE(logged(std::string("end all: ") + name));
        EXPECT_TRUE(transitions->overlays().empty());
    }

    // Two preparations of one screen at once: the second overlay replaces the first.
    platform::LogCapture all;
    // The first preparation needs a flag of its own, since prepare() watches only the one it
    // starts itself.
    auto first = std::make_shared<bool>(false);
    const std::vector<Change> same = {{A, oldPicture, newPicture}};
    platform::spawn([t = transitions, same, first]() -> platform::Task<> {
        co_await t->prepare(same, dissolve());
        *first = true;
    });
    // This clears `log` while the first preparation may be under way, so the replacement line is
    // looked for in `all`.
    prepare({{A, oldPicture, newPicture}}, dissolve());
    // The first may still be decoding on the pool (real time) when the second is done.
    for (int i = 0; i < 400 && !*first; ++i) {
        platform::RunLoop::main().runUntil([&] { return *first; }, 20);
        drain();
        if (!*first) run(0.004, 0.004);
    }
    EXPECT_TRUE(*first);
    EXPECT_TRUE(all.contains("AAAAAAAA done (replaced by a new overlay) before the set"));
    EXPECT_EQ(transitions->overlays().size(), 1u);
}

TEST_F(TransitionsFixture, AnOverlayNeverBegunEndsAfterThreeSeconds) {
    prepare({{A, oldPicture, newPicture}}, dissolve());
    auto a = overlay(A);
    ASSERT_TRUE(a);
    // 2.9 s is just short of the 3 s limit and the next run goes to 3.1 s. The tenth on the near
    // side leaves room for virtual time already spent inside prepare().
    run(2.9, 0.5);
    EXPECT_FALSE(a->isDone());
    run(0.2, 0.1);
    EXPECT_TRUE(a->isDone());
    EXPECT_TRUE(logged("AAAAAAAA done (time limit, no frame came) before the set; 0 effect frames drawn"));

    // One screen: the wake-up 2.5 s after the start, the limit 0.5 s after the fade's end.
    prepare({{A, oldPicture, newPicture}}, dissolve());
    const double t = now();
    transitions->begin({A});
    EXPECT_NEAR(*overlay(A)->wakeAt() - t, 2.5, 1e-9);
    EXPECT_NEAR(*overlay(A)->timeLimitAt() - t, 3.3, 1e-9);
}

}  // namespace wallpaper_transitions_test
