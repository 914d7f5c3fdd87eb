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
#include "support/ComposedDesktop.h"

namespace lyrics_over_windows_test {

using namespace platform;
using namespace testsupport;
using tolvin::ConstellationView;
using tolvin::FrameLook;
using tolvin::LyricsRenderer;
using tolvin::SceneInstance;

constexpr double screenHeight = 800;  // Xvfb's screen: global y = 800 - X y

std::uint32_t pixelAt(const Shot& s, Point global) { return s.at(int(global.x), int(screenHeight - global.y)); }

SceneInstance word(float x, float y) {
    SceneInstance s;
    s.frame = {x, y, 42, 14};
    s.basis = {1, 0, tolvin::SceneKind::box, 1};
    s.color = {1, 1, 1, 1};
    s.a = {40, 12, 4, 1};
    return s;
}

TEST(LyricsOverWindows, TheWindowBeneathShowsBetweenTheWords) {
    if (!ComposedDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, xcompmgr or xdotool missing (scripts/packages.txt installs them)";
    ComposedDesktop desktop;
    ASSERT_TRUE(desktop.start());
    auto& server = desktop.server;
    const auto pump = [&](const std::function<bool()>& done) { return desktop.pump(done); };

    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                          "Resources");
    ASSERT_TRUE(LyricsRenderer::prepareNow());
    std::shared_ptr<LyricsRenderer> renderer = LyricsRenderer::make();
    ASSERT_TRUE(renderer);

    // Another program's window: a coloured one.
    auto below = desktop.colouredWindow({300, 300, 400, 200});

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
        shot = screenshot(desktop.xvfb, file / "mode4-over-window.xwd");
        return shot && nearColour(pixelAt(*shot, {400, 400}), 0xffffff);
    }));
    EXPECT_TRUE(nearColour(pixelAt(*shot, {600, 400}), 0xffffff));     // the second word
    EXPECT_TRUE(nearColour(pixelAt(*shot, {500, 400}), kBelowBlue));     // between the words: the window beneath
    EXPECT_TRUE(nearColour(pixelAt(*shot, {500, 450}), kBelowBlue));
    savePNG(*shot, file / "mode4-over-window.png");

    panel->close();
    below->close();
    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace lyrics_over_windows_test
