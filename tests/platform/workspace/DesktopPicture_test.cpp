/*
 * Checks how the desktop picture is found from gsettings output, in three layers. The first test
 * feeds printed values straight to the parser, the second runs the real gsettings and reads the
 * picture once, and the last two keep a watch running while values change. Settings live in a
 * temporary folder, so the user's own are neither read nor altered. The watch tests turn the main
 * run loop themselves, and register their observer after start(), so the initial read is not
 * counted.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/DesktopPicture.h"
#include "support/TempDir.h"

namespace desktoppicture_test {

namespace fs = std::filesystem;

TEST(DesktopPictureValue, StrictReader) {
    struct Case {
        std::string_view printed;
        // nullopt marks a value the parser must refuse.
        std::optional<const char*> path;
    };
    // The first case loses its quotes and newline and has %20 decoded, giving "/a b.jpg";
    // "/x/../y.png" comes out normalised as "/y.png". The case with a raw NUL passes its length,
    // 13, because a string_view built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"'file:///a%20b.jpg'\n", "/a b.jpg"},
        {"'file://localhost/usr/x.png'", "/usr/x.png"},
        {"'file:///it\\'s.png'", "/it's.png"},
        {"'file:///x/../y.png'", "/y.png"},
        {"''", std::nullopt},
        {"'http://host/a.png'", std::nullopt},
        {"'file://host/a.png'", std::nullopt},
        {"'file:///a%2'", std::nullopt},
        {"'file:///a%zz'", std::nullopt},
        {"'file:///a%00b'", std::nullopt},
        {std::string_view("'file:///a\0b'", 13), std::nullopt},  // a NUL as it stands
        {"'file:///a.png?x=1'", std::nullopt},
        {"file:///a.png", std::nullopt},
        {"'file:///a'b'", std::nullopt},
        {"'file:///a\\n'", std::nullopt},
        {"@as []", std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = platform::parseDesktopPictureValue(c.printed);
        if (c.path) {
            ASSERT_TRUE(p) << c.printed;
            EXPECT_EQ(p->string(), *c.path);
        } else {
            EXPECT_FALSE(p) << c.printed;
        }
    }
}

// The real gsettings with its keyfile back end in a private configuration folder.
TEST(DesktopPicture, ReadsGSettingsThroughTheKeyfileBackend) {
    if (!fs::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    testsupport::TempDir dir;
    // readDesktopPicture() is called without an environment, so the back end and folder are set in
    // this process's own.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    auto set = [](const char* schema, const char* key, const char* value) {
        return platform::runAndCapture("/usr/bin/gsettings", {"set", schema, key, value}, {}, 10).succeeded();
    };
    ASSERT_TRUE(set("org.gnome.desktop.background", "picture-uri", "file:///tmp/light%20one.png"));
    ASSERT_TRUE(set("org.gnome.desktop.background", "picture-uri-dark", "file:///tmp/dark.png"));
    // color-scheme has not been set in the fresh folder yet, so the light picture is expected.
    EXPECT_EQ(platform::readDesktopPicture(), fs::path("/tmp/light one.png"));
    ASSERT_TRUE(set("org.gnome.desktop.interface", "color-scheme", "prefer-dark"));
    EXPECT_EQ(platform::readDesktopPicture(), fs::path("/tmp/dark.png"));
    // The dark scheme is still in force: an unusable dark value gives no picture, with no fall
    // back to the light one.
    ASSERT_TRUE(set("org.gnome.desktop.background", "picture-uri-dark", "http://example.org/x.png"));
    EXPECT_FALSE(platform::readDesktopPicture());
    unsetenv("GSETTINGS_BACKEND");
    unsetenv("XDG_CONFIG_HOME");
}

// The watch answers the last values the monitors reported: a switch to the dark scheme picks the
// dark picture.
TEST(DesktopPicture, WatchFollowsTheScheme) {
    if (!fs::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    testsupport::TempDir dir;
    // Handed to both the helper and the watch, so this process's environment stays untouched.
    const std::map<std::string, std::optional<std::string>> env{{"GSETTINGS_BACKEND", "keyfile"},
                                                                {"XDG_CONFIG_HOME", (dir / "config").string()}};
    auto set = [&](const char* schema, const char* key, const char* value) {
        return platform::runAndCapture("/usr/bin/gsettings", {"set", schema, key, value}, {}, 10, env).succeeded();
    };
    ASSERT_TRUE(set("org.gnome.desktop.background", "picture-uri", "file:///tmp/light.png"));
    ASSERT_TRUE(set("org.gnome.desktop.background", "picture-uri-dark", "file:///tmp/dark.png"));
    auto watch = platform::DesktopPictureWatch::make({.environment = env});
    watch->start();
    EXPECT_EQ(watch->current(), fs::path("/tmp/light.png"));
    int heard = 0;
    auto token = watch->observe([&] { ++heard; });
    // The monitor may not be listening yet when the first change is made: change again (a few
    // times at most) until it reports one.
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        ASSERT_TRUE(set("org.gnome.desktop.interface", "color-scheme", "prefer-dark"));
        seen = platform::RunLoop::main().runUntil([&] { return watch->current() == fs::path("/tmp/dark.png"); }, 4);
        // Going back to the default makes the next attempt a real change again; writing
        // prefer-dark twice would change nothing.
        if (!seen) ASSERT_TRUE(set("org.gnome.desktop.interface", "color-scheme", "default"));
    }
    EXPECT_TRUE(seen);
    // Retries may cause further notifications, so the count has no upper bound here.
    EXPECT_GE(heard, 1);
    watch->stop();
    EXPECT_FALSE(watch->isRunning());
}

// A monitor that ends is started again, and what changed meanwhile is read: here a stand-in
// gsettings whose monitors end at once and whose values are files.
TEST(DesktopPicture, AMonitorThatEndsIsStartedAgain) {
    testsupport::TempDir dir;
    const auto script = dir / "gsettings";
    {
        // The block closes the stream, so the script is complete on disk before it is run.
        std::ofstream out(script);
        out << "#!/bin/sh\n"
               "case \"$1\" in\n"
               "  get) cat \"" << dir.path().string() << "/$3\" 2>/dev/null || echo \"''\" ;;\n"
               "  monitor) exit 0 ;;\n"
               "esac\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the value can be read at once.
    // Keys never written print '', which the parser refuses.
    auto write = [&](const char* key, const std::string& value) { std::ofstream(dir / key) << value << "\n"; };
    write("picture-uri", "'file:///tmp/first.png'");
    auto watch = platform::DesktopPictureWatch::make({.executable = script.string(), .restartPause = 0.02});
    watch->start();
    EXPECT_EQ(watch->current(), fs::path("/tmp/first.png"));
    int heard = 0;
    auto token = watch->observe([&] { ++heard; });
    write("picture-uri", "'file:///tmp/second.png'");
    // Both monitors end and come back, then again after a longer pause.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return watch->launches() >= 6; }, 30));
    EXPECT_EQ(watch->current(), fs::path("/tmp/second.png"));
    // Six launches are two monitors started three times. The later restart reads the same value
    // again and must not notify twice.
    EXPECT_EQ(heard, 1);
    watch->stop();
    const int launches = watch->launches();
    // Ten times the configured pause of 0.02, giving a restart left pending by stop() the chance
    // to show in the count.
    platform::RunLoop::main().runFor(0.2);
    EXPECT_EQ(watch->launches(), launches) << "a stopped watch starts nothing";
}

}  // namespace desktoppicture_test
