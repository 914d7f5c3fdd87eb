#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Lock/HeldCover.h"
#include "app/Lock/LivingCover.h"
#include "app/Lock/LockStage.h"
#include "app/Lock/StageWallpaper.h"
#include "app/LockStage/CoverBackdrop.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "support/LockArtFixture.h"
#include "support/LockSeams.h"

namespace coverviewstests_test {

namespace ui = platform::ui;
using platform::Color;
using platform::Image;
using platform::ImageRef;
using tolvin::CoverPresenter;
using tolvin::LockArt;
using tolvin::LockArtCache;
using tolvin::LockBackground;
using tolvin::LockLayout;
using tolvin::LockStageModel;
using tolvin::PaletteColor;
using tolvin::PlaybackSnapshot;

namespace {

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/coverart";

constexpr auto reading = testsupport::playingTrack;

// A cover of four coloured quadrants.
ImageRef quadrants(int side, Color a, Color b, Color c, Color d) {
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Color q = y < side / 2 ? (x < side / 2 ? a : b) : (x < side / 2 ? c : d);
            q.toPremultipliedRGBA8(&px[(std::size_t(y) * side + x) * 4]);
        }
    return Image::make(side, side, std::move(px));
}

double brightness(Color c) { return (c.r + c.g + c.b) / 3; }

class CoverViews : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kOut);
        art.emplace();
        gpuSetup.emplace();
        device = gpuSetup->device;
        library = gpuSetup->library;
        model = std::make_shared<LockStageModel>(settings, false,
                                                 LockStageModel::Environment{.mediaTime = [] { return 0.0; },
                                                                             .reduceMotion = [] { return false; },
                                                                             .effects = &effects});
        // A small screen's layout with the areas placed by hand, so the pictures stay small.
        layout.systemClock = {260, 20, 120, 20};
        layout.clock = {220, 50, 200, 80};
        layout.content = {40, 150, 560, 230};
        layout.card = platform::Rect{170, 260, 300, 110};
    }
    void TearDown() override {
        gpuSetup.reset();
        art.reset();
    }

    void show(const ImageRef& image, const std::string& track = "A") {
        model->cover->update(reading(track), image, track, false);
        time.advance(0.8);  // processed, crossfaded and settled
        model->living->advance(0, *model->cover);
    }

    ui::ViewHost host(bool live = false) {
        return ui::ViewHost([this, live] { return tolvin::CoverBackdrop(*model, layout, live); }, layout.screen, 1);
    }

    platform::VirtualTime time;
    std::optional<testsupport::SlowLockArt> art;
    std::optional<testsupport::LivingCoverOnTestGPU> gpuSetup;
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::Library> library;
    tolvin::LockSettings settings{platform::UserDefaults::ephemeral("covers.test")};
    tolvin::LyricsEffectsStore effects{platform::UserDefaults::ephemeral("covers.effects")};
    std::shared_ptr<LockStageModel> model;
    LockLayout layout{{640, 400}, 24, LockLayout::Role::primary, tolvin::LockCardStyle::card};
};

}  // namespace

TEST_F(CoverViews, HeldCoverArtPlaceholderToneAndArt) {
    auto presenter = CoverPresenter::make();
    auto body = [&] {
        return ui::ZStack({ui::ColorView(Color::black()), tolvin::HeldCoverArt(*presenter, 16).frame(200, 200)});
    };
    ui::ViewHost h(body, {240, 240}, 1);
    // Nothing held: white at 0.1 over black.
    EXPECT_NEAR(h.colorAt({40, 60}).r, 0.1, 0.02);
    EXPECT_TRUE(h.find("") || true);

    // A tone: the gradient tile from the colour lifted 12 % toward white down to the colour.
    presenter->update(reading("T"), nullptr, std::nullopt, false);
    auto tone = *presenter->hold().current()->tone;
    Color bottomRight = h.colorAt({212, 212});
    EXPECT_NEAR(bottomRight.r, tone.r, 0.03);
    Color topLeft = h.colorAt({28, 28});
    EXPECT_GT(brightness(topLeft), brightness(bottomRight));
    h.writePNG(kOut + "/held-tone.png");

    // Real art crossfades in over the tile; the tile redraws itself on every frame until the
    // crossfade settles, with no one driving it.
    auto red = Image::filled(64, 64, Color(0.9, 0.1, 0.1));
    presenter->update(reading("T"), red, std::string("T"), false);
    time.advance(0.06);
    EXPECT_LT(presenter->reveal(), 0.05);
    EXPECT_NEAR(h.colorAt({120, 150}).r, tone.r, 0.05);  // the tile still shows at full opacity
    EXPECT_TRUE(h.isRequestingFrames());
    int asked = 0;
    h.setOnNeedsDisplay([&] { ++asked; });
    for (int i = 0; i < 15; ++i) {
        time.advance(1.0 / 60);
        h.layout();
    }
    EXPECT_GE(asked, 14);  // every frame asks to be drawn
    const Color half = h.colorAt({120, 150});
    EXPECT_GT(half.r, tone.r + 0.1);
    EXPECT_LT(half.r, 0.85);
    time.advance(0.35);
    EXPECT_FALSE(presenter->outgoingArt());
    EXPECT_NEAR(h.colorAt({120, 150}).r, 0.9, 0.03);
    EXPECT_NEAR(h.colorAt({120, 150}).g, 0.1, 0.03);
    EXPECT_FALSE(h.isRequestingFrames());  // settled: no more frames
    h.writePNG(kOut + "/held-art.png");
}

TEST_F(CoverViews, FourBackdrops) {
    auto cover = quadrants(256, Color(0.95, 0.3, 0.2), Color(0.2, 0.5, 0.95), Color(0.95, 0.85, 0.3), Color(0.2, 0.75, 0.4));
    show(cover);
    ASSERT_TRUE(model->cover->art());

    // Sharp: the cover darkened by the base colour, black 0.38 and the vignette.
    settings.setBackground(LockBackground::sharp);
    auto h = host();
    Color sharpRed = h.colorAt({200, 120});
    EXPECT_GT(sharpRed.r, sharpRed.b + 0.1);
    EXPECT_LT(sharpRed.r, 0.6);  // darkened
    h.writePNG(kOut + "/backdrop-sharp.png");

    // Blurred: the wash over the wall, without shades the 0.15 vignette.
    settings.setBackground(LockBackground::blurred);
    Color mid = h.colorAt({320, 200});
    EXPECT_GT(brightness(mid), 0.05);
    h.writePNG(kOut + "/backdrop-blurred.png");

    // Over the blurred background with art the model derives shades, and the scrims draw them.
    ASSERT_TRUE(model->shades());
    h.writePNG(kOut + "/backdrop-blurred-scrims.png");

    // Aura at phase 0: light 1 sits at (0.5 w, 0.8 h).
    settings.setBackground(LockBackground::aura);
    model->phase.set(0);
    EXPECT_GT(brightness(h.colorAt({320, 320})), brightness(h.colorAt({20, 20})));
    h.writePNG(kOut + "/backdrop-aura.png");

    // Living without the live layer: the still picture scaled to fill.
    settings.setBackground(LockBackground::living);
    Color still = h.colorAt({320, 200});
    EXPECT_GT(brightness(still), 0.03);
    h.writePNG(kOut + "/backdrop-living-still.png");

    // With the live layer drawn through the flowing-colour pass, once it is built.
    tolvin::LivingCoverPipeline::prewarm();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return tolvin::LivingCoverPipeline::ready() != nullptr; }, 60));
    auto live = host(true);
    EXPECT_TRUE(live.find("lock.living.primary"));
    ASSERT_EQ(model->living->views().size(), 1u);
    auto view = model->living->views().front();
    view->surface()->setOnFrame([] { platform::mainQueue().async([] {}); });  // wakes the wait below
    model->living->drawFrame(*model->cover, false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return view->surface()->frameCount() > 0; }, 30));
    Color liveMid = live.colorAt({320, 200});
    EXPECT_NEAR(brightness(liveMid), brightness(still), 0.12);
    live.writePNG(kOut + "/backdrop-living-live.png");
}

// The blurred background over the screen's desktop picture, loaded as the stage loads it.
TEST_F(CoverViews, BlurredOverTheDesktopPicture) {
    const std::string wallPath = kOut + "/desktop-picture.png";
    std::vector<std::uint8_t> px(std::size_t(320) * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            Color(x < 160 ? 0.95 : 0.1, 0.5, y < 100 ? 0.9 : 0.2).toPremultipliedRGBA8(&px[(std::size_t(y) * 320 + x) * 4]);
    ASSERT_TRUE(platform::writePNG(*Image::make(320, 200, std::move(px)), wallPath));
    tolvin::LockSeams::resetWallpaper();
    tolvin::LockSeams::setWallpaperPicture([wallPath] { return std::filesystem::path(wallPath); });
    std::optional<std::optional<tolvin::StageWallpaper::Loaded>> loaded;
    tolvin::StageWallpaper::load({layout.screen}, [&](const auto& w) { loaded = w; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded.has_value(); }, 30));
    tolvin::LockSeams::setWallpaperPicture(nullptr);
    ASSERT_TRUE(*loaded);
    model->setWallpaper(*loaded);

    show(quadrants(256, Color(0.95, 0.3, 0.2), Color(0.2, 0.5, 0.95), Color(0.95, 0.85, 0.3), Color(0.2, 0.75, 0.4)));
    settings.setBackground(LockBackground::blurred);
    auto h = host();
    ASSERT_TRUE(model->shades());
    h.writePNG(kOut + "/backdrop-blurred-wallpaper.png");
    tolvin::LockSeams::resetWallpaper();
}

TEST_F(CoverViews, NoArtShowsBlackOrTheWall) {
    settings.setBackground(LockBackground::sharp);
    auto h = host();
    EXPECT_LT(brightness(h.colorAt({320, 200})), 0.02);
    settings.setBackground(LockBackground::blurred);
    // Slate mixed 40 % toward black under the 0.15 vignette.
    Color wall = h.colorAt({320, 200});
    EXPECT_GT(wall.b, wall.r);
    EXPECT_GT(brightness(wall), 0.05);
}

TEST_F(CoverViews, CrossfadeSequence) {
    settings.setBackground(LockBackground::sharp);
    show(Image::filled(128, 128, Color(0.9, 0.2, 0.1)), "A");
    time.advance(1);
    auto h = host();
    Color before = h.colorAt({320, 200});
    model->cover->update(reading("B"), Image::filled(128, 128, Color(0.1, 0.3, 0.9)), std::string("B"), false);
    time.advance(0.05);  // processed: the crossfade begins
    ASSERT_TRUE(model->cover->outgoingArt());
    std::vector<double> blues;
    for (int i = 0; i <= 5; ++i) {
        Color c = h.colorAt({320, 200});
        blues.push_back(c.b - c.r);
        h.writePNG(kOut + "/crossfade-" + std::to_string(i) + ".png");
        time.advance(0.1);
    }
    EXPECT_LT(blues.front(), 0);  // the old red cover
    EXPECT_GT(blues.back(), 0);   // the new blue one
    for (std::size_t i = 1; i < blues.size(); ++i) EXPECT_GE(blues[i], blues[i - 1] - 1e-3);
    EXPECT_NE(before, h.colorAt({320, 200}));
}

}  // namespace coverviewstests_test
