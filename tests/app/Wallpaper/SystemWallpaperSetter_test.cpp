#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Process.h"
#include "platform/windows/DesktopWindows.h"
#include "support/Xvfb.h"

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "support/TempDir.h"

namespace systemwallpapersetter_test {

using namespace tolvin;
namespace fs = std::filesystem;
using Backend = SystemWallpaperSetter::Backend;
using platform::URL;

// The text of the failure a set ends with; none when it succeeds.
std::optional<std::string> refusal(SystemWallpaperSetter& setter, const std::string& screen) {
    try {
        setter.set(WallpaperState{URL::fileURL("/tmp/a.png")}, screen);
    } catch (const WallpaperSetterError& e) {
        return e.what();
    }
    return std::nullopt;
}

TEST(SystemWallpaperSetter, ChoosesItsBackEndFromTheDesktop) {
    struct Case {
        const char* desktop;
        const char* server;
        Backend expected;
    };
    const Case cases[] = {
        {"GNOME", "x11", Backend::gnome},           {"ubuntu:GNOME", "x11", Backend::gnome},
        {"KDE", "x11", Backend::desktopDrawsOwnPicture}, {"XFCE", "x11", Backend::desktopDrawsOwnPicture},
        {"X-Cinnamon", "x11", Backend::rootPicture}, {"", "x11", Backend::rootPicture},
        {"GNOME-Flashback:GNOME", "x11", Backend::gnome}, {"xfce", "headless", Backend::memory},
        {"NOTGNOME", "x11", Backend::rootPicture}, {"", "wayland", Backend::unavailable},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemWallpaperSetter::chooseBackend(c.desktop, c.server), c.expected) << c.desktop;

    // Where the desktop paints its own picture, setting fails at once with the reason.
    SystemWallpaperSetter xfce({.screens = [] { return std::vector<WallpaperScreen>{{"uuid:A", 1920, 1080}}; },
                                .currentDesktop = "XFCE",
                                .server = "x11"});
    EXPECT_EQ(refusal(xfce, "uuid:A"), "the desktop draws its own picture");
    EXPECT_FALSE(xfce.state("uuid:A"));
}

TEST(SystemWallpaperSetter, FittingAndColourRoundTrip) {
    for (auto [scaling, clip] : std::initializer_list<std::pair<WallpaperScaling, bool>>{
             {WallpaperScaling::proportionallyUpOrDown, true}, {WallpaperScaling::proportionallyUpOrDown, false},
             {WallpaperScaling::axesIndependently, false}, {WallpaperScaling::none, false}})
        EXPECT_EQ(SystemWallpaperSetter::fitting(SystemWallpaperSetter::pictureOptions(scaling, clip)),
                  std::make_pair(scaling, clip));
    EXPECT_EQ(SystemWallpaperSetter::colourText({0.2, 0.5, 1.7, 1}), "#3380ff");
    EXPECT_EQ(SystemWallpaperSetter::colourText({NAN, 0, 0, 1}), "#000000");
    EXPECT_EQ(SystemWallpaperSetter::colour("#3380ff"), (WallpaperFill{51 / 255.0, 128 / 255.0, 1, 1}));
    for (const char* bad : {"", "#12345", "#12345g", "3380ff", "#3380ff0"}) EXPECT_FALSE(SystemWallpaperSetter::colour(bad)) << bad;
}

// Outside GNOME, another program's desktop window (a file manager drawing the desktop) hides any
// picture set under it: setting fails with the reason. Windows of our own, of another type or
// not shown do not count.
TEST(SystemWallpaperSetter, AnotherProgramsDesktopWindowRefusesThePicture) {
    testsupport::Xvfb x;
    ASSERT_TRUE(x.ok());
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_TRUE(d);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    auto window = [&](const char* kind, unsigned long pid, bool map) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, 0, 0);
        const Atom value = XInternAtom(d, kind, False);
        XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (map) XMapWindow(d, w);
        XSync(d, False);
        return w;
    };
    window("_NET_WM_WINDOW_TYPE_DESKTOP", static_cast<unsigned long>(::getpid()), true);  // ours
    window("_NET_WM_WINDOW_TYPE_NORMAL", 1, true);
    window("_NET_WM_WINDOW_TYPE_DESKTOP", 1, false);  // not shown
    EXPECT_TRUE(platform::otherProgramsDesktopWindows(x.display()).empty());
    auto setter = [&] {
        return SystemWallpaperSetter({.screens = [] { return std::vector<WallpaperScreen>{{"uuid:A", 1280, 800}}; },
                                      .currentDesktop = "",
                                      .server = "x11",
                                      .otherDesktopWindow =
                                          [&] { return !platform::otherProgramsDesktopWindows(x.display()).empty(); }});
    };
    EXPECT_EQ(setter().backend(), Backend::unavailable);

    window("_NET_WM_WINDOW_TYPE_DESKTOP", 1, true);
    const auto found = platform::otherProgramsDesktopWindows(x.display());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].width, 1280);
    auto refused = setter();
    EXPECT_EQ(refusal(refused, "uuid:A"), "the desktop draws its own picture");
    XCloseDisplay(d);
}

// gsettings on its keyfile back end in a private configuration folder, as another program and
// the desktop see it.
class GnomeDesktop : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::map<std::string, std::optional<std::string>> env{{"GSETTINGS_BACKEND", "keyfile"},
                                                          {"XDG_CONFIG_HOME", (dir / "config").string()}};
    std::vector<WallpaperScreen> screens{{"uuid:ONE", 2560, 1600}};

    void SetUp() override {
        if (!fs::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    }
    SystemWallpaperSetter setter() {
        return SystemWallpaperSetter({.screens = [this] { return screens; },
                                      .gsettings = {.environment = env},
                                      .currentDesktop = "GNOME",
                                      .server = "x11",
                                      .previousFolder = dir / "Previous"});
    }
    bool gsettingsSet(const char* key, const std::string& value) {
        return platform::runAndCapture("/usr/bin/gsettings", {"set", "org.gnome.desktop.background", key, value}, {}, 10,
                                       env)
            .succeeded();
    }
    std::string gsettingsGet(const char* key) {
        const auto r =
            platform::runAndCapture("/usr/bin/gsettings", {"get", "org.gnome.desktop.background", key}, {}, 10, env);
        return std::string(r.standardOutput.begin(), r.standardOutput.end());
    }
};

TEST_F(GnomeDesktop, SetsReadsAndUndoesToAnotherProgramsPicture) {
    // Another program chose a picture whose name has a quote, a space and "%".
    const fs::path theirs = dir / "it's my 100% photo.jpg";
    ASSERT_TRUE(gsettingsSet("picture-uri", platform::desktopPictureValue(theirs)));
    ASSERT_TRUE(gsettingsSet("picture-options", "'centered'"));
    ASSERT_TRUE(gsettingsSet("primary-color", "'#102030'"));
    auto system = setter();
    EXPECT_EQ(system.backend(), Backend::gnome);
    EXPECT_EQ(system.screenIDs(), std::vector<std::string>{"uuid:ONE"});
    const auto before = system.state("uuid:ONE");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->url.path(), theirs.string());
    EXPECT_EQ(before->scaling, WallpaperScaling::none);
    EXPECT_EQ(before->fillColor, SystemWallpaperSetter::colour("#102030"));

    WallpaperHistory history;
    const URL ours = URL::fileURL((dir / "Wallpapers" / "oil-2560x1600-0a1b2c3d.png").string());
    const auto applied = history.apply({{"uuid:ONE", ours}}, system, platform::Date::fromSeconds1970(1));
    EXPECT_EQ(applied.applied, std::vector<std::string>{"uuid:ONE"});
    EXPECT_TRUE(applied.failed.empty());
    EXPECT_EQ(gsettingsGet("picture-uri"), platform::desktopPictureValue(ours.path()) + "\n");
    EXPECT_EQ(gsettingsGet("picture-uri-dark"), gsettingsGet("picture-uri"));
    EXPECT_EQ(gsettingsGet("picture-options"), "'zoom'\n");
    EXPECT_EQ(system.state("uuid:ONE"), WallpaperState::filling(ours, before));
    const auto refs = SystemWallpaperSetter::referencedFileURLs({.environment = env});
    ASSERT_TRUE(refs);
    EXPECT_TRUE(refs->contains(ours.standardized()));

    const auto undone = history.undo(system, WallpaperOwnership::none());
    EXPECT_EQ(undone.restored, std::vector<std::string>{"uuid:ONE"});
    EXPECT_EQ(system.state("uuid:ONE"), before);
    EXPECT_EQ(gsettingsGet("picture-options"), "'centered'\n");
}

TEST_F(GnomeDesktop, APlainColourIsKeptAsAPictureAndNothingIsClaimedWithoutTheDesktop) {
    ASSERT_TRUE(gsettingsSet("picture-options", "'none'"));
    ASSERT_TRUE(gsettingsSet("primary-color", "'#ff8000'"));
    auto system = setter();
    const auto shown = system.state("uuid:ONE");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->url.path(), (dir / "Previous" / "colour-ff8000.png").string());
    const auto picture = platform::loadImage(shown->url.path());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture.image->pixel(10, 10).isClose(platform::Color::rgba8(255, 128, 0), 0.01));
    EXPECT_FALSE(system.state("uuid:OTHER"));

    // Two screens: one picture cannot stand for both yet.
    screens.push_back({"uuid:TWO", 1920, 1080});
    EXPECT_THROW(system.set(*shown, "uuid:TWO"), WallpaperSetterError);
    screens.pop_back();

    // The memory back end keeps nothing a new gsettings could read back.
    env["GSETTINGS_BACKEND"] = "memory";
    auto memory = setter();
    EXPECT_EQ(refusal(memory, "uuid:ONE"), "desktop pictures cannot be set here");
}

}  // namespace systemwallpapersetter_test
