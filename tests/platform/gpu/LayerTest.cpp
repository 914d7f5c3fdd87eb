// Drawables: how many are out, waiting for one, presenting at a time, the window layer's hook.
#include <gtest/gtest.h>

#include <future>

#include "GPUTestSupport.h"
#include "support/GpuFaults.h"
#include "platform/gpu/Layer.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"


namespace gpu_test {
namespace {

class LayerTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        clock = std::make_shared<platform::VirtualClock>();
        layer = std::make_shared<gpu::DrawableLayer>(device, clock);
        layer->setDrawableSize(32, 16);
    }
    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<gpu::DrawableLayer> layer;
};

TEST_F(LayerTest, HandsOutAtMostTheMaximumAndGivesDroppedOnesBack) {
    layer->setNextDrawableTimeout(0);
    auto a = layer->nextDrawable();
    auto b = layer->nextDrawable();
    auto c = layer->nextDrawable();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->texture()->width(), 32);
    EXPECT_EQ(a->texture()->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(layer->nextDrawable(), nullptr);  // all three out, no time to wait
    b.reset();                                  // dropped unshown: back to the layer
    EXPECT_TRUE(layer->nextDrawable());

    layer->setMaximumDrawableCount(2);
    EXPECT_EQ(layer->maximumDrawableCount(), 2);
    layer->setMaximumDrawableCount(7);
    EXPECT_EQ(layer->maximumDrawableCount(), 3);

    layer->setDrawableSize(0, 10);
    EXPECT_EQ(layer->nextDrawable(), nullptr);
}

TEST_F(LayerTest, NextDrawableWaitsUntilOneIsPresented) {
    layer->setMaximumDrawableCount(2);
    layer->setAllowsNextDrawableTimeout(false);
    auto a = layer->nextDrawable();
    auto b = layer->nextDrawable();
    auto waiter = std::async(std::launch::async, [&] { return layer->nextDrawable(); });
    EXPECT_EQ(layer->drawablesInUse(), 2);
    auto cb = queue->makeCommandBuffer();
    cb->present(a);
    cb->commit();
    auto next = waiter.get();
    ASSERT_TRUE(next);
    EXPECT_NE(next->drawableID(), a->drawableID());
    EXPECT_EQ(next->texture(), a->texture());  // the presented one's texture, reused
}

TEST_F(LayerTest, TextureFaultGivesNoDrawable) {
    gpu::Faults f;
    f.textureAllocationFailures = 1;
    gpu::ScopedFaults faults(f);
    EXPECT_EQ(layer->nextDrawable(), nullptr);
    EXPECT_TRUE(layer->nextDrawable());
}

TEST_F(LayerTest, PresentedFramesReachTheHookInOrderNotBeforeTheirTime) {
    std::vector<std::pair<std::uint64_t, std::uint8_t>> seen;  // drawable, first byte (blue of BGRA)
    std::mutex m;
    layer->setPresentationHandler([&](const gpu::PresentedFrame& f) {
        std::lock_guard lock(m);
        EXPECT_EQ(f.width, 32);
        EXPECT_EQ(f.bytesPerRow, 32u * 4);
        seen.push_back({f.drawableID, f.pixels[0]});
    });
    const double t0 = clock->mediaTime();
    std::vector<double> times;
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        auto d = layer->nextDrawable();
        ASSERT_TRUE(d);
        ids.push_back(d->drawableID());
        d->addPresentedHandler([&](gpu::Drawable& p) {
            std::lock_guard lock(m);
            times.push_back(p.presentedTime());
        });
        auto cb = queue->makeCommandBuffer();
        auto e = cb->makeRenderCommandEncoder(clearPass(d->texture(), {0, 0, i == 0 ? 1.0 : 0.5, 1}));
        e->endEncoding();
        cb->present(d, t0 + 0.5 * (i + 1));
        cb->commit();
    }
    // The layer's clock stands before both times; the frames are shown once it has moved past
    // them, and their presented time tells they were not shown earlier.
    clock->advance(1.0);
    layer->waitForPresentations();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(ids[0], std::uint8_t(255)));
    EXPECT_EQ(seen[1], std::make_pair(ids[1], std::uint8_t(128)));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[0], t0 + 1.0);
    EXPECT_DOUBLE_EQ(times[1], t0 + 1.0);
    EXPECT_EQ(layer->drawablesInUse(), 0);
}

TEST_F(LayerTest, ADrawableIsShownOnce) {
    int shown = 0;
    layer->setPresentationHandler([&](const gpu::PresentedFrame&) { ++shown; });
    auto d = layer->nextDrawable();
    d->present();
    d->present();
    layer->waitForPresentations();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(d->presentedTime(), clock->mediaTime());  // the second request did not reset it
}

// A layer that shows on the queue's thread: a frame with nothing queued before it is shown where
// its command buffer finished; one behind a frame still waiting for its time keeps its place.
TEST_F(LayerTest, ShownOnTheQueuesThreadOnlyWithNothingQueuedBeforeIt) {
    layer->setShowsOnQueueThread(true);
    std::vector<std::pair<std::uint64_t, std::string>> seen;  // drawable, where it was shown
    std::mutex m;
    layer->setPresentationHandler([&](const gpu::PresentedFrame& f) {
        std::lock_guard lock(m);
        seen.push_back({f.drawableID, platform::currentQueueLabel()});
    });
    // Each frame's buffer is waited for, so its show has been decided before the clock moves.
    const auto frame = [&](std::optional<double> at) {
        auto d = layer->nextDrawable();
        EXPECT_TRUE(d);
        if (!d) return std::uint64_t(0);
        auto cb = queue->makeCommandBuffer();
        cb->makeRenderCommandEncoder(clearPass(d->texture(), {0, 0, 1, 1}))->endEncoding();
        if (at) cb->present(d, *at);
        else cb->present(d);
        cb->commit();
        cb->waitUntilCompleted();
        return d->drawableID();
    };
    const std::string queueThread = "dev.tolvin.gpu.queue", layerThread = "dev.tolvin.gpu.present";
    const auto waiting = frame(clock->mediaTime() + 0.5);  // waits for its time on the layer's thread
    const auto behind = frame(std::nullopt);               // due now, but behind it
    clock->advance(1.0);
    layer->waitForPresentations();
    const auto alone = frame(std::nullopt);
    layer->waitForPresentations();
    layer->setShowsOnQueueThread(false);
    const auto off = frame(std::nullopt);
    layer->waitForPresentations();
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::string>>{
                        {waiting, layerThread}, {behind, layerThread}, {alone, queueThread}, {off, layerThread}}));
    EXPECT_EQ(layer->drawablesInUse(), 0);
}

}  // namespace
}  // namespace gpu_test
