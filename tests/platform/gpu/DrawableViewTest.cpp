// GPU frames inside a window's views: the drawable view shows what the layer presents, under the
// views drawn over it, at the window's backing scale, and lets clicks through where asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "GPUTestSupport.h"
#include "platform/gpu/Layer.h"
#include "platform/ui/DrawableView.h"
#include "platform/ui/ViewHost.h"


namespace gpu_test {
namespace {

namespace ui = platform::ui;
using platform::Color;
using tolvin::shaders::TestPatternUniforms;

class DrawableViewTest : public GPUTest {
protected:
    // Presents one frame: red on the left half blending to blue on the right, at `alpha`.
    void present(gpu::DrawableLayer& layer, float alpha) {
        auto drawable = layer.nextDrawable();
        ASSERT_TRUE(drawable);
        auto cb = queue->makeCommandBuffer();
        auto enc = cb->makeRenderCommandEncoder(clearPass(drawable->texture()));
        enc->setRenderPipelineState(
            renderPipeline("gpu_test_fullscreen_vertex", "gpu_test_pattern_fragment", gpu::PixelFormat::bgra8Unorm));
        TestPatternUniforms u{};
        u.left = {alpha, 0, 0, alpha};  // premultiplied
        u.right = {0, 0, alpha, alpha};
        enc->setFragmentBytes(&u, sizeof u, 0);
        enc->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        enc->endEncoding();
        cb->present(drawable);
        drawable.reset();
        ASSERT_EQ(run(cb), std::nullopt);
        layer.waitForPresentations();
    }
};

TEST_F(DrawableViewTest, ShowsPresentedFramesUnderTheViewsOverItAtTheBackingScale) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    auto surface = ui::DrawableSurface::attach(layer);
    std::atomic<int> frames{0};
    surface->setOnFrame([&] { ++frames; });
    bool tapped = false;
    ui::View content = ui::ZStack({
        ui::ColorView(Color(0, 1, 0)).frame(100, 50).onTapGesture([&] { tapped = true; }),
        ui::DrawableView(surface).allowsHitTesting(false),
        ui::ColorView(Color(1, 1, 1)).frame(20, 20).frame(100, 50, ui::Alignment::topLeading()),
    });
    ui::ViewHost host(content, {100, 50});
    host.setScale(2);

    // Before any frame: the views beneath show through; the layer takes the view's pixel size.
    EXPECT_TRUE(host.colorAt({50, 30}).isClose(Color(0, 1, 0), 0.02));
    EXPECT_EQ(surface->pixelSize(), (std::pair<std::int32_t, std::int32_t>{200, 100}));
    EXPECT_EQ(layer->drawableSize(), (std::pair<std::int32_t, std::int32_t>{200, 100}));

    present(*layer, 1.0f);
    EXPECT_EQ(frames.load(), 1);
    EXPECT_EQ(surface->frameCount(), 1u);
    host.setNeedsLayout();
    EXPECT_TRUE(host.colorAt({10, 10}).isClose(Color(1, 1, 1), 0.02));  // the view over it
    const Color left = host.colorAt({22, 30}), right = host.colorAt({97, 30});
    EXPECT_GT(left.r, 0.7);
    EXPECT_LT(left.b, 0.3);
    EXPECT_GT(right.b, 0.9);
    EXPECT_LT(right.g, 0.05);  // nothing of the green beneath an opaque frame

    // A half-transparent frame lets the green beneath through, premultiplied over.
    present(*layer, 0.5f);
    host.setNeedsLayout();
    const Color mixed = host.colorAt({97, 30});
    EXPECT_NEAR(mixed.g, 0.5, 0.03);
    EXPECT_NEAR(mixed.b, 0.5, 0.03);

    // Clicks go through the picture to the view beneath.
    host.click({60, 30});
    EXPECT_TRUE(tapped);
}

// A window's part drawn again over its transparent base: where the frame covers the part, its
// pixels are written as they are instead of cleared and blended over, and the part reads the same
// bytes as the whole picture drawn on a fresh canvas, the old pixels under it gone. Views over the
// frame blend over it; a view beneath it gets the part cleared first. At the backing scales 1 and 2,
// the frame at its own size and scaled to the view.
TEST_F(DrawableViewTest, APartDrawnAgainOverItsClearReadsAsTheWholePicture) {
    struct Case {
        const char* name;
        double scale;
        bool beneath;  // a view under the frame
        std::pair<std::int32_t, std::int32_t> frame;
    };
    const Case cases[] = {
        {"one for one", 1, false, {100, 50}},
        {"backing scale 2", 2, false, {200, 100}},
        {"frame scaled up", 1, false, {50, 25}},
        {"a view beneath", 1, true, {100, 50}},
        {"a view beneath, scale 2", 2, true, {200, 100}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto layer = std::make_shared<gpu::DrawableLayer>(device);
        auto surface = ui::DrawableSurface::attach(layer);
        surface->setSizesLayer(false);
        layer->setDrawableSize(k.frame.first, k.frame.second);
        present(*layer, 0.5f);
        std::vector<ui::View> layers;
        if (k.beneath) layers.push_back(ui::ColorView(Color(0, 1, 0, 0.5)).frame(30, 20).frame(100, 50, ui::Alignment::topLeading()));
        layers.push_back(ui::DrawableView(surface).allowsHitTesting(false));
        layers.push_back(ui::ColorView(Color(1, 1, 1, 0.5)).frame(20, 20).frame(100, 50, ui::Alignment::bottomTrailing()));
        ui::ViewHost host(ui::ZStack(std::move(layers)), {100, 50});
        host.setScale(k.scale);
        platform::Canvas whole(platform::Size(100, 50), k.scale);
        host.draw(whole);
        // The window's canvas holds an older picture; its parts are drawn again one by one.
        platform::Canvas window(platform::Size(100, 50), k.scale);
        window.fillRect({0, 0, 100, 50}, Color(1, 0, 0));
        const platform::Rect parts[] = {{0, 0, 100, 50}, {10, 5, 30, 20}, {70, 25, 30, 25}, {0, 40, 100, 10}};
        for (const auto& part : parts) {
            window.fillRect(part, Color(1, 0, 0));
            host.draw(window, part, Color::clear());
            const int x0 = int(part.minX() * k.scale), y0 = int(part.minY() * k.scale);
            const int x1 = int(part.maxX() * k.scale), y1 = int(part.maxY() * k.scale);
            int differ = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const Color a = window.pixelAt(x, y), b = whole.pixelAt(x, y);
                    differ += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
                }
            EXPECT_EQ(differ, 0) << "in the part at " << part.minX() << ", " << part.minY();
        }
        // The view beneath shows through the half-transparent frame.
        if (k.beneath) EXPECT_GT(window.pixelAt(int(5 * k.scale), int(5 * k.scale)).g, 0.1);
        // The frame is half transparent: nothing of the red shows through anywhere.
        EXPECT_LT(window.pixelAt(int(50 * k.scale), int(10 * k.scale)).r + window.pixelAt(int(90 * k.scale), int(10 * k.scale)).r, 1.2);
        EXPECT_NEAR(window.pixelAt(int(95 * k.scale), int(10 * k.scale)).a, 0.5, 0.02);
    }
}

// Frames of changing sizes, small and large (a large one kept in memory of its own, grown once it
// no longer fits, reused while it does): each is shown whole, scaled to the view.
TEST_F(DrawableViewTest, FramesOfEverySizeAreShownWhole) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    auto surface = ui::DrawableSurface::attach(layer);
    surface->setSizesLayer(false);
    ui::ViewHost host(ui::DrawableView(surface), {100, 50});
    host.setScale(1);
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{200, 100}, {2560, 1600}, {1280, 800}, {2600, 1700}, {64, 32}};
    std::uint64_t shown = 0;
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        layer->setDrawableSize(w, h);
        present(*layer, 1.0f);
        EXPECT_EQ(surface->frameCount(), ++shown);
        host.setNeedsLayout();
        const Color left = host.colorAt({3, 25}), right = host.colorAt({97, 25});
        EXPECT_GT(left.r, 0.9);
        EXPECT_LT(left.b, 0.1);
        EXPECT_GT(right.b, 0.9);
        EXPECT_LT(right.r, 0.1);
        EXPECT_NEAR(host.colorAt({50, 2}).a, 1, 0.02) << "the top row is the frame's";
        EXPECT_NEAR(host.colorAt({50, 48}).a, 1, 0.02) << "so is the bottom row";
    }
}

// A frame that says where it changed is read back there alone and laid over the kept picture; a
// part with nothing under it yet, or of another size, is not shown.
TEST_F(DrawableViewTest, AFrameThatSaysWhereItChangedIsLaidOverTheKeptPictureThere) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(40, 20);
    auto surface = ui::DrawableSurface::attach(layer);
    const auto show = [&](gpu::ClearColor colour, std::optional<gpu::PixelRect> changed) {
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        auto cb = queue->makeCommandBuffer();
        cb->makeRenderCommandEncoder(clearPass(drawable->texture(), colour))->endEncoding();
        drawable->setChangedRect(changed);
        cb->present(drawable);
        drawable.reset();
        ASSERT_EQ(run(cb), std::nullopt);
        layer->waitForPresentations();
    };
    ui::ViewHost host(ui::DrawableView(surface), {40, 20});
    host.setScale(1);
    const auto at = [&](double x, double y) {
        host.setNeedsLayout();
        return host.colorAt({x, y});
    };
    using Change = ui::DrawableSurface::Change;
    const auto same = [](const Change& a, const Change& b) { return a.whole == b.whole && a.rect == b.rect; };

    show({0, 0, 1, 1}, gpu::PixelRect{0, 0, 10, 10});
    EXPECT_EQ(surface->frameCount(), 0u) << "nothing to lay it over";
    show({1, 0, 0, 1}, std::nullopt);
    EXPECT_TRUE(same(surface->takeChange(), Change{true, {0, 0, 40, 20}}));
    show({0, 1, 0, 1}, gpu::PixelRect{30, 5, 20, 20});
    EXPECT_TRUE(same(surface->takeChange(), Change{false, {30, 5, 10, 15}})) << "cut to the frame";
    show({0, 0, 1, 1}, gpu::PixelRect{2, 3, 4, 5});
    show({1, 1, 1, 1}, gpu::PixelRect{10, 10, 0, 0});
    EXPECT_TRUE(same(surface->takeChange(), Change{false, {2, 3, 4, 5}})) << "an empty part changes nothing";
    EXPECT_TRUE(same(surface->takeChange(), Change{}));
    EXPECT_EQ(surface->frameCount(), 4u);
    EXPECT_TRUE(at(35, 10).isClose(Color(0, 1, 0), 0.02));
    EXPECT_TRUE(at(3, 4).isClose(Color(0, 0, 1), 0.02));
    EXPECT_TRUE(at(20, 10).isClose(Color(1, 0, 0), 0.02));
    EXPECT_TRUE(at(35, 2).isClose(Color(1, 0, 0), 0.02));
    EXPECT_TRUE(at(1, 1).isClose(Color(1, 0, 0), 0.02));

    // A part of another size than the kept picture is not laid over it.
    layer->setDrawableSize(20, 20);
    show({1, 1, 1, 1}, gpu::PixelRect{0, 0, 20, 20});
    EXPECT_EQ(surface->frameCount(), 4u);
    EXPECT_TRUE(at(1, 1).isClose(Color(1, 0, 0), 0.02));
}

// A frame that changed in parts apart is read back part by part, each laid over the kept picture:
// between them the picture stays the one before (what the drawable holds there is not read), and
// the frame counts once, with its last part.
TEST_F(DrawableViewTest, AFrameChangedInPartsIsLaidOverTheKeptPictureInEachPartAlone) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(40, 20);
    auto surface = ui::DrawableSurface::attach(layer);
    std::atomic<int> calls{0};
    surface->setOnFrame([&] { ++calls; });
    const auto show = [&](gpu::ClearColor colour, const std::vector<gpu::PixelRect>* parts) {
        auto drawable = layer->nextDrawable();
        ASSERT_TRUE(drawable);
        auto cb = queue->makeCommandBuffer();
        cb->makeRenderCommandEncoder(clearPass(drawable->texture(), colour))->endEncoding();
        if (parts) drawable->setChangedRects(*parts);
        cb->present(drawable);
        drawable.reset();
        ASSERT_EQ(run(cb), std::nullopt);
        layer->waitForPresentations();
    };
    ui::ViewHost host(ui::DrawableView(surface), {40, 20});
    host.setScale(1);
    const auto at = [&](double x, double y) {
        host.setNeedsLayout();
        return host.colorAt({x, y});
    };
    show({1, 0, 0, 1}, nullptr);
    (void)surface->takeChange();
    const std::vector<gpu::PixelRect> parts{{2, 2, 6, 6}, {30, 10, 8, 8}, {38, 0, 10, 4}};
    show({0, 0, 1, 1}, &parts);
    EXPECT_EQ(surface->frameCount(), 2u);
    EXPECT_EQ(calls.load(), 2);
    const auto change = surface->takeChange();
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(change.rect, (gpu::PixelRect{2, 0, 38, 18})) << "round every part, cut to the frame";
    // The window redraws and sends each part alone, not the box round them.
    ASSERT_EQ(change.partCount, 3u);
    EXPECT_EQ(change.parts[0], (gpu::PixelRect{2, 2, 6, 6}));
    EXPECT_EQ(change.parts[1], (gpu::PixelRect{30, 10, 8, 8}));
    EXPECT_EQ(change.parts[2], (gpu::PixelRect{38, 0, 2, 4}));
    EXPECT_TRUE(at(4, 4).isClose(Color(0, 0, 1), 0.02));
    EXPECT_TRUE(at(33, 13).isClose(Color(0, 0, 1), 0.02));
    EXPECT_TRUE(at(39, 1).isClose(Color(0, 0, 1), 0.02));
    EXPECT_TRUE(at(20, 10).isClose(Color(1, 0, 0), 0.02)) << "between the parts, the picture before";
    EXPECT_TRUE(at(20, 4).isClose(Color(1, 0, 0), 0.02));
    // No part at all: nothing changed.
    const std::vector<gpu::PixelRect> none;
    show({0, 1, 0, 1}, &none);
    EXPECT_TRUE(at(4, 4).isClose(Color(0, 0, 1), 0.02));
    EXPECT_EQ(surface->frameCount(), 3u);
}

// Several regions read off the device together give each its own texels, in order, more of them
// than one copy holds included; one outside the texture reads nothing.
TEST_F(DrawableViewTest, RegionsReadTogetherGiveEachItsOwnTexels) {
    constexpr int w = 200, h = 40;
    auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, w, h));
    ASSERT_TRUE(texture);
    std::vector<std::uint8_t> texels(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &texels[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 255;
        }
    ASSERT_TRUE(texture->replaceRegion(gpu::Region::make2D(0, 0, w, h), 0, texels.data(), std::size_t(w) * 4));
    std::vector<gpu::Region> regions;
    for (int i = 0; i < 150; ++i) regions.push_back(gpu::Region::make2D(i % 197, (i * 7) % 37, 1 + i % 3, 1 + i % 4));
    regions.push_back(gpu::Region::make2D(190, 30, 10, 10));
    std::vector<std::size_t> seen;
    const bool read = texture->readRegions(regions, 0, [&](std::size_t i, const std::uint8_t* rows, std::size_t bytesPerRow) {
        seen.push_back(i);
        const gpu::Region& r = regions[i];
        EXPECT_EQ(bytesPerRow, std::size_t(r.size.width) * 4) << i;
        for (int y = 0; y < r.size.height; ++y)
            EXPECT_EQ(std::memcmp(rows + std::size_t(y) * bytesPerRow,
                                  &texels[(std::size_t(r.origin.y + y) * w + r.origin.x) * 4], bytesPerRow),
                      0)
                << i << " row " << y;
    });
    EXPECT_TRUE(read);
    ASSERT_EQ(seen.size(), regions.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);

    seen.clear();
    regions.push_back(gpu::Region::make2D(195, 0, 10, 1));  // past the right edge
    EXPECT_FALSE(texture->readRegions(regions, 0, [&](std::size_t i, const std::uint8_t*, std::size_t) { seen.push_back(i); }));
    EXPECT_TRUE(seen.empty());
}

// Parts a window is told of: kept apart, joined where they meet, and past the room joined to the
// part they grow least, so a scattered change never becomes the box round all of it.
TEST(DrawableSurfaceChange, PartsStayApartUntilTheyMeetOrRunOutOfRoom) {
    using Change = ui::DrawableSurface::Change;
    Change c;
    c.add({0, 0, 4, 4});
    c.add({0, 0, 0, 9});
    c.add({100, 100, 4, 4});
    c.add({4, 0, 4, 4});  // touches the first
    ASSERT_EQ(c.partCount, 2u);
    EXPECT_EQ(c.rect, (gpu::PixelRect{0, 0, 104, 104}));
    const auto holds = [&c](const gpu::PixelRect& r) {
        for (std::size_t i = 0; i < c.partCount; ++i) {
            const auto& p = c.parts[i];
            if (p.x <= r.x && p.y <= r.y && r.x + r.width <= p.x + p.width && r.y + r.height <= p.y + p.height)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(holds({0, 0, 8, 4}));
    // A scattered field of small changes: every one held, in no more parts than there is room for,
    // covering a small share of the box round them.
    std::vector<gpu::PixelRect> stars;
    for (int i = 0; i < 90; ++i) stars.push_back({(i * 97) % 1000, (i * 61) % 700, 10, 10});
    Change field;
    for (const auto& s : stars) field.add(s);
    EXPECT_GT(field.partCount, 60u);
    // Past the room the rest join the parts they grow least.
    for (int i = 0; i < 200; ++i) stars.push_back({(i * 37) % 1000, 700 + (i * 53) % 300, 6, 6});
    for (std::size_t i = 90; i < stars.size(); ++i) field.add(stars[i]);
    EXPECT_EQ(field.partCount, Change::maxParts);
    long covered = 0;
    for (std::size_t i = 0; i < field.partCount; ++i) covered += long(field.parts[i].width) * field.parts[i].height;
    EXPECT_LT(covered, long(field.rect.width) * field.rect.height / 4);
    c = field;
    for (const auto& s : stars) EXPECT_TRUE(holds(s));
}

}  // namespace
}  // namespace gpu_test
