#pragma once
// A composed desktop for pictures over other programs' windows: Xvfb with openbox and xcompmgr,
// our X11 window server installed, and a coloured window standing for another program's. Header
// only, so the test's own link brings the platform libraries.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

namespace testsupport {

// Whether two 0xRRGGBB colours match within `tolerance` per channel.
inline bool nearColour(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    return true;
}

inline void savePNG(const Shot& shot, const std::filesystem::path& file) {
    std::vector<std::uint8_t> rgba(std::size_t(shot.width) * std::size_t(shot.height) * 4);
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
        rgba[i * 4] = std::uint8_t(shot.rgb[i] >> 16);
        rgba[i * 4 + 1] = std::uint8_t(shot.rgb[i] >> 8);
        rgba[i * 4 + 2] = std::uint8_t(shot.rgb[i]);
        rgba[i * 4 + 3] = 255;
    }
    platform::writeSnapshotPNG(*platform::Image::make(shot.width, shot.height, std::move(rgba)), file.string());
}

// The blue of `ComposedDesktop::colouredWindow` as the screen shows it.
inline constexpr std::uint32_t kBelowBlue = 0x1a4de6;

class ComposedDesktop {
public:
    // Whether the programs are installed; start() then brings them up (openbox only when asked).
    static bool available() {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xcompmgr", "/usr/bin/xdotool"})
            if (!std::filesystem::exists(tool)) return false;
        return true;
    }
    bool start(bool withWindowManager = true) {
        if (!xvfb.ok()) return false;
        if (withWindowManager) {
            wm = std::make_unique<WindowManager>(xvfb);
            if (!wm->ok()) return false;
        }
        compositor = std::make_unique<Compositor>(xvfb);
        if (!compositor->ok()) return false;
        server = platform::X11WindowServer::connect(xvfb.display().c_str());
        if (!server) return false;
        platform::WindowServer::install(server);
        return pump([&] { return server->hasCompositor(); });
    }
    ~ComposedDesktop() {
        if (server) platform::WindowServer::install(nullptr);
    }

    // Draws, flushes and runs the loop until `done` holds. The compositor paints on its own time
    // and tells no one, so this looks again every 20 ms; false after 30 s.
    bool pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->displayAll();
            server->sync();
            platform::RunLoop::main().runFor(0.02);
        }
        return true;
    }

    // Another program's window, blue, at level 3.
    std::shared_ptr<platform::Window> colouredWindow(platform::Rect frame) {
        auto below = server->makeWindow(frame, {platform::StyleMask::nonactivatingPanel, true, "Below"});
        below->setLevel(3);
        below->setContentHost(
            std::make_shared<platform::ui::ViewHost>([] { return platform::ui::ColorView(platform::Color(0.1, 0.3, 0.9)); }));
        below->orderFront();
        return below;
    }

    Xvfb xvfb;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<Compositor> compositor;
    std::shared_ptr<platform::X11WindowServer> server;
};

}  // namespace testsupport
