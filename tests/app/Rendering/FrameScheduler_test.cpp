#include <gtest/gtest.h>

#include "app/Rendering/FrameScheduler.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace framescheduler_test {

using namespace tolvin;
using platform::FakePowerSources;
using platform::HeadlessWindowServer;

namespace {

constexpr std::uint32_t sixty = 1, oneTwenty = 2;

struct SchedulerFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<FakePowerSources> power = std::make_shared<FakePowerSources>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("test.frames");
    std::optional<std::vector<FrameScheduler::WindowListEntry>> windowList;  // absent: the server's list
    std::shared_ptr<FrameScheduler> scheduler;

    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, sixty, "Sixty", 60));
        server->addScreen(HeadlessWindowServer::makeScreen({1440, 0, 1512, 982}, oneTwenty, "OneTwenty", 120));
        power->snapshot = FakePowerSources::mains();
        make();
    }
    void make() {
        FrameScheduler::Environment env;
        env.server = server;
        env.power = power;
        env.defaults = defaults;
        env.clock = vt.sharedClock();
        env.windowList = [this] {
            if (windowList) return *windowList;
            std::vector<FrameScheduler::WindowListEntry> out;
            for (const auto& w : server->onScreenWindowList())
                out.push_back({CoverageRect{w.bounds.minX(), w.bounds.minY(), w.bounds.width(), w.bounds.height()}, w.layer,
                               w.alpha, w.ownerPID});
            return out;
        };
        env.ourPID = 4242;
        scheduler = FrameScheduler::make(env);
        vt.runPending();
    }
    std::optional<platform::Screen> screen(std::uint32_t n) { return server->screen(n); }

    // A subscriber that keeps poking and records its ticks.
    struct Recorder {
        std::vector<FrameTick> ticks;
        std::shared_ptr<FrameScheduler::Subscription> sub;
    };
    std::shared_ptr<Recorder> keepAlive(std::uint32_t display, std::optional<int> cap, FrameRole role = FrameRole::interactive,
                                        std::shared_ptr<platform::Window> window = nullptr) {
        auto r = std::make_shared<Recorder>();
        std::weak_ptr<Recorder> weak = r;
        r->sub = scheduler->subscribe("test", window ? std::nullopt : screen(display), window, cap, role, [weak](const FrameTick& t) {
            if (auto rec = weak.lock()) {
                rec->ticks.push_back(t);
                rec->sub->poke();
            }
        });
        r->sub->poke();
        return r;
    }
};

using FrameSchedulerTest = SchedulerFixture;

TEST_F(FrameSchedulerTest, SubscribingStartsNothingPokingDoes) {
    int ticks = 0;
    auto sub = scheduler->subscribe("once", screen(sixty), nullptr, std::nullopt, FrameRole::interactive,
                                    [&](const FrameTick&) { ++ticks; });
    EXPECT_EQ(scheduler->linkCount(), 0u);
    sub->poke();
    EXPECT_EQ(scheduler->linkRate(sixty), 60);
    auto before = scheduler->reevaluations();
    vt.advance(1.0);
    sub->poke();  // active with a link: no re-evaluation
    EXPECT_EQ(scheduler->reevaluations(), before);

    // Poked for the last time at 1 s: ticks until 4 s, then the link goes.
    vt.advance(2.9);
    EXPECT_EQ(scheduler->linkCount(), 1u);
    int atEnd = ticks;
    EXPECT_NEAR(atEnd, 60 * 3.9, 2);
    vt.advance(0.2);
    EXPECT_EQ(scheduler->linkCount(), 0u);
    EXPECT_NEAR(ticks, 60 * 4, 2);
    int stopped = ticks;
    vt.advance(1);
    EXPECT_EQ(ticks, stopped);
    EXPECT_EQ(scheduler->linkCount(), 0u);
}

struct Pace {
    std::uint32_t display;
    int cap;
    int perSecond;
};

TEST_F(FrameSchedulerTest, CapsPaceSubscribersOnSharedLinks) {
    // Each capped subscriber shares its link with an uncapped one, which runs the link at the
    // display's rate; the capped one gets a tick once 1/cap - 2 ms has passed.
    for (const Pace& p : {Pace{sixty, 60, 60}, Pace{sixty, 30, 30}, Pace{sixty, 24, 20}, Pace{oneTwenty, 60, 60},
                          Pace{oneTwenty, 30, 30}, Pace{oneTwenty, 24, 24}}) {
        auto fast = keepAlive(p.display, std::nullopt);
        auto capped = keepAlive(p.display, p.cap);
        vt.advance(0.5);
        capped->ticks.clear();
        fast->ticks.clear();
        vt.advance(1.0);
        int hz = p.display == sixty ? 60 : 120;
        EXPECT_EQ(scheduler->linkRate(p.display), hz);
        EXPECT_NEAR(double(capped->ticks.size()), p.perSecond, 1) << p.display << " cap " << p.cap;
        EXPECT_NEAR(double(fast->ticks.size()), hz, 1);
        ASSERT_FALSE(capped->ticks.empty());
        EXPECT_EQ(capped->ticks.back().maxFPS, p.cap);
        EXPECT_EQ(fast->ticks.back().maxFPS, hz);
        // Time moves by the ticks' own stamps: the gaps are whole refreshes, never 1/cap.
        double gap = capped->ticks[2].timestamp - capped->ticks[1].timestamp;
        EXPECT_NEAR(gap, 1.0 / p.perSecond, 1e-6);
        scheduler->remove(fast->sub);
        scheduler->remove(capped->sub);
        vt.advance(0.1);
        EXPECT_EQ(scheduler->linkCount(), 0u);
    }
}

TEST_F(FrameSchedulerTest, LinkRunsAtTheFastestNeed) {
    auto a = keepAlive(oneTwenty, 30);
    auto b = keepAlive(oneTwenty, 60);
    vt.advance(1.0);
    EXPECT_EQ(scheduler->linkRate(oneTwenty), 60);
    EXPECT_NEAR(double(a->ticks.size()) / double(b->ticks.size()), 0.5, 0.05);
    // Changing a cap retunes at once; the same value does nothing.
    auto before = scheduler->reevaluations();
    b->sub->setMaxFPS(60);
    EXPECT_EQ(scheduler->reevaluations(), before);
    b->sub->setMaxFPS(24);
    EXPECT_EQ(scheduler->linkRate(oneTwenty), 30);
    scheduler->remove(a->sub);
    scheduler->remove(b->sub);
}

// Views asking for fewer frames get fewer ticks, unless another host in the same clock asks for
// all of them; the last one letting go ends the subscription.
TEST_F(FrameSchedulerTest, TheViewClockRunsAsFastAsItsMostDemandingHostAsks) {
    server->removeScreen(oneTwenty);
    vt.runPending();
    auto clock = scheduler->frameClock();
    int slow = 0, fast = 0;
    struct Phase {
        const char* name;
        bool slowAsks, fastAsks;
        double slowPerSecond, fastPerSecond;
    };
    const Phase phases[] = {
        {"slow alone", true, false, 30, 0},
        {"both", true, true, 60, 60},
        {"slow alone again", true, false, 30, 0},
    };
    std::shared_ptr<void> slowToken, fastToken;
    for (const auto& p : phases) {
        SCOPED_TRACE(p.name);
        if (p.slowAsks && !slowToken) slowToken = clock->requestFrames([&] { ++slow; }, 30);
        if (!p.fastAsks) fastToken.reset();
        if (p.fastAsks && !fastToken) fastToken = clock->requestFrames([&] { ++fast; });
        vt.advance(0.1);  // the link settles on its rate
        slow = fast = 0;
        vt.advance(1.0);
        EXPECT_NEAR(slow, p.slowPerSecond, 2);
        EXPECT_NEAR(fast, p.fastPerSecond, 2);
    }
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);
    slowToken.reset();
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(FrameSchedulerTest, PowerStateCapsDisplaysAndSaving) {
    auto ui = keepAlive(oneTwenty, std::nullopt, FrameRole::interactive);
    auto glow = keepAlive(oneTwenty, std::nullopt, FrameRole::ambient);
    vt.advance(0.2);
    EXPECT_EQ(scheduler->linkRate(oneTwenty), 120);
    EXPECT_FALSE(scheduler->saving());

    power->set(FakePowerSources::battery(0.8));  // rebuilds the links with the battery cap
    vt.advance(0.5);
    EXPECT_EQ(scheduler->linkPolicyCap(oneTwenty), 60);
    EXPECT_TRUE(scheduler->saving());
    glow->ticks.clear();
    vt.advance(1.0);
    EXPECT_NEAR(double(glow->ticks.size()), 30, 1);  // ambient while saving

    power->set(FakePowerSources::battery(0.8, true));
    vt.advance(0.1);
    EXPECT_EQ(scheduler->linkPolicyCap(oneTwenty), 30);

    // "Never" keeps the subscriber caps, not the display's battery cap.
    power->set(FakePowerSources::battery(0.8));
    scheduler->setSaveBattery(SaveBattery::never);
    EXPECT_EQ(defaults->string("energy.saveBattery"), "never");
    vt.advance(0.5);
    EXPECT_FALSE(scheduler->saving());
    glow->ticks.clear();
    vt.advance(1.0);
    EXPECT_NEAR(double(glow->ticks.size()), 60, 1);
    EXPECT_EQ(scheduler->linkPolicyCap(oneTwenty), 60);

    // The stored choice is read by the next scheduler.
    scheduler->remove(ui->sub);
    scheduler->remove(glow->sub);
    make();
    EXPECT_EQ(scheduler->saveBattery(), SaveBattery::never);
}

TEST_F(FrameSchedulerTest, TrackedWindowsGateFramesAndCoverageSlowsDesktopSurfaces) {
    auto window = server->makeWindow({100, 100, 400, 300}, {platform::StyleMask::borderless, false, "Scene"});
    window->setLevel(platform::WindowLevel::desktop + 1);
    window->orderFront();
    auto scene = keepAlive(sixty, std::nullopt, FrameRole::desktop, window);
    vt.advance(0.5);
    EXPECT_TRUE(scheduler->hasCoverageTimer());
    EXPECT_FALSE(scene->sub->covered());
    EXPECT_EQ(scheduler->linkRate(sixty), 60);

    // Another program's opaque window over it: covered at the next check, paced at 10.
    auto other = server->addForeignWindow({50, 50, 500, 400}, 77);
    vt.advance(2.1);
    EXPECT_TRUE(scene->sub->covered());
    EXPECT_EQ(scheduler->linkRate(sixty), 10);
    scene->ticks.clear();
    vt.advance(1.0);
    EXPECT_NEAR(double(scene->ticks.size()), 10, 1);
    // Moved away: the next check clears it.
    server->removeForeignWindow(other);
    vt.advance(2.1);
    EXPECT_FALSE(scene->sub->covered());
    EXPECT_EQ(scheduler->linkRate(sixty), 60);

    // Translucent, our own, or above the normal layer: no cover. Two windows that together leave
    // no sample point free: cover.
    struct Occluder {
        platform::Rect frame;
        std::int32_t pid;
        double alpha;
        std::int64_t layer;
    };
    struct Case {
        const char* name;
        std::vector<Occluder> windows;
        bool covered;
    };
    const Case cases[] = {
        {"translucent", {{{50, 50, 500, 400}, 77, 0.94, 0}}, false},
        {"our own", {{{50, 50, 500, 400}, 4242, 1.0, 0}}, false},
        {"a panel above", {{{50, 50, 500, 400}, 77, 1.0, 3}}, false},
        {"half", {{{50, 50, 250, 400}, 77, 1.0, 0}}, false},
        {"two halves", {{{50, 50, 250, 400}, 77, 1.0, 0}, {{300, 50, 250, 400}, 78, 1.0, 0}}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> ids;
        for (const auto& o : c.windows) ids.push_back(server->addForeignWindow(o.frame, o.pid, o.alpha, o.layer));
        vt.advance(2.1);
        EXPECT_EQ(scene->sub->covered(), c.covered) << c.name;
        for (auto id : ids) server->removeForeignWindow(id);
        vt.advance(2.1);
        EXPECT_FALSE(scene->sub->covered()) << c.name;
    }
    // A list entry without a layer is no occluder.
    windowList = std::vector<FrameScheduler::WindowListEntry>{{CoverageRect{50, 450, 500, 400}, std::nullopt, 1.0, 77}};
    vt.advance(2.1);
    EXPECT_FALSE(scene->sub->covered());
    windowList = std::vector<FrameScheduler::WindowListEntry>{{CoverageRect{50, 450, 500, 400}, 0, 1.0, 77}};
    vt.advance(2.1);
    EXPECT_TRUE(scene->sub->covered());

    // Ordered out: inactive, the link stops, the coverage watch ends and the flag clears.
    window->orderOut();
    vt.advance(0.1);
    EXPECT_EQ(scheduler->linkCount(), 0u);
    EXPECT_FALSE(scheduler->hasCoverageTimer());
    EXPECT_FALSE(scene->sub->covered());
}

// A poke lasts until a tick reaches the subscription. One that pokes from its ticks goes on once
// ticks can come again, however long they were away; one that poked once gets that one tick,
// then lets the link go 3 s after its poke as always.
TEST_F(FrameSchedulerTest, APokeLastsUntilATickAnswersIt) {
    auto window = server->makeWindow({100, 100, 400, 300}, {platform::StyleMask::borderless, false, "Island"});
    window->orderFront();
    struct Case {
        const char* name;
        std::function<void()> away;
    };
    const Case cases[] = {
        {"hidden for 5 s", [&] {
             window->orderOut();
             vt.advance(5);
             EXPECT_EQ(scheduler->linkCount(), 0u);
             window->orderFront();
             vt.runPending();
         }},
        {"asleep for a minute", [&] { vt.sleepSystem(60); }},
        {"the main loop busy for 4 s", [&] {
             vt.clock().advance(4);
             vt.runPending();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto looping = keepAlive(sixty, 24, FrameRole::interactive, window);
        int onceTicks = 0;
        auto once = scheduler->subscribe("once", std::nullopt, window, std::nullopt, FrameRole::interactive,
                                         [&](const FrameTick&) { ++onceTicks; });
        // Poked just before the frames went away: no tick has answered it.
        vt.advance(1);
        const auto perSecond = double(looping->ticks.size());
        once->poke();
        c.away();
        vt.advance(0.5);
        EXPECT_NEAR(double(looping->ticks.size()), 1.5 * perSecond, 2);
        EXPECT_EQ(onceTicks, 1);
        scheduler->remove(looping->sub);
        vt.advance(0.1);
        EXPECT_EQ(scheduler->linkCount(), 0u);
        EXPECT_EQ(onceTicks, 1);
        scheduler->remove(once);
    }
}

TEST_F(FrameSchedulerTest, ScreenChangesRebuildAndDropLinks) {
    auto a = keepAlive(oneTwenty, std::nullopt);
    auto b = keepAlive(sixty, std::nullopt);
    vt.advance(0.2);
    EXPECT_EQ(scheduler->linkCount(), 2u);
    server->removeScreen(oneTwenty);
    vt.advance(0.2);
    EXPECT_EQ(scheduler->linkCount(), 1u);
    EXPECT_FALSE(scheduler->linkRate(oneTwenty));
    std::size_t stalled = a->ticks.size();
    vt.advance(1.0);
    EXPECT_EQ(a->ticks.size(), stalled);
    // Its owner subscribes again on a screen that exists.
    scheduler->remove(a->sub);
    auto again = keepAlive(sixty, 30);
    vt.advance(1.0);
    EXPECT_NEAR(double(again->ticks.size()), 30, 1);
    scheduler->remove(again->sub);
    scheduler->remove(b->sub);
}

TEST_F(FrameSchedulerTest, CallbacksMayRemoveSubscriptionsMidTick) {
    std::shared_ptr<FrameScheduler::Subscription> second;
    int firstTicks = 0, secondTicks = 0;
    auto first = scheduler->subscribe("first", screen(sixty), nullptr, std::nullopt, FrameRole::interactive, [&](const FrameTick&) {
        ++firstTicks;
        if (second) scheduler->remove(second);
    });
    second = scheduler->subscribe("second", screen(sixty), nullptr, std::nullopt, FrameRole::interactive,
                                  [&](const FrameTick&) { ++secondTicks; });
    first->poke();
    second->poke();
    vt.advance(0.05);
    EXPECT_GT(firstTicks, 0);
    EXPECT_EQ(secondTicks, 0);
    EXPECT_EQ(scheduler->subscriptionCount(), 1u);
}

}  // namespace

}  // namespace framescheduler_test
