// The lyrics screens on Xvfb divided into two RandR monitors: the displays pair with the X11
// server's screens, and the stage's hot key, pressed with the pointer on one monitor, finds that
// monitor's screen (or the first target when that monitor is not picked).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsScreens.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Xvfb.h"

namespace lyricsscreensx11_test {

using namespace tolvin;
using platform::RunLoop;
using testsupport::Xvfb;

namespace {

// The user's own client dividing the 1280x800 screen into monitors with xrandr; they last while a
// client (the server under test) stays connected.
int setMonitor(const Xvfb& xvfb, const char* name, int x, int width, bool primary, bool withOutput) {
    const std::string geometry = std::to_string(width) + "/169x800/212+" + std::to_string(x) + "+0";
    return xvfb.run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name, geometry,
                     withOutput ? "screen" : "none"});
}

}  // namespace

TEST(LyricsScreensX11, TheStageHotKeyFindsTheMonitorUnderThePointer) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool") ||
        !std::filesystem::exists("/usr/bin/xrandr"))
        GTEST_SKIP() << "Xvfb, xdotool or xrandr missing (scripts/packages.txt installs them)";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    auto server = platform::X11WindowServer::connect(xvfb.display().c_str());
    ASSERT_TRUE(server);

    ASSERT_EQ(setMonitor(xvfb, "Left", 0, 640, true, true), 0);
    ASSERT_EQ(setMonitor(xvfb, "Right", 640, 640, false, false), 0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return server->screens().size() == 2; }, 5.0));

    const auto entries = LyricsScreens::connected(*server);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].info.name, "Left");
    EXPECT_EQ(entries[1].info.name, "Right");
    EXPECT_TRUE(entries[0].info.isMain);
    EXPECT_EQ(entries[1].screen.frame, (platform::Rect{640, 0, 640, 800}));

    // What the stage would do at its hot key: pick the screen there and then.
    LyricsDisplayChoice choice = LyricsDisplayChoice::allDisplays();
    std::optional<platform::Screen> picked;
    int presses = 0;
    const platform::HotKeyID stageKey{platform::fourCharCode("TVLS"), 1};
    auto handler = server->addHotKeyHandler([&](const platform::HotKeyID& id) {
        if (!(id == stageKey)) return false;
        picked = LyricsScreens::stageScreen(choice, *server);
        ++presses;
        return true;
    });
    auto ref = server->registerHotKey(stageKey, platform::KeyCode::l,
                                      platform::ModifierFlags::control | platform::ModifierFlags::option);
    ASSERT_TRUE(ref);
    server->sync();

    struct Case {
        const char* name;
        int x, y;
        bool onlyLeft;
        const char* screen;
    };
    const Case cases[] = {
        {"pointer on Right", 900, 400, false, "Right"},
        {"pointer on Left", 100, 400, false, "Left"},
        {"pointer on the first pixel of Right", 640, 10, false, "Right"},
        {"pointer on Right, only Left picked", 1000, 700, true, "Left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choice = c.onlyLeft ? LyricsDisplayChoice(false, {{entries[0].info.id, "Left", true}})
                            : LyricsDisplayChoice::allDisplays();
        // A pointer moved by another program, over no window of ours.
        ASSERT_EQ(xvfb.xdotool({"mousemove", std::to_string(c.x), std::to_string(c.y)}), 0);
        const int before = presses;
        ASSERT_EQ(xvfb.xdotool({"key", "ctrl+alt+l"}), 0);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return presses > before; }, 5.0));
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->localizedName, c.screen);
    }
    server->unregisterHotKey(*ref.value);
    handler.cancel();
    server.reset();
}

}  // namespace lyricsscreensx11_test
