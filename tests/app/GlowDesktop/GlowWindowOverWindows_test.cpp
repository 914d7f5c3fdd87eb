// A glow window over the whole screen above another program's coloured window, on Xvfb with
// openbox and xcompmgr: the glow shows at the edges, the window shows in the middle, a click
// there reaches the window beneath, and the glow window never takes the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/Glow/GlowWindow.h"
#include "app/Lyrics/FrameGlow.h"
#include "app/Rendering/GlowRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/ComposedDesktop.h"

namespace glow_window_over_windows_test {

using namespace platform;
using namespace testsupport;

TEST(GlowWindowOverWindows, GlowAtTheEdgesClicksReachTheWindowBeneath) {
    if (!ComposedDesktop::available()) GTEST_SKIP() << "Xvfb, openbox, xcompmgr or xdotool missing (scripts/packages.txt installs them)";
    ComposedDesktop desktop;
    ASSERT_TRUE(desktop.start());
    auto& server = desktop.server;
    auto& xvfb = desktop.xvfb;
    const auto pump = [&](const std::function<bool()>& done) { return desktop.pump(done); };
    ASSERT_FALSE(server->screens().empty());
    const Screen screen = server->screens().front();

    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" /
                                                          "Resources");
    auto device = tolvin::ShaderLibrary::device();
    auto library = tolvin::ShaderLibrary::library();
    ASSERT_TRUE(device && library);
    auto renderer = tolvin::GlowRenderer::make(device, *library);
    ASSERT_TRUE(renderer);

    // Another program's window, coloured, in the middle of the screen; it counts its clicks.
    auto below = desktop.colouredWindow({440, 300, 400, 200});
    int downs = 0;
    below->setEventHandler([&](const Event& e) { downs += e.type == EventType::leftMouseDown; });

    std::string why;
    auto glow = tolvin::GlowWindow::make(screen, tolvin::GlowWindow::Space::desktop, device, *server, &why);
    ASSERT_TRUE(glow) << why;
    glow->window().orderFront();
    ASSERT_TRUE(pump([&] { return glow->window().isVisible() && below->isVisible(); }));
    EXPECT_TRUE(tolvin::GlowWindow::showsOn(screen));
    // The lyrics' frame glow hears it too, so it leaves this screen to the screen glow.
    EXPECT_TRUE(tolvin::FrameGlow::beatGlowShows(screen));
    EXPECT_EQ(glow->window().level(), 25);
    EXPECT_EQ(glow->window().collectionBehavior(), 337u);
    EXPECT_TRUE(glow->window().ignoresMouseEvents());
    EXPECT_FALSE(glow->window().canBecomeKey());
    EXPECT_FALSE(glow->window().canBecomeMain());

    tolvin::GlowLook look;
    look.style = tolvin::GlowStyle::edges;
    look.first = tolvin::PaletteColor(1, 0.70, 0.28);
    look.second = tolvin::PaletteColor(1, 0.42, 0.24);
    look.presence = 1;
    look.diduv = 0.8;
    const auto record = tolvin::GlowRenderer::uniforms(look, {screen.frame.size, 1, {}, 0});
    ASSERT_TRUE(pump([&] {
        auto drawable = glow->view().freeDrawable(0);
        return drawable && renderer->draw(record, drawable, std::nullopt);
    }));
    glow->view().layer()->waitForPresentations();

    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "glow";
    std::filesystem::create_directories(dir);
    std::optional<Shot> shot;
    // The compositor paints on its own time: read the screen until it shows the glow.
    ASSERT_TRUE(pump([&] {
        shot = screenshot(xvfb, dir / "glow-over-window.xwd");
        return shot && ((shot->at(2, 400) >> 16) & 0xff) > 150 && nearColour(shot->at(640, 400), kBelowBlue);
    }));
    savePNG(*shot, dir / "glow-over-window.png");
    EXPECT_GT((shot->at(640, 2) >> 16) & 0xff, 150u) << "the top edge glows";
    EXPECT_TRUE(nearColour(shot->at(640, 400), kBelowBlue)) << std::hex << shot->at(640, 400) << ": the window shows in the middle";

    // A click in the middle goes through the glow to the window beneath; the focus stays there.
    ASSERT_EQ(xvfb.xdotool({"mousemove", "640", "400", "click", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return downs == 1; }, 5.0));
    EXPECT_NE(server->keyWindow().get(), &glow->window());

    // Drawables smaller by the reduction the light allows, scaled up on the way to the window (by
    // the X server, only where the strips changed after the first): the screen shows the same glow,
    // the window in the middle untouched.
    const int k = tolvin::glowReduction(record);
    EXPECT_GT(k, 1);
    glow->view().setReduction(k);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(pump([&] {
            auto drawable = glow->view().freeDrawable(0);
            return drawable && renderer->draw(record, drawable, std::nullopt);
        }));
        glow->view().layer()->waitForPresentations();
    }
    const int width = int(std::lround(screen.frame.size.width * screen.backingScaleFactor));
    EXPECT_EQ(glow->view().layer()->drawableSize().first, (width + k - 1) / k);
    const Shot full = *shot;
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int c = 0; c < 24; c += 8)
            if (std::abs(int((a >> c) & 0xff) - int((b >> c) & 0xff)) > 12) return false;
        return true;
    };
    ASSERT_TRUE(pump([&] {
        shot = screenshot(xvfb, dir / "glow-over-window-reduced.xwd");
        return shot && near(shot->at(2, 400), full.at(2, 400)) && near(shot->at(640, 2), full.at(640, 2));
    })) << std::hex << shot->at(2, 400) << " " << full.at(2, 400);
    savePNG(*shot, dir / "glow-over-window-reduced.png");
    EXPECT_TRUE(nearColour(shot->at(640, 400), kBelowBlue)) << std::hex << shot->at(640, 400);

    glow.reset();
    EXPECT_FALSE(tolvin::GlowWindow::showsOn(screen));
    EXPECT_FALSE(tolvin::FrameGlow::beatGlowShows(screen));
    below->close();
    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace glow_window_over_windows_test
