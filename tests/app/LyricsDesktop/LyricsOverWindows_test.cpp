// A transparent lyrics picture in a panel over another program's coloured window, on Xvfb with
// openbox and xcompmgr: the window beneath shows between the words on the composed screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/Rendering/ConstellationView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

namespace lyrics_over_windows_test {

using namespace platform;
using namespace testsupport;
using tolvin::ConstellationView;
using tolvin::FrameLook;
using tolvin::LyricsRenderer;
using tolvin::SceneInstance;

constexpr double screenHeight = 800;  // Xvfb's screen: global y = 800 - X y

std::uint32_t pixelAt(const Shot& s, Point global) { return s.at(int(global.x), int(screenHeight - global.y)); }
bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 24) return false;
    return true;
}

SceneInstance word(float x, float y) {
    SceneInstance s;
    s.frame = {x, y, 42, 14};
    s.basis = {1, 0, tolvin::SceneKind::box, 1};
    s.color = {1, 1, 1, 1};
    s.a = {40, 12, 4, 1};
    return s;
}

TEST(LyricsOverWindows, TheWindowBeneathShowsBetweenTheWords) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xcompmgr"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    WindowManager wm(xvfb);
    ASSERT_TRUE(wm.ok());
    Compositor compositor(xvfb);
    ASSERT_TRUE(compositor.ok());
    auto server = X11WindowServer::connect(xvfb.display().c_str());
    ASSERT_TRUE(server);
    WindowServer::install(server);
    const auto pump = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            RunLoop::main().runFor(0.02);
        }
        return true;
    };
    ASSERT_TRUE(pump([&] { return server->hasCompositor(); }));

    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                          "Resources");
    ASSERT_TRUE(LyricsRenderer::prepareNow());
    std::shared_ptr<LyricsRenderer> renderer = LyricsRenderer::make();
    ASSERT_TRUE(renderer);

    // Another program's window: a coloured one.
    auto below = server->makeWindow({300, 300, 400, 200}, {StyleMask::nonactivatingPanel, true, "Below"});
    below->setLevel(3);
    below->setContentHost(std::make_shared<ui::ViewHost>([] { return ui::ColorView(Color(0.1, 0.3, 0.9)); }));
    below->orderFront();

    // The lyrics, transparent between the words, over it.
    ConstellationView lyrics;
    lyrics.setRenderer(renderer);
    lyrics.setFrameSize({400, 200});
    lyrics.setScale(1.0, 1.0);
    auto panel = server->makeWindow({300, 300, 400, 200}, {StyleMask::nonactivatingPanel, true, "Lyrics"});
    panel->setLevel(27);
    panel->setOpaque(false);
    panel->setBackgroundColor(Color::clear());
    panel->setContentHost(std::make_shared<ui::ViewHost>([&] { return lyrics.view(); }));
    panel->orderFront();
    ASSERT_TRUE(pump([&] { return panel->isVisible() && below->isVisible(); }));

    FrameLook look;
    look.mode = 4;
    const std::vector<SceneInstance> words{word(100, 100), word(300, 100)};
    ASSERT_TRUE(pump([&] { return lyrics.draw(words, look, std::nullopt); }));
    lyrics.layer()->waitForPresentations();
    ASSERT_EQ(lyrics.surface()->frameCount(), 1u);
    panel->contentHost()->setNeedsLayout();

    const auto file = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "lyrics";
    std::filesystem::create_directories(file);
    std::optional<Shot> shot;
    // The compositor paints on its own time: read the screen until it shows the words.
    ASSERT_TRUE(pump([&] {
        shot = screenshot(xvfb, file / "mode4-over-window.xwd");
        return shot && near(pixelAt(*shot, {400, 400}), 0xffffff);
    }));
    EXPECT_TRUE(near(pixelAt(*shot, {600, 400}), 0xffffff));     // the second word
    EXPECT_TRUE(near(pixelAt(*shot, {500, 400}), 0x1a4de6));     // between the words: the window beneath
    EXPECT_TRUE(near(pixelAt(*shot, {500, 450}), 0x1a4de6));
    std::vector<std::uint8_t> rgba(std::size_t(shot->width) * std::size_t(shot->height) * 4);
    for (std::size_t i = 0; i < shot->rgb.size(); ++i) {
        rgba[i * 4] = std::uint8_t(shot->rgb[i] >> 16);
        rgba[i * 4 + 1] = std::uint8_t(shot->rgb[i] >> 8);
        rgba[i * 4 + 2] = std::uint8_t(shot->rgb[i]);
        rgba[i * 4 + 3] = 255;
    }
    writePNG(*Image::make(shot->width, shot->height, std::move(rgba)), (file / "mode4-over-window.png").string());

    panel->close();
    below->close();
    WindowServer::install(nullptr);
    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace lyrics_over_windows_test
