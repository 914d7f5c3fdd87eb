// The nudge hot keys end to end: the X11 window server on Xvfb grabs option+Left and
// option+Right, xdotool presses them, and the nudge store moves the track by 0.1 s steps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsNudgeHotKeys.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Xvfb.h"

namespace nudgehotkeysx11_test {

using namespace tolvin;
using testsupport::Xvfb;

TEST(LyricsNudgeHotKeysX11, OptionArrowsPressedWithXdotoolNudgeByTenths) {
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/packages.txt installs them)";
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    auto server = platform::X11WindowServer::connect(xvfb.display().c_str());
    ASSERT_TRUE(server);

    LyricsNudgeStore store(platform::UserDefaults::ephemeral("test.nudges.x11"));
    {
        LyricsNudgeHotKeys keys([server] { return server; }, &store);
        keys.acquire([] { return std::optional<std::string>("spotify:track:1"); });
        ASSERT_EQ(keys.registeredCount(), 2u);
        server->sync();
        auto offset = [&] { return store.nudges.get().offset("spotify:track:1"); };

        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(xvfb.xdotool({"key", "alt+Right"}), 0);
            EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return std::abs(offset() - 0.1 * i) < 1e-9; }, 5.0))
                << "after " << i << " presses the offset is " << offset();
        }
        ASSERT_EQ(xvfb.xdotool({"key", "alt+Left"}), 0);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return std::abs(offset() - 0.2) < 1e-9; }, 5.0));

        // Released: the keys go back to other programs and do nothing here.
        keys.release();
        server->sync();
        ASSERT_EQ(xvfb.xdotool({"key", "alt+Right"}), 0);
        platform::RunLoop::main().runFor(0.3);
        EXPECT_NEAR(offset(), 0.2, 1e-9);
        EXPECT_EQ(server->hotKeyCount(), 0u);
    }
    server.reset();
}

}  // namespace nudgehotkeysx11_test
