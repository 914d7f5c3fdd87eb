// The sample lyrics scene in a window on Xvfb with openbox, driven by a host that ticks only while
// the scene asks: the screen shows other words after a seek of the sample's clock, and a paused
// scene stops presenting once it has settled. Screenshots go to screenshots/lyrics-scene/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lyrics/LRC.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"
#include "support/doubles/QuietPlayer.h"
#include "support/LyricsSceneProbe.h"

namespace scene_on_x11_test {

using namespace tolvin;
using namespace testsupport;

using testsupport::QuietPlayer;

// Draws a real lyrics scene frame by frame on a virtual clock and judges it by what Xvfb's screen
// shows. The lyrics service's clock gives the song position, the scene draws into the view's
// surface, the window's content host paints that surface, and a screenshot becomes a mask of
// bright pixels that is compared before and after a seek. Real time drives the X server and the
// run loop, while the scene moves with the virtual clock alone, so waiting in pump does not
// advance the song. The window must be visible and the words prepared before the first tick.
TEST(SceneOnX11, SeekShowsOtherWordsAndAPausedSceneStopsPresenting) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    WindowManager wm(xvfb);
    ASSERT_TRUE(wm.ok());
    auto server = platform::X11WindowServer::connect(xvfb.display().c_str());
    ASSERT_TRUE(server);
    platform::WindowServer::install(server);
    ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
    ASSERT_TRUE(LyricsRenderer::prepareNow());
    // Waits for a condition by repainting, syncing with the X server and giving the run loop 20 ms
    // a round. The limit is 60 s of steady-clock time, because the virtual clock stands still here
    // and could never reach a deadline. It returns false on timeout, so callers have to check the
    // result.
    const auto pump = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    };

    auto clock = std::make_shared<platform::VirtualClock>();
    LyricsLookStore looks{platform::UserDefaults::ephemeral("scene.x11.looks")};
    LyricsEffectsStore effects{platform::UserDefaults::ephemeral("scene.x11.effects")};
    LyricsNudgeStore nudges{platform::UserDefaults::ephemeral("scene.x11.nudges")};
    auto s = looks.settings();
    s.setStyle(LyricsStyle::lines);
    s.setBackdrop(LyricsBackdrop::black);
    looks.setSettings(s);
    auto service = std::make_shared<LyricsService>(std::make_shared<QuietPlayer>(), LyricsService::LookupFunction{});
    Track track;
    track.id = "x11|song";
    track.title = "Song";
    track.duration = 60;
    service->track = track;
    service->lyrics = LRC::parse(
        "[00:01.00]coffee on the window\n[00:04.00]while the rain comes down\n[00:20.00]every light is on\n"
        "[00:24.00]somewhere far away\n",
        60);
    // The song plays at 1.5 s, inside the first line, which lasts from 1 s to 4 s.
    service->clock().update(track.id, 1.5, true, 60, clock->mediaTime(), false);
    LyricsScene::Environment env;
    env.clock = clock;
    env.looks = &looks;
    env.effects = &effects;
    env.nudges = &nudges;
    env.saving = [] { return false; };
    auto scene = LyricsScene::make(service, nullptr, FeatureCatalog::desktopLyrics, false, env);

    auto view = std::make_shared<ConstellationView>(clock, ShaderLibrary::device());
    view->setFrameSize({400, 200});
    view->setScale(1.0, 1.0);
    auto window = server->makeWindow({200, 300, 400, 200}, {platform::StyleMask::nonactivatingPanel, true, "Lyrics"});
    window->setContentHost(std::make_shared<platform::ui::ViewHost>([view] { return view->view(); }));
    window->orderFront();
    ASSERT_TRUE(pump([&] { return window->isVisible(); }));
    view->setWindow(window);
    scene->attach(view);
    // Words are prepared in the background. Ticks run before this is done could draw a picture
    // without them, and the first mask would then have nothing to compare.
    ASSERT_TRUE(pump([&] { return scene->prepared() && !inspect(scene).preparing(); }));

    int asked = 0;
    // One tick is 1/60 s, so host(30) moves the song by half a second. The clock advances even
    // when the scene wants no frame; asked counts the frames really drawn.
    auto host = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock->advance(1.0 / 60);
            if (!scene->wantsFrames()) continue;
            ++asked;
            const double t = clock->mediaTime();
            scene->drawFrame({t, t, 60});
            // The frame has to be presented before the next tick, or a later screenshot could read
            // an older picture.
            view->layer()->waitForPresentations();
        }
    };
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "lyrics-scene";
    std::filesystem::create_directories(dir);
    // The screen, once the window shows the latest frame; the bright pixels of the words.
    auto screen = [&](const char* name) {
        window->contentHost()->setNeedsLayout();
        std::optional<Shot> shot;
        EXPECT_GT(view->surface()->frameCount(), 0u);
        // Ten rounds of 20 ms give the window about 0.2 s to take up the newest frame.
        for (int i = 0; i < 10; ++i) {  // the window repaints with the latest frame
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        // The window paints on its own turn: read the screen until it shows the black backdrop.
        EXPECT_TRUE(pump([&] {
            // The probe at (205, 305) lies 5 pixels inside the window's top left corner. White
            // there means that the black backdrop is not painted yet.
            shot = screenshot(xvfb, dir / (std::string(name) + ".xwd"));
            return shot && (shot->at(205, 305) & 0xffffff) != 0xffffff;
        }));
        std::vector<std::uint8_t> rgba(std::size_t(shot->width) * std::size_t(shot->height) * 4);
        // One entry for each pixel of the 400 x 200 window, row by row, true where green is above
        // 120. Both masks have the same 80,000 entries, so they can be compared index by index.
        std::vector<bool> bright;
        for (std::size_t i = 0; i < shot->rgb.size(); ++i) {
            rgba[i * 4] = std::uint8_t(shot->rgb[i] >> 16);
            rgba[i * 4 + 1] = std::uint8_t(shot->rgb[i] >> 8);
            rgba[i * 4 + 2] = std::uint8_t(shot->rgb[i]);
            rgba[i * 4 + 3] = 255;
        }
        platform::writeSnapshotPNG(*platform::Image::make(shot->width, shot->height, std::move(rgba)),
                                   (dir / (std::string(name) + ".png")).string());
        // The window's area on the screen (X puts it at y = 800 - 300 - 200 from the top).
        for (int y = 300; y < 500; ++y)
            for (int x = 200; x < 600; ++x) bright.push_back(((shot->at(x, y) >> 8) & 0xff) > 120);
        return bright;
    };

    host(30);
    const auto before = screen("x11-before-seek");
    // 21 s lies in the third line, which lasts from 20 s to 24 s. The 30 ticks that follow end at
    // 21.5 s, still in that line.
    service->clock().seek(21, clock->mediaTime());
    host(30);
    const auto after = screen("x11-after-seek");
    int differing = 0, lit = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        differing += before[i] != after[i];
        lit += after[i];
    }
    EXPECT_GT(lit, 200) << "words on the screen";
    EXPECT_GT(differing, 200) << "other words after the seek";

    // Pauses at the position reached, so that the pause itself is no jump to other words.
    service->clock().update(track.id, service->clock().position(clock->mediaTime()), false, 60, clock->mediaTime(),
                            false);
    // 240 ticks are 4 s for running animations to end. The counters are read after that, and the
    // next 600 ticks, 10 s, must leave both unchanged.
    host(240);
    const int askedBefore = asked;
    const std::uint64_t shown = view->surface()->frameCount();
    host(600);
    EXPECT_EQ(asked, askedBefore) << "a settled paused scene asks for no frames";
    EXPECT_EQ(view->surface()->frameCount(), shown);

    // Atlas work still running is waited for while the window, the server and the resources
    // directory exist.
    platform::RunLoop::main().runUntil([] { return LyricsAtlasShare::running() == 0; }, 60);
    platform::RunLoop::main().runUntil([] { return false; }, 0);
    window->close();
    // The installed server and the resources directory are process-wide, so they are put back for
    // the tests that run after this one.
    platform::WindowServer::install(nullptr);
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace scene_on_x11_test
