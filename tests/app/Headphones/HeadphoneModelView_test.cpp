#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <vector>

#include "app/Headphones/HeadphoneModelBadge.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "app/Headphones/HeadphoneModels.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/Kit.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/doubles/FakePowerSources.h"

namespace tolvin::headphone_model_view_test {

constexpr double pi = std::numbers::pi;
namespace gpu = platform::gpu;
using platform::HeadlessWindowServer;

// Model views on lavapipe, paced by the virtual frame clock: a 60 Hz screen of the given scale
// with one window on it.
struct HeadphoneModelViewFixture : ::testing::Test {
    platform::VirtualTime vt;
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<platform::FakePowerSources> power = std::make_shared<platform::FakePowerSources>();
    std::shared_ptr<FrameScheduler> scheduler;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Library> library;
    bool inWindow = true;
    int deviceQuestions = 0;

    void SetUp() override { start(2); }

    void start(double scale) {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, scale, "Main", 60));
        power->snapshot = platform::FakePowerSources::mains();
        FrameScheduler::Environment env;
        env.server = server;
        env.power = power;
        env.defaults = platform::UserDefaults::ephemeral("test.headphone.view");
        env.clock = vt.sharedClock();
        env.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        env.ourPID = 4243;
        scheduler = FrameScheduler::make(env);
        window = server->makeWindow({100, 100, 200, 100}, {platform::StyleMask::borderless, false, "Island"});
        window->orderFront();
        vt.runPending();
        device = gpu::Device::make();
        ASSERT_TRUE(device);
        std::string error;
        library = device->makeLibrary(VANTOR_SHADER_LIBRARY, &error);
        ASSERT_TRUE(library) << error;
    }

    HeadphoneModelHost host(bool withDevice = true) {
        HeadphoneModelHost h;
        h.window = [this]() -> std::shared_ptr<platform::Window> { return inWindow ? window : nullptr; };
        h.frames = [this] { return scheduler; };
        h.device = [this, withDevice]() -> std::shared_ptr<gpu::Device> {
            ++deviceQuestions;
            return withDevice ? device : nullptr;
        };
        h.library = [this] { return library; };
        return h;
    }

    // A view 40 × 34 points in the window, its renderer prepared and its first frame shown.
    std::shared_ptr<HeadphoneModelView> placed(HeadphoneMotion motion, HeadphoneModelKind kind = HeadphoneModelKind::overEar,
                                               std::optional<HeadphoneModelHost> withHost = std::nullopt,
                                               std::function<void()> onReady = {}) {
        auto v = HeadphoneModelView::make(kind, motion, withHost ? *withHost : host());
        v->onReady = std::move(onReady);
        v->setFrame({40, 34}, 2.0);
        v->moved();
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return v->prepared(); }, 60));
        EXPECT_TRUE(landed(*v));
        return v;
    }

    // The device finishes frames off the main thread: waits until every frame the view committed
    // or asked for has come back.
    static bool landed(HeadphoneModelView& v) {
        return platform::RunLoop::main().runUntil([&] { return v.framesInFlight() == 0 && !v.framePending(); }, 60);
    }

    // The frame clock's 60 Hz ticks for `seconds`, each tick's frame shown before the next.
    void play(HeadphoneModelView& v, double seconds) {
        const long ticks = std::lround(seconds * 60);
        for (long i = 0; i < ticks; ++i) {
            vt.advance(1.0 / 60);
            ASSERT_TRUE(landed(v)) << "tick " << i;
        }
    }

    // What the view paints at its size.
    static std::vector<std::uint8_t> picture(HeadphoneModelView& v) {
        platform::Canvas canvas(platform::Size{40, 34}, 2);
        v.paint(canvas, {40, 34});
        const auto image = canvas.makeImage();
        return {image->bytes().begin(), image->bytes().end()};
    }
};

TEST_F(HeadphoneModelViewFixture, APeekTurnEndsAtRestPlusATurnThenLetsGoAndAResizeRedrawsTheRestPose) {
    int ready = 0;
    auto v = placed(HeadphoneMotion::peekTurn, HeadphoneModelKind::overEar, std::nullopt, [&] { ++ready; });
    ASSERT_TRUE(v->hasRenderer());
    EXPECT_EQ(v->frames(), 1u);
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_TRUE(v->subscribed());
    play(*v, 1.0);
    EXPECT_TRUE(v->subscribed());
    EXPECT_GT(v->frames(), 20u);
    play(*v, 2.0);
    EXPECT_FALSE(v->subscribed());
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    ASSERT_TRUE(v->lastAngle());
    EXPECT_NEAR(*v->lastAngle(), HeadphoneTurn::restAngle + 2 * pi, 1e-12);
    EXPECT_EQ(ready, 1);

    // Resting: nothing more until the size changes, then the rest pose once.
    const auto drawn = v->frames();
    vt.advance(2.0);
    EXPECT_EQ(v->frames(), drawn);
    v->setFrame({60, 40}, 2.0);
    ASSERT_TRUE(landed(*v));
    EXPECT_EQ(v->frames(), drawn + 1);
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_EQ(v->drawableSize(), (std::pair{240, 160}));
    EXPECT_FALSE(v->subscribed());
}

TEST_F(HeadphoneModelViewFixture, TheLoopIsHalfWayRoundAfterThirteenAndAHalfSeconds) {
    auto v = placed(HeadphoneMotion::loop);
    play(*v, 13.5);
    ASSERT_TRUE(v->lastAngle());
    // Within one frame at 24 per second.
    EXPECT_NEAR(*v->lastAngle(), HeadphoneTurn::restAngle + pi, 2 * pi / 9 / 24 + 1e-9);
    EXPECT_TRUE(v->subscribed());
    // Leaving the window stops the frames; coming back starts from rest.
    inWindow = false;
    v->moved();
    EXPECT_FALSE(v->subscribed());
    inWindow = true;
    v->moved();
    ASSERT_TRUE(landed(*v));
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_TRUE(v->subscribed());
}

// The loop asks for its next frame from each frame it gets. Whatever kept the frames away for
// longer than the frame clock waits for a sign of life, the loop turns on once they can come.
TEST_F(HeadphoneModelViewFixture, TheLoopTurnsOnAfterTheFramesWereAwayForAWhile) {
    struct Case {
        const char* name;
        std::function<void()> away;
    };
    const Case cases[] = {
        {"the window hidden for 5 s", [&] {
             window->orderOut();
             vt.advance(5);
             window->orderFront();
             vt.runPending();
         }},
        {"the machine asleep for a minute", [&] { vt.sleepSystem(60); }},
        {"the main loop busy for 4 s", [&] {
             vt.clock().advance(4);
             vt.runPending();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = placed(HeadphoneMotion::loop);
        play(*v, 1);
        c.away();
        ASSERT_TRUE(landed(*v));
        const auto frames = v->frames();
        const auto angle = v->lastAngle();
        play(*v, 1);
        EXPECT_TRUE(v->subscribed());
        // The loop's 24 a second on the 60 Hz screen's link comes to 15.
        EXPECT_GT(v->frames(), frames + 10);
        EXPECT_NE(v->lastAngle(), angle);
    }
}

// The island closes and opens again: the picture that left stopped its frames, and the one that
// comes back is a new view that turns from rest.
TEST_F(HeadphoneModelViewFixture, APictureThatLeavesAndComesBackTurnsAgain) {
    platform::Observable<bool> shown{true};
    std::vector<std::weak_ptr<HeadphoneModelView>> made;
    auto h = host();
    h.made = [&](const std::shared_ptr<HeadphoneModelView>& v) { made.push_back(v); };
    const HeadphoneModelBadge badge{.kind = HeadphoneModelKind::overEar, .motion = HeadphoneMotion::loop, .allowed = true};
    platform::ui::ViewHost island(
        [&] {
            return (shown.get() ? badge.body() : platform::ui::View()).frame(60, 50).environment(headphoneModelHostKey, h);
        },
        platform::Size{60, 50}, 2);
    const auto turning = [&](std::size_t index) {
        island.layout();
        ASSERT_EQ(made.size(), index + 1);
        auto v = made[index].lock();
        ASSERT_TRUE(v);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return v->prepared(); }, 60));
        ASSERT_TRUE(landed(*v));
        const auto frames = v->frames();
        play(*v, 1);
        EXPECT_TRUE(v->subscribed());
        // The loop's 24 a second on the 60 Hz screen's link comes to 15.
        EXPECT_GT(v->frames(), frames + 10);
    };
    turning(0);
    shown.set(false);
    island.layout();
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
    shown.set(true);
    turning(1);
}

// The island lays its controls out again at each of the model's frames and builds them again as
// the playing time moves each second: the badge keeps its model view through all of it, and the
// model turns on from where it was, never from rest again.
TEST_F(HeadphoneModelViewFixture, ABadgeBuiltAgainAtEachFrameAndEachSecondTurnsOn) {
    platform::Observable<int> second{0};
    std::vector<std::weak_ptr<HeadphoneModelView>> made;
    auto h = host();
    h.made = [&](const std::shared_ptr<HeadphoneModelView>& v) { made.push_back(v); };
    const HeadphoneModelBadge badge{.kind = HeadphoneModelKind::overEar, .motion = HeadphoneMotion::loop, .allowed = true};
    platform::ui::ViewHost island(
        [&] {
            return platform::ui::HStack({platform::ui::Text(std::to_string(second.get())), badge.body().frame(60, 50)})
                .environment(headphoneModelHostKey, h);
        },
        platform::Size{200, 50}, 2);
    island.layout();
    ASSERT_EQ(made.size(), 1u);
    auto v = made[0].lock();
    ASSERT_TRUE(v);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return v->prepared(); }, 60));
    ASSERT_TRUE(landed(*v));
    island.layout();
    double last = HeadphoneTurn::restAngle;
    for (int s = 1; s <= 6; ++s) {
        for (int i = 0; i < 60; ++i) {
            vt.advance(1.0 / 60);
            ASSERT_TRUE(landed(*v));
            island.layout();
            ASSERT_TRUE(v->lastAngle());
            const double angle = *v->lastAngle();
            // Six seconds of a nine-second turn: the angle only grows.
            EXPECT_GE(angle, last) << "second " << s << ", frame " << i;
            last = angle;
        }
        second.set(s);
        island.layout();
    }
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(v->subscribed());
    EXPECT_NEAR(last, HeadphoneTurn::restAngle + 2 * pi * 6 / HeadphoneTurn::loopPeriod, 0.1);
}

TEST_F(HeadphoneModelViewFixture, StillDrawsOnceAndAsksNoFrames) {
    auto v = placed(HeadphoneMotion::still);
    EXPECT_EQ(v->frames(), 1u);
    EXPECT_FALSE(v->subscribed());
    vt.advance(5);
    EXPECT_EQ(v->frames(), 1u);
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST_F(HeadphoneModelViewFixture, KindAndMotionChangesRestartFromRest) {
    auto v = placed(HeadphoneMotion::loop, HeadphoneModelKind::overEar);
    const auto first = v->model();
    play(*v, 2);
    v->setMotion(HeadphoneMotion::peekTurn);
    ASSERT_TRUE(landed(*v));
    // Only the motion: the same model, from rest, turning again.
    EXPECT_EQ(v->model(), first);
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_TRUE(v->subscribed());
    play(*v, 1);
    v->setKind(HeadphoneModelKind::earbuds);
    ASSERT_TRUE(landed(*v));
    EXPECT_NE(v->model(), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(v->model()->parent(), v->stage().pivot.get());
    EXPECT_EQ(v->stage().pivot->children().size(), 1u);
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_TRUE(v->subscribed());
    play(*v, 3);
    EXPECT_NEAR(*v->lastAngle(), HeadphoneTurn::restAngle + 2 * pi, 1e-12);
}

// The main thread never waits for the device: with the view's queue held behind another command
// buffer, the frame clock's ticks return, the window keeps the last finished picture, at most
// the allowed frames are out, and once the queue goes on the picture follows up to the latest
// angle asked for.
TEST_F(HeadphoneModelViewFixture, ADrawDoesNotWaitForTheDeviceAndThePictureFollowsWhenTheFrameComesBack) {
    auto queue = device->makeCommandQueue("held");
    auto h = host();
    h.queue = [queue] { return queue; };
    auto v = placed(HeadphoneMotion::loop, HeadphoneModelKind::overEar, h);
    ASSERT_EQ(v->frames(), 1u);
    const auto rest = picture(*v);

    std::promise<void> release;
    std::atomic<bool> heldTooLong{false};
    {
        auto blocker = queue->makeCommandBuffer();
        blocker->addCompletedHandler([future = release.get_future().share(), &heldTooLong](gpu::CommandBuffer&) {
            // Bounded, so that a draw that waits fails the test instead of hanging it.
            if (future.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) heldTooLong = true;
        });
        blocker->commit();
    }
    // Half a second of ticks: a dozen frames asked for at 24 a second.
    for (int i = 0; i < 30; ++i) {
        vt.advance(1.0 / 60);
        EXPECT_LE(v->framesInFlight(), HeadphoneModelView::maximumFramesInFlight);
    }
    EXPECT_FALSE(heldTooLong);
    EXPECT_EQ(v->framesInFlight(), HeadphoneModelView::maximumFramesInFlight);
    EXPECT_TRUE(v->framePending());
    EXPECT_EQ(v->frames(), 1u);
    EXPECT_EQ(v->lastAngle(), HeadphoneTurn::restAngle);
    EXPECT_TRUE(picture(*v) == rest) << "nothing but the finished frame is shown";

    release.set_value();
    ASSERT_TRUE(landed(*v));
    EXPECT_FALSE(heldTooLong);
    // The two that were out, then only the latest angle of those asked meanwhile.
    EXPECT_EQ(v->frames(), 1u + HeadphoneModelView::maximumFramesInFlight + 1);
    ASSERT_TRUE(v->lastAngle());
    EXPECT_NEAR(*v->lastAngle(), HeadphoneTurn::loopAngle(0.5, HeadphoneTurn::restAngle), 2 * pi / 9 / 24 + 1e-9);
    EXPECT_FALSE(picture(*v) == rest);
}

TEST_F(HeadphoneModelViewFixture, DrawableIsTwiceTheBackingScaleAndFourTimesOutsideAWindow) {
    struct Case {
        bool inWindow;
        std::optional<double> scale;
        platform::Size size;
        std::optional<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {true, 2.0, {40, 34}, std::pair{160, 136}},
        {true, 1.0, {40, 34}, std::pair{80, 68}},
        {false, 1.0, {40, 34}, std::pair{160, 136}},
        {true, 2.0, {0, 34}, std::nullopt},
    };
    for (const auto& c : cases) {
        inWindow = c.inWindow;
        auto v = HeadphoneModelView::make(HeadphoneModelKind::generic, HeadphoneMotion::still, host());
        v->setFrame(c.size, c.scale);
        EXPECT_EQ(v->drawableSize(), c.expected) << c.inWindow << " " << c.size.width;
    }
}

TEST_F(HeadphoneModelViewFixture, WithoutADeviceNothingIsPreparedOrDrawn) {
    auto v = HeadphoneModelView::make(HeadphoneModelKind::overEar, HeadphoneMotion::loop, host(false));
    v->setFrame({40, 34}, 2.0);
    v->moved();
    vt.advance(1);
    EXPECT_FALSE(v->hasRenderer());
    EXPECT_FALSE(v->prepared());
    EXPECT_EQ(v->frames(), 0u);
    EXPECT_EQ(scheduler->subscriptionCount(), 0u);
}

TEST(HeadphoneModelBadgeChoice, ModelOrSymbol) {
    using M = HeadphoneMotion;
    struct Case {
        bool allowed, reduceMotion, stillUnderReduceMotion, device;
        M motion;
        std::optional<M> expected;
        bool asksDevice;
    };
    const Case cases[] = {
        {false, false, false, true, M::loop, std::nullopt, false},  // not allowed: never asks for the device
        {true, false, false, true, M::loop, M::loop, true},
        {true, false, false, false, M::loop, std::nullopt, true},   // no device
        {true, true, false, true, M::loop, std::nullopt, false},    // reduce motion: the symbol
        {true, true, true, true, M::loop, M::still, true},          // ... or a still model
        {true, true, true, false, M::peekTurn, std::nullopt, true},
        {true, false, true, true, M::peekTurn, M::peekTurn, true},
    };
    for (const auto& c : cases) {
        int asked = 0;
        auto got = HeadphoneModelBadge::modelMotion(c.allowed, c.reduceMotion, c.stillUnderReduceMotion, c.motion, [&] {
            ++asked;
            return c.device;
        });
        EXPECT_EQ(got, c.expected) << c.allowed << c.reduceMotion << c.stillUnderReduceMotion << c.device;
        EXPECT_EQ(asked > 0, c.asksDevice);
    }
}

TEST(HeadphoneModelBadgeSymbol, FirstKnownNameElseHeadphones) {
    // Every kind's own list reaches the theme's headphones picture.
    for (auto kind : HeadphoneModelKinds::allCases) {
        const auto name = HeadphoneModelBadge::firstSymbol(HeadphoneModelKinds::symbols(kind));
        EXPECT_TRUE(platform::hasSymbol(name)) << name;
    }
    EXPECT_EQ(HeadphoneModelBadge::firstSymbol({"airpodspro", "airpodsmax", "earbuds"}), "headphones");
    EXPECT_EQ(HeadphoneModelBadge::firstSymbol({}), "headphones");
    EXPECT_EQ(HeadphoneModelBadge::firstSymbol({"airpodsmax", "hifispeaker"}), "hifispeaker");
}

// Pixels of a picture that are plainly the red symbol.
int redPixels(const platform::ImageRef& image) {
    int n = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const auto c = image->pixel(x, y);
            if (c.a > 0.3 && c.r > 0.6 && c.g < 0.25 && c.b < 0.25) ++n;
        }
    return n;
}

// The badge in a host: the symbol alone when the model is not allowed (the device never asked);
// otherwise the symbol until the model's first frame, then the model.
TEST_F(HeadphoneModelViewFixture, TheBadgeShowsTheSymbolUntilTheModelsFirstFrame) {
    auto makeHost = [&](bool allowed) {
        HeadphoneModelBadge badge{.kind = HeadphoneModelKind::earbuds,
                                  .motion = HeadphoneMotion::still,
                                  .allowed = allowed,
                                  .symbol = std::nullopt,
                                  .symbolSize = 30,
                                  .tint = platform::Color(1, 0, 0)};
        auto h = host();
        return std::make_shared<platform::ui::ViewHost>(
            [badge, h] { return badge.body().frame(60, 50).environment(headphoneModelHostKey, h); }, platform::Size{60, 50}, 2);
    };
    auto refused = makeHost(false);
    refused->layout();
    EXPECT_TRUE(refused->find("headphones.badge.symbol"));
    EXPECT_FALSE(refused->find("headphones.badge.model"));
    EXPECT_EQ(deviceQuestions, 0);
    vt.runPending();
    EXPECT_GT(redPixels(refused->render()), 20);

    auto shown = makeHost(true);
    ASSERT_TRUE(shown->find("headphones.badge.model"));
    EXPECT_EQ(shown->find("headphones.badge.model")->label, "Headphones");
    EXPECT_FALSE(shown->find("headphones.badge.symbol"));
    EXPECT_EQ(deviceQuestions, 1);
    const int before = redPixels(shown->render());
    EXPECT_GT(before, 20);
    // The renderer comes ready off the main thread; the first frame then asks for a new layout.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return shown->needsLayout(); }, 60));
    // The first-frame notice comes through the main queue; the fade starts at the next layout.
    vt.runPending();
    shown->layout();
    vt.advance(0.1);
    // Half-way through the 0.2 s fade both show.
    const int during = redPixels(shown->render());
    EXPECT_LT(during, before);
    vt.advance(0.3);
    const auto after = shown->render();
    EXPECT_EQ(redPixels(after), 0);
    int opaque = 0;
    for (int y = 0; y < after->height(); ++y)
        for (int x = 0; x < after->width(); ++x) opaque += after->pixel(x, y).a > 0.5;
    EXPECT_GT(opaque, 50) << "the model shows";
}

}  // namespace tolvin::headphone_model_view_test
