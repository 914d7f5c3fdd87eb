// A glow view's drawables: sized from the window's scale (2 without a window), throttled by its
// gate, and every drawable handed out comes back to the gate, shown or given back unshown.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Glow/GlowView.h"
#include "app/Rendering/GlowRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "support/GpuFaults.h"
#include "platform/runtime/Clock.h"

namespace glow_view_test {
namespace {

namespace gpu = platform::gpu;

class GlowViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tolvin::ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                              "Resources");
        device = tolvin::ShaderLibrary::device();
        auto library = tolvin::ShaderLibrary::library();
        ASSERT_TRUE(device && library);
        renderer = tolvin::GlowRenderer::make(device, *library);
        ASSERT_TRUE(renderer);
    }
    void TearDown() override { tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt); }

    tolvin::GlowUniforms record(double presence = 1) {
        tolvin::GlowLook l;
        l.presence = presence;
        return tolvin::GlowRenderer::uniforms(l, {{40, 30}, 2, {}, 0});
    }

    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<tolvin::GlowRenderer> renderer;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
};

TEST_F(GlowViewTest, DrawablesFollowTheWindowsScale) {
    tolvin::GlowView view({40, 30}, device, clock);
    EXPECT_FALSE(view.isOpaque());
    view.drawingLayer();
    EXPECT_EQ(view.layer()->drawableSize(), (std::pair<std::int32_t, std::int32_t>{80, 60}));  // no window: 2
    view.setWindowScale(1);
    view.drawingLayer();
    EXPECT_EQ(view.layer()->drawableSize(), (std::pair<std::int32_t, std::int32_t>{40, 30}));
    view.setWindowScale(0);  // a window that says nothing usable
    view.setBounds({50, 30});
    view.drawingLayer();
    EXPECT_EQ(view.layer()->drawableSize(), (std::pair<std::int32_t, std::int32_t>{100, 60}));
    EXPECT_EQ(view.layer()->maximumDrawableCount(), 3);
    EXPECT_EQ(view.layer()->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
}

TEST_F(GlowViewTest, ShownFramesFreeTheGate) {
    tolvin::GlowView view({40, 30}, device, clock);
    const double now = clock->mediaTime();
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        auto drawable = view.freeDrawable(now);
        ASSERT_TRUE(drawable);
        EXPECT_TRUE(renderer->draw(record(frame % 2), drawable, std::nullopt));
        drawable.reset();
        view.layer()->waitForPresentations();
        EXPECT_EQ(view.waiting(), 0);
    }
}

// A frame whose command buffer could not be made used to keep its drawable: two such frames and
// the gate refused every request until it gave the drawables up a second later.
TEST_F(GlowViewTest, AFrameNotDrawnGivesItsDrawableBackToTheGate) {
    tolvin::GlowView view({40, 30}, device, clock);
    const double now = clock->mediaTime();
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        auto drawable = view.freeDrawable(now);
        ASSERT_TRUE(drawable) << "the gate still refuses: a drawable was never given back";
        {
            gpu::ScopedFaults faults({.commandBufferFailures = 1});
            EXPECT_FALSE(renderer->draw(record(), drawable, now + 0.016));
        }
        drawable.reset();
        view.layer()->waitForPresentations();
        EXPECT_EQ(view.waiting(), 0);
        EXPECT_EQ(view.layer()->drawablesInUse(), 0);
    }
    // The next frame draws as usual.
    auto drawable = view.freeDrawable(now);
    ASSERT_TRUE(drawable);
    EXPECT_TRUE(renderer->draw(record(), drawable, std::nullopt));
}

TEST_F(GlowViewTest, TheGateHoldsBackWhileDrawablesAreOut) {
    tolvin::GlowView view({40, 30}, device, clock);
    const double now = clock->mediaTime();
    std::vector<std::shared_ptr<gpu::Drawable>> held;
    while (auto d = view.freeDrawable(now)) {
        held.push_back(d);
        ASSERT_LE(held.size(), 3u);
    }
    EXPECT_GE(held.size(), 1u);
    EXPECT_EQ(view.waiting(), int(held.size()));
    for (auto& d : held) d->giveBack();
    held.clear();
    view.layer()->waitForPresentations();
    EXPECT_EQ(view.waiting(), 0);
    EXPECT_TRUE(view.freeDrawable(now));
}

}  // namespace
}  // namespace glow_view_test
