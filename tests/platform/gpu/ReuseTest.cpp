// Passes and command buffers that ran are handed out again: the bytes of each draw stay its own,
// what a pass bound is let go once its buffer ran, an encoder kept past its buffer is harmless, and
// a warm stream of frames makes no heap allocation on the encoding thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#include "GPUTestSupport.h"
#include "platform/gpu/Layer.h"

namespace {
// The heap allocations of the calling thread, and of every thread (this program's operator new
// counts them).
thread_local std::uint64_t threadAllocations = 0;
std::atomic<std::uint64_t> processAllocations{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
    ++threadAllocations;
    processAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace gpu_test::reuse_test {

using tolvin::shaders::TestPatternUniforms;

class ReuseTest : public GPUTest {
protected:
    // A solid colour across the whole target (the checker band is empty).
    static TestPatternUniforms flat(float4 colour) {
        TestPatternUniforms u{};
        u.viewport = {8, 4};
        u.band = 0;
        u.cell = 1;
        u.left = u.right = u.checker = colour;
        return u;
    }
};

TEST_F(ReuseTest, EachDrawKeepsItsBytesAcrossReusedPasses) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    const float4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Passes of different shapes in turn, so a reused pass is refilled with fewer or more bytes.
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        const float4 left = colours[frame % 3], right = colours[(frame + 1) % 3];
        auto cb = queue->makeCommandBuffer();
        if (frame % 2) {
            auto first = cb->makeRenderCommandEncoder(clearPass(t));
            first->setLabel("a pass with nothing drawn");
            first->endEncoding();
        }
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setLabel("two halves");
        enc->setRenderPipelineState(pipeline);
        for (int half = 0; half < 2; ++half) {
            const TestPatternUniforms u = flat(half == 0 ? left : right);
            enc->setFragmentBytes(&u, sizeof u, 0);
            enc->setScissorRect({half * 4, 0, 4, 4});
            enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        }
        enc->endEncoding();
        enc.reset();
        ASSERT_EQ(run(cb), std::nullopt);
        EXPECT_COLOR_NEAR(t->readPixel(1, 2), left.x, left.y, left.z, 1, 0.01);
        EXPECT_COLOR_NEAR(t->readPixel(6, 2), right.x, right.y, right.z, 1, 0.01);
    }
}

TEST_F(ReuseTest, WhatAPassBoundIsLetGoAndAKeptEncoderOutlivesItsBuffer) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    auto bound = solid({1, 1, 1, 1});
    std::weak_ptr<gpu::Texture> watch = bound;
    std::shared_ptr<gpu::RenderCommandEncoder> kept;
    {
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setRenderPipelineState(pipeline);
        enc->setFragmentTexture(std::move(bound), 0);
        const TestPatternUniforms u = flat({1, 0, 0, 1});
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        enc.reset();
        ASSERT_EQ(run(cb), std::nullopt);
    }
    EXPECT_TRUE(watch.expired());

    {
        auto cb = queue->makeCommandBuffer();
        kept = cb->makeRenderCommandEncoder(clearPass(t));
        // The buffer goes while its encoder is still open: ending it later changes nothing.
    }
    kept->endEncoding();
    kept.reset();

    // The queue still works, with whatever it kept.
    auto cb = queue->makeCommandBuffer();
    auto enc = cb->makeRenderCommandEncoder(clearPass(t));
    enc->setRenderPipelineState(pipeline);
    const TestPatternUniforms u = flat({0, 0, 1, 1});
    enc->setFragmentBytes(&u, sizeof u, 0);
    enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
    enc->endEncoding();
    ASSERT_EQ(run(cb), std::nullopt);
    EXPECT_COLOR_NEAR(t->readPixel(3, 1), 0, 0, 1, 1, 0.01);
}

// A frame as a renderer encodes it: a pass with bytes and a texture, a completed handler holding a
// shared counter and the caller's own std::function, committed and waited for off the timing.
TEST_F(ReuseTest, AWarmStreamOfFramesAllocatesNothingOnTheEncodingThread) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 8, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    auto bound = solid({1, 1, 1, 1});
    auto ran = std::make_shared<int>(0);
    const auto frame = [&](std::uint64_t& allocations, std::uint64_t& committing) {
        std::promise<void> done;
        auto finished = done.get_future();
        std::function<void()> completion = [&done] { done.set_value(); };
        const std::uint64_t before = threadAllocations;
        auto cb = queue->makeCommandBuffer();
        cb->setLabel("frame");
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setLabel("pass");
        enc->setRenderPipelineState(pipeline);
        enc->setFragmentTexture(bound, 0);
        const TestPatternUniforms u = flat({0, 1, 0, 1});
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        enc.reset();
        cb->addCompletedHandler([ran, completion = std::move(completion)](gpu::CommandBuffer&) {
            ++*ran;
            completion();
        });
        allocations += threadAllocations - before;
        const std::uint64_t beforeCommit = threadAllocations;
        cb->commit();
        cb.reset();
        committing += threadAllocations - beforeCommit;
        finished.wait();
    };
    // Warm: three frames at once (as three in flight), so that a buffer not yet back when the
    // next frame starts has grown spares beside it; then a few in turn.
    {
        std::vector<std::shared_ptr<gpu::CommandBuffer>> three;
        for (int i = 0; i < 3; ++i) {
            auto cb = queue->makeCommandBuffer();
            cb->makeRenderCommandEncoder(clearPass(t))->endEncoding();
            cb->addCompletedHandler([](gpu::CommandBuffer&) {});
            three.push_back(std::move(cb));
        }
        for (auto& cb : three) cb->commit();
        for (auto& cb : three) cb->waitUntilCompleted();
    }
    std::uint64_t warming = 0, warmingCommits = 0, encoding = 0, committing = 0;
    for (int i = 0; i < 4; ++i) frame(warming, warmingCommits);
    constexpr int frames = 48;
    for (int i = 0; i < frames; ++i) frame(encoding, committing);
    EXPECT_EQ(*ran, 4 + frames);
    EXPECT_EQ(encoding, 0u) << "buffer handle, encoder, bytes or completed handler";
    // The queue's task allocates nothing; the runtime's serial queue behind it takes a block of
    // room for 16 tasks now and then (and at times a larger table of blocks).
    EXPECT_LE(committing, std::uint64_t(frames / 8));
    EXPECT_COLOR_NEAR(t->readPixel(3, 1), 0, 1, 0, 1, 0.01);
}

// A pass named at length, drawn in many scissored parts (as a picture drawn where it changed):
// running it allocates nothing per draw on any thread. Its checks named the pass in a new string
// for every draw.
TEST_F(ReuseTest, ALongNamedPassOfManyDrawsRunsWithoutAllocations) {
    auto t = target(gpu::PixelFormat::rgba8Unorm, 32, 4);
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::rgba8Unorm);
    auto bound = solid({1, 1, 1, 1});
    constexpr int parts = 16;
    const auto frame = [&](int i) {
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(t));
        enc->setLabel("a pass whose name is longer than a short string");
        enc->setRenderPipelineState(pipeline);
        enc->setFragmentTexture(bound, 3);
        for (int part = 0; part < parts; ++part) {
            const TestPatternUniforms u = flat(part % 2 == i % 2 ? float4{1, 0, 0, 1} : float4{0, 0, 1, 1});
            enc->setFragmentBytes(&u, sizeof u, 0);
            enc->setScissorRect({part * 2, 0, 2, 4});
            enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        }
        enc->endEncoding();
        enc.reset();
        ASSERT_EQ(run(cb), std::nullopt);
    };
    constexpr int warm = 8, frames = 48;
    for (int i = 0; i < warm; ++i) frame(i);
    const std::uint64_t before = processAllocations;
    for (int i = 0; i < frames; ++i) frame(i);
    const std::uint64_t made = processAllocations - before;
    // The runtime's serial queue takes room for its next tasks now and then; nothing a draw.
    EXPECT_LE(made, std::uint64_t(frames / 4)) << made << " allocations in " << frames << " frames of " << parts
                                                 << " draws";
    // Every part drawn with its own bytes: the last frame (odd) has blue in its even parts.
    EXPECT_COLOR_NEAR(t->readPixel(0, 1), 0, 0, 1, 1, 0.01);
    EXPECT_COLOR_NEAR(t->readPixel(3, 1), 1, 0, 0, 1, 0.01);
    EXPECT_COLOR_NEAR(t->readPixel(28, 1), 0, 0, 1, 1, 0.01);
    EXPECT_COLOR_NEAR(t->readPixel(31, 1), 1, 0, 0, 1, 0.01);
}

// Drawables come back for the next frames with the room they took: a warm stream of frames through
// a layer, each saying where it drew and told shown to one handler for all, allocates nothing on
// any thread but the runtime's queues' room for their next tasks now and then. The window's side
// sees each frame's own rectangles, and a drawable still held when its layer goes is let go safely.
TEST_F(ReuseTest, AWarmStreamOfDrawablesAllocatesNothing) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(16, 8);
    layer->setMaximumDrawableCount(3);
    std::atomic<int> shown{0}, handled{0}, ownHandled{0}, lastRects{-1};
    layer->setPresentationTarget([&](const gpu::Texture&, const std::optional<std::vector<gpu::PixelRect>>& drawn) {
        lastRects = drawn ? int(drawn->size()) : -1;
        ++shown;
        return true;
    });
    layer->setDrawablePresentedHandler([&](gpu::Drawable& d) {
        EXPECT_GT(d.presentedTime(), 0);
        ++handled;
    });
    auto pipeline = renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::bgra8Unorm);
    std::vector<gpu::PixelRect> rects{{0, 0, 16, 2}, {0, 6, 16, 2}};
    std::vector<std::uint64_t> ids;
    ids.reserve(256);
    auto* own = &ownHandled;
    const auto frame = [&](int i) {
        auto d = layer->nextDrawable();
        ASSERT_TRUE(d);
        ids.push_back(d->drawableID());
        d->addPresentedHandler([own](gpu::Drawable&) { ++*own; });  // small: kept inside the handler
        if (i % 2 == 0) d->setDrawnRects(rects);
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(d->texture()));
        enc->setRenderPipelineState(pipeline);
        const TestPatternUniforms u = flat({0, 1, 0, 1});
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        enc.reset();
        cb->present(d);
        d.reset();
        cb->commit();
        cb.reset();
        layer->waitForPresentations();
        EXPECT_EQ(lastRects, i % 2 == 0 ? 2 : -1) << "frame " << i;
    };
    constexpr int warm = 32, frames = 192;
    for (int i = 0; i < warm; ++i) frame(i);
    const std::uint64_t before = processAllocations;
    for (int i = warm; i < warm + frames; ++i) frame(i);
    const std::uint64_t made = processAllocations - before;
    EXPECT_EQ(shown, warm + frames);
    EXPECT_EQ(handled, warm + frames);
    EXPECT_EQ(ownHandled, warm + frames);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) && std::adjacent_find(ids.begin(), ids.end()) == ids.end());
    // Two queues a frame (the device's and the presenter's), each taking room for 16 tasks at a time.
    EXPECT_LE(made, std::uint64_t(frames / 4)) << made << " allocations in " << frames << " frames";

    auto kept = layer->nextDrawable();
    ASSERT_TRUE(kept);
    layer.reset();
    EXPECT_TRUE(kept->texture());
    kept.reset();  // its layer gone: deleted, not handed back
}

// Handlers of any size run once, in order, and what they hold goes once the buffer ran.
TEST_F(ReuseTest, CompletedHandlersSmallAndLargeRunOnceAndLetGo) {
    auto held = std::make_shared<int>(0);
    std::vector<int> order;
    struct Large {
        std::shared_ptr<int> held;
        std::vector<int>* order;
        char padding[gpu::CompletedHandler::inlineBytes] = {};
        void operator()(gpu::CommandBuffer&) const { order->push_back(2); }
    };
    gpu::CompletedHandler small = [held, &order](gpu::CommandBuffer&) { order.push_back(1); };
    gpu::CompletedHandler large = Large{held, &order};
    EXPECT_TRUE(small.isInline());
    EXPECT_FALSE(large.isInline());
    gpu::CompletedHandler moved = std::move(large);
    EXPECT_FALSE(large);
    EXPECT_EQ(held.use_count(), 3);

    auto cb = queue->makeCommandBuffer();
    cb->addCompletedHandler(std::move(small));
    cb->addCompletedHandler(std::move(moved));
    cb->addCompletedHandler([&order](gpu::CommandBuffer& done) {
        order.push_back(done.status() == gpu::CommandBufferStatus::completed ? 3 : -3);
    });
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace gpu_test::reuse_test
