// The lyrics surface: its drawable size, click-through, busy slots, and frames that could not be
// drawn reported as such, with the drawable given back so the next tick draws at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LyricsRendererSupport.h"
#include "app/Rendering/ConstellationView.h"
#include "support/GpuFaults.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"

namespace constellation_view_test {

using namespace tolvin;
using namespace lyrics_renderer_support;

TEST(ConstellationViewSize, FollowsTheScaleInsideItsWindow) {
    struct Case {
        Size points;
        std::optional<double> window, inWindow;
        double scale;
        std::pair<int, int> pixels;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{400, 200}, 2.0, 1.0, 2.0, {800, 400}},
        {{400, 200}, 2.0, 0.4, 0.8, {320, 160}},       // a preview at 40 %
        {{400, 200}, 2.0, 0.05, 0.2, {80, 40}},        // at 5 %: the 10 % floor
        {{400, 0.5}, 2.0, 1.0, 2.0, {800, 1}},         // half a point high: still a pixel
        {{400, 200}, std::nullopt, std::nullopt, 2.0, {800, 400}},
        {{400, 200}, 0.0, nan, 2.0, {800, 400}},       // nonsense scales fall back
        {{300, 100}, 1.0, 3.0, 1.0, {300, 100}},       // never above the backing scale
    };
    auto clock = std::make_shared<platform::VirtualClock>();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.points.width) + "x" + std::to_string(c.points.height));
        ConstellationView view(clock);
        view.setFrameSize(c.points);
        view.setScale(c.window, c.inWindow);
        EXPECT_DOUBLE_EQ(view.backingScale(), c.scale);
        EXPECT_EQ(view.layer()->drawableSize(), c.pixels);
        EXPECT_FALSE(view.hitTest({10, 10}));
    }
}

// Drawn in its window, the picture leaves the drawable at the size this view chose: a preview at
// 40 % keeps its smaller drawable instead of being reset to the window's pixels.
TEST(ConstellationViewSize, DrawingThePictureKeepsTheScaledDrawable) {
    auto clock = std::make_shared<platform::VirtualClock>();
    ConstellationView view(clock);
    view.setFrameSize({400, 200});
    view.setScale(2.0, 0.4);
    platform::ui::ViewHost host(view.view(), {400, 200});
    host.setScale(2);
    host.colorAt({10, 10});
    EXPECT_EQ(view.surface()->pixelSize(), (std::pair<std::int32_t, std::int32_t>{800, 400}));
    EXPECT_EQ(view.layer()->drawableSize(), (std::pair<int, int>{320, 160}));
}

class ConstellationViewDraw : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        shared = std::shared_ptr<LyricsRenderer>(std::move(renderer));
        view = std::make_unique<ConstellationView>(clock, device);
        view->setRenderer(shared);
        view->setFrameSize({40, 30});
        view->setScale(1.0, 1.0);
        look.mode = 2;
    }
    // Waits until every presented or given-back drawable reached its handlers.
    void settle() { view->layer()->waitForPresentations(); }

    std::shared_ptr<LyricsRenderer> shared;
    std::unique_ptr<ConstellationView> view;
    FrameLook look;
    const std::vector<SceneInstance> list{box(10, 10, 4, 4, {1, 1, 1, 1})};
};

TEST_F(ConstellationViewDraw, DrawsAndCountsEveryFrameShown) {
    std::uint64_t before = view->surface()->frameCount();
    ASSERT_TRUE(view->draw(list, look, clock->mediaTime()));
    settle();
    EXPECT_EQ(view->surface()->frameCount(), before + 1);
    EXPECT_EQ(view->waiting(), 0);
}

TEST_F(ConstellationViewDraw, TooSmallOrWithoutRendererCountsAsDrawnWithoutDrawing) {
    view->setFrameSize({40, 0.5});
    EXPECT_TRUE(view->draw(list, look, clock->mediaTime()));
    EXPECT_EQ(view->layer()->drawablesInUse(), 0);
    view->setFrameSize({40, 30});
    view->setRenderer(nullptr);
    EXPECT_TRUE(view->draw(list, look, clock->mediaTime()));
    EXPECT_EQ(view->layer()->drawablesInUse(), 0);
}

TEST_F(ConstellationViewDraw, BusySlotsRefuseAtOnceWithoutTakingADrawable) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shared->inFlight().try_acquire());
    EXPECT_FALSE(view->draw(list, look, clock->mediaTime()));
    EXPECT_EQ(view->layer()->drawablesInUse(), 0);
    EXPECT_EQ(view->waiting(), 0);
    for (int i = 0; i < 3; ++i) shared->inFlight().release();
    EXPECT_TRUE(view->draw(list, look, clock->mediaTime()));
    settle();
}

// A new size (a window dragged larger) waits for the frames of the old size: its drawable and
// targets are cleared on the device behind them, which would hold the calling thread. The same
// size goes on with frames in flight.
TEST_F(ConstellationViewDraw, ANewSizeWaitsForTheFramesOfTheOldOneToBeShown) {
    const double later = clock->mediaTime() + 0.5;  // shown once the virtual clock gets there
    ASSERT_TRUE(view->draw(list, look, later));
    EXPECT_EQ(view->waiting(), 1);

    view->setFrameSize({48, 30});
    const int inUse = view->layer()->drawablesInUse();
    EXPECT_FALSE(view->draw(list, look, later));
    EXPECT_EQ(view->layer()->drawablesInUse(), inUse) << "no drawable asked for";
    EXPECT_EQ(view->waiting(), 1);

    view->setFrameSize({40, 30});
    EXPECT_TRUE(view->draw(list, look, later)) << "the size of the frames in flight goes on";
    EXPECT_EQ(view->waiting(), 2);

    clock->advance(1);
    settle();
    EXPECT_EQ(view->waiting(), 0);
    view->setFrameSize({48, 30});
    const std::uint64_t shown = view->surface()->frameCount();
    ASSERT_TRUE(view->draw(list, look, clock->mediaTime())) << "nothing in flight: the new size at once";
    settle();
    EXPECT_EQ(view->surface()->frameCount(), shown + 1);
}

// Just joined a window, the view keeps one frame on the device until one is shown: the layer reads
// a frame back through the device's one queue, and a second frame committed meanwhile would run
// first and hold up the window's first picture. Once one is shown, frames follow one another.
TEST_F(ConstellationViewDraw, JustInAWindowOneFrameAtATimeUntilOneIsShown) {
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    auto window = server->makeWindow({0, 0, 40, 30});
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "the first window" : "the same view in its window again");
        view->setWindow(window);
        const double later = clock->mediaTime() + 0.5;  // shown once the virtual clock gets there
        ASSERT_TRUE(view->draw(list, look, later));
        EXPECT_FALSE(view->draw(list, look, later)) << "a second frame before the first is shown";
        EXPECT_EQ(view->waiting(), 1);
        clock->advance(1);
        settle();
        ASSERT_EQ(view->waiting(), 0);
        const double next = clock->mediaTime() + 0.5;
        ASSERT_TRUE(view->draw(list, look, next));
        EXPECT_TRUE(view->draw(list, look, next)) << "frames follow one another once one is shown";
        EXPECT_EQ(view->waiting(), 2);
        clock->advance(1);
        settle();
    }
    view->setWindow({});
}

TEST_F(ConstellationViewDraw, FailedFramesAreNotDrawnAndTheNextTickDrawsAtOnce) {
    // Fill every drawable slot once, so the drawables' own textures exist before faults start.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(view->draw(list, look, clock->mediaTime()));
        settle();
    }
    struct Case {
        const char* name;
        gpu::Faults faults;
        FrameLook look;
    };
    FrameLook resized = look;
    resized.scene = {0, 0, 20, 20};  // new targets, which the fault refuses
    const Case cases[] = {
        {"no command buffer", {.commandBufferFailures = 1}, look},
        {"no scene target", {.textureAllocationFailures = -1}, resized},
        {"no encoder for the compose", {.encoderFailures = -1}, look},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t shown = view->surface()->frameCount();
        {
            gpu::ScopedFaults f(c.faults);
            EXPECT_FALSE(view->draw(list, c.look, clock->mediaTime()));
        }
        settle();
        EXPECT_EQ(view->waiting(), 0);  // the gate heard at once; the virtual clock never moved
        EXPECT_EQ(view->surface()->frameCount(), shown);
        EXPECT_TRUE(view->draw(list, look, clock->mediaTime()));
        settle();
        EXPECT_EQ(view->surface()->frameCount(), shown + 1);
    }
}

TEST_F(ConstellationViewDraw, NoDrawableIsNotDrawn) {
    gpu::Faults none;
    none.textureAllocationFailures = 1;  // the layer cannot make its first drawable
    {
        gpu::ScopedFaults f(none);
        EXPECT_FALSE(view->draw(list, look, clock->mediaTime()));
    }
    EXPECT_EQ(view->waiting(), 0);
    int freeSlots = 0;
    while (shared->inFlight().try_acquire()) ++freeSlots;
    for (int i = 0; i < freeSlots; ++i) shared->inFlight().release();
    EXPECT_EQ(freeSlots, 3);
    EXPECT_TRUE(view->draw(list, look, clock->mediaTime()));
    settle();
}

// Targets made ahead (while the pipelines are still being built) are the ones the frame of that
// size draws into: the scene's rectangle when the look has one, else the output; the bloom and
// pool levels follow the scene. A frame of another size makes its own.
TEST_F(ConstellationViewDraw, TargetsMadeAheadAreTheOnesTheFrameDrawsInto) {
    struct Case {
        GpuFloat4 scene;
        int width, height;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, 40, 30}, Case{{4, 2, 21, 13}, 21, 13}}) {
        look.scene = c.scene;
        shared->prepareTargets(look, 40, 30);
        const auto made = shared->sceneTarget();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->width(), c.width);
        EXPECT_EQ(made->height(), c.height);
        ASSERT_TRUE(view->draw(list, look, clock->mediaTime()));
        settle();
        EXPECT_EQ(shared->sceneTarget(), made) << "drawn into the targets made ahead";
    }
    shared->prepareTargets(look, 40, 30);
    const auto kept = shared->sceneTarget();
    look.scene = {0, 0, 0, 0};
    view->setFrameSize({48, 30});
    ASSERT_TRUE(view->draw(list, look, clock->mediaTime()));
    settle();
    EXPECT_NE(shared->sceneTarget(), kept);
    EXPECT_EQ(shared->sceneTarget()->width(), 48);
}

}  // namespace constellation_view_test

namespace constellation_view_test {

namespace ui = platform::ui;

// A transparent frame among views: what lies beneath shows between the words, and clicks reach it.
TEST_F(ConstellationViewDraw, ATransparentFrameShowsTheViewBeneathBetweenTheWords) {
    bool tapped = false;
    ui::View content = ui::ZStack({
        ui::ColorView(platform::Color(0.1, 0.3, 0.9)).frame(40, 30).onTapGesture([&] { tapped = true; }),
        view->view(),
    });
    ui::ViewHost host(content, {40, 30});
    host.setScale(1);
    host.colorAt({1, 1});  // lays the views out at the host's size
    FrameLook clear;
    clear.mode = 4;
    ASSERT_TRUE(view->draw(list, clear, clock->mediaTime()));
    settle();
    host.setNeedsLayout();
    EXPECT_TRUE(host.colorAt({10, 10}).isClose(platform::Color(1, 1, 1), 0.03));  // the word
    EXPECT_TRUE(host.colorAt({30, 20}).isClose(platform::Color(0.1, 0.3, 0.9), 0.03));  // between
    host.click({30, 20});
    EXPECT_TRUE(tapped);
    tapped = false;
    host.click({10, 10});  // on a word too
    EXPECT_TRUE(tapped);
}

}  // namespace constellation_view_test
