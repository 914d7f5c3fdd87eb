// A glow window over the whole screen above another program's coloured window, on Xvfb with
// openbox and xcompmgr: the glow shows at the edges, the window shows in the middle, a click
// there reaches the window beneath, and the glow window never takes the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/Glow/GlowWindow.h"
#include "app/Rendering/GlowRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

namespace glow_window_over_windows_test {

using namespace platform;
using namespace testsupport;

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

void savePNG(const Shot& shot, const std::filesystem::path& file) {
    std::vector<std::uint8_t> rgba(std::size_t(shot.width) * std::size_t(shot.height) * 4);
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
        rgba[i * 4] = std::uint8_t(shot.rgb[i] >> 16);
        rgba[i * 4 + 1] = std::uint8_t(shot.rgb[i] >> 8);
        rgba[i * 4 + 2] = std::uint8_t(shot.rgb[i]);
        rgba[i * 4 + 3] = 255;
    }
    writePNG(*Image::make(shot.width, shot.height, std::move(rgba)), file.string());
}

TEST(GlowWindowOverWindows, GlowAtTheEdgesClicksReachTheWindowBeneath) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xcompmgr", "/usr/bin/xdotool"})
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
    auto below = server->makeWindow({440, 300, 400, 200}, {StyleMask::nonactivatingPanel, true, "Below"});
    below->setLevel(3);
    below->setContentHost(std::make_shared<ui::ViewHost>([] { return ui::ColorView(Color(0.1, 0.3, 0.9)); }));
    int downs = 0;
    below->setEventHandler([&](const Event& e) { downs += e.type == EventType::leftMouseDown; });
    below->orderFront();

    std::string why;
    auto glow = tolvin::GlowWindow::make(screen, tolvin::GlowWindow::Space::desktop, device, *server, &why);
    ASSERT_TRUE(glow) << why;
    glow->window().orderFront();
    ASSERT_TRUE(pump([&] { return glow->window().isVisible() && below->isVisible(); }));
    EXPECT_TRUE(tolvin::GlowWindow::showsOn(screen));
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
        return shot && ((shot->at(2, 400) >> 16) & 0xff) > 150 && near(shot->at(640, 400), 0x1a4de6);
    }));
    savePNG(*shot, dir / "glow-over-window.png");
    EXPECT_GT((shot->at(640, 2) >> 16) & 0xff, 150u) << "the top edge glows";
    EXPECT_TRUE(near(shot->at(640, 400), 0x1a4de6)) << std::hex << shot->at(640, 400) << ": the window shows in the middle";

    // A click in the middle goes through the glow to the window beneath; the focus stays there.
    ASSERT_EQ(xvfb.xdotool({"mousemove", "640", "400", "click", "1"}), 0);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return downs == 1; }, 5.0));
    EXPECT_NE(server->keyWindow().get(), &glow->window());

    glow.reset();
    EXPECT_FALSE(tolvin::GlowWindow::showsOn(screen));
    below->close();
    WindowServer::install(nullptr);
    tolvin::ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

}  // namespace glow_window_over_windows_test
