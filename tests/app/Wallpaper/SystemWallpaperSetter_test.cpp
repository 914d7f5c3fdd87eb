/*
 * Checks how a wallpaper setter picks a back end from the desktop's name and the window server's,
 * and what it then does to the screens it drives. The table and record tests are plain calls on
 * strings and values, while the others run against a headless server, a private Xvfb display or
 * gsettings in a temporary folder. The tests that set pictures follow one path: another program's
 * picture is put in place or a screen is left bare, a state goes in through the setter or through
 * WallpaperHistory, and the result is read back as pixels, as settings and as the setter's own
 * state. The order matters in the live tests, since the state to undo to has to be read before the
 * first set replaces it. Tests that need programs not installed on the machine skip themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/Wallpaper/SystemWallpaperSetter.h"
#include "core/Wallpaper/DesktopPictureRecords.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Process.h"
#include "platform/windows/DesktopWindows.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/PrivateSessionBus.h"
#include "support/ComposedDesktop.h"
#include "support/Xvfb.h"

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include "support/TempDir.h"

namespace systemwallpapersetter_test {

using namespace tolvin;
namespace fs = std::filesystem;
using Backend = SystemWallpaperSetter::Backend;
using platform::URL;

// The text of the failure a set ends with; none when it succeeds.
std::optional<std::string> refusal(SystemWallpaperSetter& setter, const std::string& screen) {
    // Only WallpaperSetterError becomes text; another kind of exception leaves the helper and
    // fails the calling test.
    try {
        setter.set(WallpaperState{URL::fileURL("/tmp/a.png")}, screen);
    } catch (const WallpaperSetterError& e) {
        return e.what();
    }
    // An empty optional equals no string, so comparing the result with an expected reason also
    // fails when the set went through.
    return std::nullopt;
}

// The desktop name is a colon-separated list, so "ubuntu:GNOME" matches by one of its entries,
// while "NOTGNOME" shows that merely containing the word is not enough. The server has its say
// too: "xfce" on the headless server gives the memory back end, not the refusal it gives on x11,
// and an empty name gives the root picture on x11 but nothing on wayland.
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
    // A refused set must not be remembered as the screen's state.
    EXPECT_FALSE(xfce.state("uuid:A"));
}

// The headless server keeps each screen's picture in memory and shows it under the windows in
// its captures.
TEST(SystemWallpaperSetter, HeadlessScreensShowTheirPictureUnderTheWindows) {
    // The server has to be installed before the setter is made: this setter is given no options,
    // so the installed server is all that can lead it to the memory back end.
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 200, 100}, 1, "One", 60, std::nullopt, 1));
    // The second screen is 100 by 100, yet its capture is read at y 180 further down: captures
    // count pixels, here two to a unit, so this one is 200 by 200.
    server->addScreen(platform::HeadlessWindowServer::makeScreen({200, 0, 100, 100}, 2, "Two", 60, std::nullopt, 2));
    platform::WindowServer::install(server);
    testsupport::TempDir dir;
    SystemWallpaperSetter setter;
    ASSERT_EQ(setter.backend(), Backend::memory);
    const auto ids = setter.screenIDs();
    ASSERT_EQ(ids.size(), 2u);
    // Red above, blue below: a fill keeps both on a wide screen, a fit leaves the fill colour beside.
    auto image = platform::Image::filled(100, 100, platform::Color(1, 0, 0, 1));
    std::vector<std::uint8_t> px(image->bytes().begin(), image->bytes().end());
    // Four bytes a pixel, so the lower half runs from byte 20000 to 40000. Clearing the first byte
    // and filling the third turns red into blue, and the alpha byte stays as it was.
    for (int i = 50 * 100 * 4; i < 100 * 100 * 4; i += 4) std::tie(px[i], px[i + 2]) = std::tuple(0, 255);
    const fs::path file = dir / "halves.png";
    ASSERT_TRUE(platform::writePNG(*platform::Image::make(100, 100, std::move(px)), file.string()));
    // The window covers x 20 to 40 and y 40 to 60. That is the middle of a screen 100 high, so the
    // sample at (30, 50) falls inside it whichever edge y is counted from.
    auto window = server->makeWindow({20, 40, 20, 20}, {platform::StyleMask::nonactivatingPanel, true, ""});
    window->setContentRenderer([](platform::Canvas& c, platform::Size s) {
        c.fillRect({0, 0, s.width, s.height}, platform::Color(0, 1, 0, 1));
    });
    window->orderFront();
    // Takes a new capture at each call, so a check sees the screen as it is after the latest set.
    const auto at = [&](std::size_t screen, int x, int y) { return server->captureScreen(screen)->pixel(x, y); };
    // Taken from the first screen while both are bare, and later compared with the second to show
    // that setting one leaves the other alone.
    const platform::Color before = at(0, 5, 5);

    // Fitting a 100 by 100 picture on a 200 by 100 screen keeps its size and centres it at x 50 to
    // 150. The sample at x 100 therefore hits the picture and the one at x 10 hits the yellow
    // fill.
    const WallpaperState fitted{URL::fileURL(file.string()), WallpaperScaling::proportionallyUpOrDown, false,
                                WallpaperFill{1, 1, 0, 1}};
    setter.set(fitted, ids[0]);
    EXPECT_TRUE(at(0, 100, 10).isClose(platform::Color(1, 0, 0, 1), 0.02));
    EXPECT_TRUE(at(0, 100, 90).isClose(platform::Color(0, 0, 1, 1), 0.02));
    EXPECT_TRUE(at(0, 10, 90).isClose(platform::Color(1, 1, 0, 1), 0.02)) << "the fill beside a fitted picture";
    EXPECT_TRUE(at(0, 30, 50).isClose(platform::Color(0, 1, 0, 1), 0.02)) << "the window stands over it";
    EXPECT_EQ(at(1, 50, 50), before) << "the other screen shows nothing yet";
    setter.set(WallpaperState{URL::fileURL(file.string())}, ids[1]);
    EXPECT_TRUE(at(1, 100, 20).isClose(platform::Color(1, 0, 0, 1), 0.02));
    EXPECT_TRUE(at(1, 100, 180).isClose(platform::Color(0, 0, 1, 1), 0.02));
    EXPECT_EQ(setter.state(ids[1]), WallpaperState{URL::fileURL(file.string())});

    // A file that does not load shows the fill alone.
    std::ofstream(dir / "text.png") << "not a picture";
    // One file does not exist and the other has a picture's name but no picture in it. The fill is
    // blue because the sampled point was red under the fitted picture, so a picture left over from
    // before would show.
    for (const char* bad : {"missing.png", "text.png"}) {
        SCOPED_TRACE(bad);
        const WallpaperState broken{URL::fileURL((dir / bad).string()), WallpaperScaling::none, false, WallpaperFill{0, 0, 1, 1}};
        setter.set(broken, ids[0]);
        EXPECT_TRUE(at(0, 100, 10).isClose(platform::Color(0, 0, 1, 1), 0.02));
        // The set does not throw for such a file, and the state still names it as it was asked
        // for.
        EXPECT_EQ(setter.state(ids[0]), broken);
    }
    // The installed server is shared by the whole process, so it is taken out again before other
    // tests run.
    platform::WindowServer::install(nullptr);
}

TEST(SystemWallpaperSetter, FittingAndColourRoundTrip) {
    // With proportional scaling the clipping flag tells a fill from a fit, so both of its values
    // must survive the trip through the option's name. The other two scalings are tried without
    // clipping only.
    for (auto [scaling, clip] : std::initializer_list<std::pair<WallpaperScaling, bool>>{
             {WallpaperScaling::proportionallyUpOrDown, true}, {WallpaperScaling::proportionallyUpOrDown, false},
             {WallpaperScaling::axesIndependently, false}, {WallpaperScaling::none, false}})
        EXPECT_EQ(SystemWallpaperSetter::fitting(SystemWallpaperSetter::pictureOptions(scaling, clip)),
                  std::make_pair(scaling, clip));
    // 0.2 × 255 is 51, or 33 in hex; 0.5 × 255 is 127.5, which rounds up to 128, or 80; 1.7 is
    // held to 1 and gives ff. Alpha is not written.
    EXPECT_EQ(DesktopPictureRecords::colourText({0.2, 0.5, 1.7, 1}), "#3380ff");
    // NaN fails every ordered comparison, so it needs its own care when clamping; it has to come
    // out as zero.
    EXPECT_EQ(DesktopPictureRecords::colourText({NAN, 0, 0, 1}), "#000000");
    // The way back is exact to the byte and not to the first value: 0.5 returns as 128/255.
    EXPECT_EQ(DesktopPictureRecords::colour("#3380ff"), (WallpaperFill{51 / 255.0, 128 / 255.0, 1, 1}));
    // Empty, a digit short, a digit that is not hex, no leading sign, and a digit too many.
    for (const char* bad : {"", "#12345", "#12345g", "3380ff", "#3380ff0"}) EXPECT_FALSE(DesktopPictureRecords::colour(bad)) << bad;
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
    // Type and process id are only properties a client writes on its window, so this one
    // connection can pose as another program by claiming process 1.
    auto window = [&](const char* kind, unsigned long pid, bool map) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, 0, 0);
        const Atom value = XInternAtom(d, kind, False);
        // Xlib takes format 32 data as an array of long, whatever the size of long is. Atom and
        // unsigned long both fit that, while an int here would make it read past the value.
        XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (map) XMapWindow(d, w);
        // The search for desktop windows is given only the display's name, not this connection.
        // Without the sync the requests could still sit in Xlib's buffer when it looks.
        XSync(d, False);
        return w;
    };
    window("_NET_WM_WINDOW_TYPE_DESKTOP", static_cast<unsigned long>(::getpid()), true);  // ours
    window("_NET_WM_WINDOW_TYPE_NORMAL", 1, true);
    window("_NET_WM_WINDOW_TYPE_DESKTOP", 1, false);  // not shown
    EXPECT_TRUE(platform::otherProgramsDesktopWindows(x.display()).empty());
    // Builds a new setter at each call, so the cases before and after the foreign window appears
    // do not share one. The callback asks the display again whenever it is run.
    auto setter = [&] {
        return SystemWallpaperSetter({.screens = [] { return std::vector<WallpaperScreen>{{"uuid:A", 1280, 800}}; },
                                      .currentDesktop = "",
                                      .server = "x11",
                                      .otherDesktopWindow =
                                          [&] { return !platform::otherProgramsDesktopWindows(x.display()).empty(); }});
    };
    EXPECT_EQ(setter().backend(), Backend::rootPicture);

    // The one window that meets the three conditions together: desktop type, another process and
    // mapped. Those before it each miss one.
    window("_NET_WM_WINDOW_TYPE_DESKTOP", 1, true);
    const auto found = platform::otherProgramsDesktopWindows(x.display());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].width, 1280);
    auto refused = setter();
    EXPECT_EQ(refusal(refused, "uuid:A"), "the desktop draws its own picture");
    XCloseDisplay(d);
}

// Xfce's desktop program on a session bus of its own, showing the picture its settings name:
// setting ours fails with the reason, whether the desktop names itself or only its window is
// seen, and its picture stays in its settings and on the screen.
TEST(SystemWallpaperSetter, XfceDesktopKeepsItsOwnPicture) {
    const char* xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
    for (const char* tool : {"xfdesktop", "xfconf-query", "openbox"})
        if (!testsupport::onPath(tool) || !fs::exists(xfconfd)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
    testsupport::Xvfb x;
    ASSERT_TRUE(x.ok());
    testsupport::WindowManager wm(x);
    ASSERT_TRUE(wm.ok());
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::TempXDG xdg;
    const fs::path theirs = xdg.root() / "theirs.png";
    ASSERT_TRUE(platform::writePNG(*platform::Image::filled(64, 64, platform::Color(0, 0.8, 0, 1)), theirs.string()));
    const fs::path channel = xdg.config() / "xfce4/xfconf/xfce-perchannel-xml";
    // The settings are written before either program starts, so the first picture the desktop
    // draws is already theirs.
    fs::create_directories(channel);
    // The names nested in the XML below must spell this same path, because the query at the end
    // asks for the picture by it.
    const std::string key = "/backdrop/screen0/monitorscreen/workspace0/last-image";
    std::ofstream(channel / "xfce4-desktop.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0"><property name="backdrop" type="empty"><property name="screen0" type="empty">
<property name="monitorscreen" type="empty"><property name="workspace0" type="empty">
<property name="color-style" type="int" value="0"/><property name="image-style" type="int" value="5"/>
<property name="last-image" type="string" value=")" << theirs.string() << R"("/>
</property></property></property></property></channel>
)";
    Display* d = XOpenDisplay(x.display().c_str());
    ASSERT_TRUE(d);
    // The window manager frames the desktop window: it is found through the manager's client list,
    // which may change after the frame maps, so both wake the wait.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | PropertyChangeMask);
    // The server must know of the event selection before the programs start, or the desktop window
    // could map without waking the wait below.
    XSync(d, False);
    std::vector<pid_t> children;
    // The settings daemon is started first, as the desktop program reads its picture from it.
    for (const std::vector<std::string>& argv : {std::vector<std::string>{xfconfd}, {"xfdesktop", "--sm-client-disable"}}) {
        children.push_back(testsupport::spawnChild(argv, testsupport::environmentWithDisplay(x.display())));
        ASSERT_GT(children.back(), 0);
    }
    // Its desktop window maps.
    bool mapped = false;
    // XPending comes before poll because events Xlib has already read into its queue no longer
    // make the socket readable, and poll alone would sleep on them. The 20 seconds limit one quiet
    // stretch, not the whole wait; when they pass without an event the loop ends with mapped still
    // false.
    for (pollfd p{ConnectionNumber(d), POLLIN, 0}; !mapped && (XPending(d) || ::poll(&p, 1, 20000) > 0);) {
        XEvent e;
        XNextEvent(d, &e);
        // An event is only a hint to look again; the search itself decides whether the desktop
        // window is there.
        mapped = (e.type == MapNotify || e.type == PropertyNotify) &&
                 !platform::otherProgramsDesktopWindows(x.display()).empty();
    }
    ASSERT_TRUE(mapped) << "xfdesktop showed no desktop window";
    // Its picture drawn: two equal screenshots showing it.
    const fs::path out = fs::path(VANTOR_BINARY_DIR) / "wallpaper";
    fs::create_directories(out);
    std::optional<testsupport::Shot> shot, last;
    // At least two rounds are needed, since the first has no earlier screenshot to compare with.
    // The equal pair alone would not do, as a blank desktop is steady as well, so the picture's
    // green must show too: 0.8 × 255 is 204, or cc.
    for (int i = 0; i < 100; ++i) {
        shot = testsupport::screenshot(x, xdg.root() / "xfce.xwd");
        ASSERT_TRUE(shot);
        if (last && last->rgb == shot->rgb && shot->at(400, 300) == 0x00cc00u) break;
        last = shot;
    }
    // The loop may also end by running out of rounds, and then this check decides.
    ASSERT_EQ(shot->at(400, 300), 0x00cc00u);

    const auto screens = [] { return std::vector<WallpaperScreen>{{"uuid:A", 1280, 800}}; };
    // Two ways to the same refusal: the first setter is told the desktop's name, the second gets
    // an empty name and can only notice the window.
    SystemWallpaperSetter named({.screens = screens, .currentDesktop = "XFCE", .server = "x11", .display = x.display()});
    SystemWallpaperSetter seen({.screens = screens,
                                .currentDesktop = "",
                                .server = "x11",
                                .otherDesktopWindow = [&] { return !platform::otherProgramsDesktopWindows(x.display()).empty(); },
                                .display = x.display()});
    for (auto* setter : {&named, &seen}) {
        EXPECT_EQ(setter->backend(), Backend::desktopDrawsOwnPicture);
        EXPECT_EQ(refusal(*setter, "uuid:A"), "the desktop draws its own picture");
    }
    std::string value;
    // Asks the running settings service and not the file, so a change made through the service
    // would be seen. The tool ends its answer with a newline.
    const auto r = platform::runAndCapture("/usr/bin/xfconf-query", {"-c", "xfce4-desktop", "-p", key}, {}, 10);
    EXPECT_EQ(std::string(r.standardOutput.begin(), r.standardOutput.end()), theirs.string() + "\n");
    const auto after = testsupport::screenshot(x, xdg.root() / "xfce.xwd");
    ASSERT_TRUE(after);
    // The whole screen is compared, not one point, against the screenshot taken before the refused
    // sets.
    EXPECT_EQ(after->rgb, shot->rgb);
    testsupport::savePNG(*after, out / "xfce-desktop.png");
    // Ends them in reverse, so the desktop program goes before the daemon it takes its settings
    // from.
    for (auto it = children.rbegin(); it != children.rend(); ++it) testsupport::endChild(*it);
    XCloseDisplay(d);
}

// gsettings on its keyfile back end in a private configuration folder, as another program and
// the desktop see it.
class GnomeDesktop : public ::testing::Test {
protected:
    // Must stay declared before env, whose initialiser builds a path from it; members are
    // initialised in the order they are declared.
    testsupport::TempDir dir;
    // Given both to the setter and to the gsettings calls below, so the two read and write the
    // same keyfile and the user's own settings stay out of it.
    std::map<std::string, std::optional<std::string>> env{{"GSETTINGS_BACKEND", "keyfile"},
                                                          {"XDG_CONFIG_HOME", (dir / "config").string()}};
    std::vector<WallpaperScreen> screens{{"uuid:ONE", 2560, 1600}};

    void SetUp() override {
        if (!fs::exists("/usr/bin/gsettings")) GTEST_SKIP() << "gsettings is not installed";
    }
    // The screens callback holds this fixture and reads the member when it runs, so a test may
    // replace the list, but a setter must not outlive the fixture.
    SystemWallpaperSetter setter() {
        return SystemWallpaperSetter({.screens = [this] { return screens; },
                                      .gsettings = {.environment = env},
                                      .currentDesktop = "GNOME",
                                      .server = "x11",
                                      .previousFolder = dir / "Previous"});
    }
    // The value is GVariant text, which is why the strings the tests pass carry single quotes of
    // their own.
    bool gsettingsSet(const char* key, const std::string& value) {
        return platform::runAndCapture("/usr/bin/gsettings", {"set", "org.gnome.desktop.background", key, value}, {}, 10,
                                       env)
            .succeeded();
    }
    // The answer keeps the newline gsettings prints, so callers add one to what they expect or cut
    // it off.
    std::string gsettingsGet(const char* key) {
        const auto r =
            platform::runAndCapture("/usr/bin/gsettings", {"get", "org.gnome.desktop.background", key}, {}, 10, env);
        return std::string(r.standardOutput.begin(), r.standardOutput.end());
    }
};

TEST_F(GnomeDesktop, SetsReadsAndUndoesToAnotherProgramsPicture) {
    // Another program chose a picture whose name has a quote, a space and "%".
    const fs::path theirs = dir / "it's my 100% photo.jpg";
    // The quote, space and percent sign must survive both the URI escaping and the quoting of the
    // setting; the path read back below has to equal the original.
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
    EXPECT_EQ(before->fillColor, DesktopPictureRecords::colour("#102030"));

    WallpaperHistory history;
    // No file is written at this path. With a single screen the setting only names the picture, so
    // the test needs no real one.
    const URL ours = URL::fileURL((dir / "Wallpapers" / "oil-2560x1600-0a1b2c3d.png").string());
    // Going through the history keeps what the screen had before, which the undo below relies on.
    // The time is passed in, so the result does not hang on the clock.
    const auto applied = history.apply({{"uuid:ONE", ours}}, system, platform::Date::fromSeconds1970(1));
    EXPECT_EQ(applied.applied, std::vector<std::string>{"uuid:ONE"});
    EXPECT_TRUE(applied.failed.empty());
    EXPECT_EQ(gsettingsGet("picture-uri"), platform::desktopPictureValue(ours.path()) + "\n");
    // GNOME takes its picture from the dark key when the dark style is on, so both keys must name
    // ours.
    EXPECT_EQ(gsettingsGet("picture-uri-dark"), gsettingsGet("picture-uri"));
    EXPECT_EQ(gsettingsGet("picture-options"), "'zoom'\n");
    EXPECT_EQ(system.state("uuid:ONE"), WallpaperState::filling(ours, before));
    // Called without a setter: the environment is enough to find which files the desktop's
    // settings still name.
    const auto refs = SystemWallpaperSetter::referencedFileURLs({.environment = env});
    ASSERT_TRUE(refs);
    EXPECT_TRUE(refs->contains(ours.standardized()));

    const auto undone = history.undo(system, WallpaperOwnership::none());
    EXPECT_EQ(undone.restored, std::vector<std::string>{"uuid:ONE"});
    // Compares the whole state, so the scaling and the fill colour must come back along with the
    // picture.
    EXPECT_EQ(system.state("uuid:ONE"), before);
    EXPECT_EQ(gsettingsGet("picture-options"), "'centered'\n");
}

TEST_F(GnomeDesktop, APlainColourIsKeptAsAPictureAndNothingIsClaimedWithoutTheDesktop) {
    // With this option GNOME draws no picture and shows only the primary colour.
    ASSERT_TRUE(gsettingsSet("picture-options", "'none'"));
    ASSERT_TRUE(gsettingsSet("primary-color", "'#ff8000'"));
    auto system = setter();
    // A state has to name a file, so the plain colour is turned into a picture in the
    // previous-pictures folder, named after its hex digits. The colour ff8000 is read back below
    // as 255, 128, 0.
    const auto shown = system.state("uuid:ONE");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->url.path(), (dir / "Previous" / "colour-ff8000.png").string());
    const auto picture = platform::loadImage(shown->url.path());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture.image->pixel(10, 10).isClose(platform::Color::rgba8(255, 128, 0), 0.01));
    // A screen that is not in the list has no state, even though the setting is one for the whole
    // desktop.
    EXPECT_FALSE(system.state("uuid:OTHER"));

    // The memory back end keeps nothing a new gsettings could read back.
    env["GSETTINGS_BACKEND"] = "memory";
    // This is GSettings' own memory back end, not Backend::memory. Its values live in one process,
    // while each gsettings command is a new one.
    auto memory = setter();
    EXPECT_EQ(refusal(memory, "uuid:ONE"), "desktop pictures cannot be set here");
}

// Two screens of different sizes share one picture spanned across them: ours is composed of each
// screen's own picture at its rectangle, with the record beside it, and each screen reads back
// its own state; another program's picture stays on the screen not set, and undo brings it back.
TEST_F(GnomeDesktop, TwoScreensShareOneSpannedPictureComposedOfEach) {
    // One flat colour, so scaling or cropping cannot change what a sample inside a screen's
    // rectangle shows.
    const auto picture = [&](const char* name, platform::Color colour) {
        const fs::path file = dir / name;
        const auto image = platform::Image::filled(64, 64, colour);
        EXPECT_TRUE(image && platform::writePNG(*image, file.string()));
        return URL::fileURL(file.string());
    };
    const URL theirs = picture("theirs.png", platform::Color::rgba8(0, 200, 0));
    const URL red = picture("red.png", platform::Color::rgba8(255, 0, 0));
    const URL blue = picture("blue.png", platform::Color::rgba8(0, 0, 255));
    ASSERT_TRUE(gsettingsSet("picture-uri", platform::desktopPictureValue(theirs.path())));
    ASSERT_TRUE(gsettingsSet("picture-options", "'zoom'"));
    // The first screen covers x 0 to 200 and y 0 to 100, the second x 200 to 320 and y 20 to 100.
    // Together they span 320 by 100, with a strip 20 high above the second that belongs to
    // neither.
    screens = {{"uuid:ONE", 200, 100, 0, 0}, {"uuid:TWO", 120, 80, 200, 20}};
    auto system = setter();
    const auto theirsOnTwo = system.state("uuid:TWO");
    ASSERT_TRUE(theirsOnTwo);
    EXPECT_EQ(theirsOnTwo->url, theirs);

    WallpaperHistory history;
    // Follows the setting to the file it names, as the desktop would, and reads one pixel there.
    // The newline is cut off before parsing. The checks are EXPECT because ASSERT returns without
    // a value, which a lambda returning a colour cannot do.
    const auto shown = [&](int x, int y) {
        const std::string value = gsettingsGet("picture-uri");
        const auto path = platform::parseDesktopPictureValue(value.substr(0, value.size() - 1));
        EXPECT_TRUE(path && path->parent_path() == dir / "Spanned") << value;
        const auto composed = path ? platform::loadImage(path->string()).image : nullptr;
        EXPECT_TRUE(composed && composed->width() == 320 && composed->height() == 100);
        return composed ? composed->pixel(x, y) : platform::Color();
    };
    ASSERT_EQ(history.apply({{"uuid:ONE", red}}, system, platform::Date::fromSeconds1970(1)).applied,
              std::vector<std::string>{"uuid:ONE"});
    EXPECT_EQ(gsettingsGet("picture-options"), "'spanned'\n");
    EXPECT_TRUE(shown(100, 50).isClose(platform::Color::rgba8(255, 0, 0), 0.02));
    // The middle of the second screen: 200 + 120/2 is 260 and 20 + 80/2 is 60. It was not set, so
    // the other program's green must have been composed in.
    EXPECT_TRUE(shown(260, 60).isClose(platform::Color::rgba8(0, 200, 0), 0.02));
    EXPECT_TRUE(shown(260, 5).isClose(platform::Color::rgba8(0, 0, 0), 0.02));  // under neither screen
    EXPECT_EQ(system.state("uuid:ONE")->url, red);
    EXPECT_EQ(system.state("uuid:TWO"), theirsOnTwo);

    // The current picture is now our own composed one, so the first screen's red has to be carried
    // over into the new composition.
    ASSERT_EQ(history.apply({{"uuid:TWO", blue}}, system, platform::Date::fromSeconds1970(2)).applied,
              std::vector<std::string>{"uuid:TWO"});
    EXPECT_TRUE(shown(100, 50).isClose(platform::Color::rgba8(255, 0, 0), 0.02));
    EXPECT_TRUE(shown(260, 60).isClose(platform::Color::rgba8(0, 0, 255), 0.02));
    EXPECT_EQ(system.state("uuid:TWO")->url, blue);
    // The picture replaced is gone; the one shown and its record stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Spanned"), fs::directory_iterator()), 2);
    // The setting names only the composed file, yet the pictures it was made from count as
    // referenced as well, since each screen's state still names its own.
    const auto refs = SystemWallpaperSetter::referencedFileURLs({.environment = env});
    ASSERT_TRUE(refs);
    EXPECT_TRUE(refs->contains(red.standardized()) && refs->contains(blue.standardized()));

    // Undo takes back the latest apply only, so the second screen returns to the other program's
    // picture and the first keeps red.
    EXPECT_EQ(history.undo(system, WallpaperOwnership::none()).restored, std::vector<std::string>{"uuid:TWO"});
    EXPECT_EQ(system.state("uuid:TWO"), theirsOnTwo);
    EXPECT_EQ(system.state("uuid:ONE")->url, red);
    EXPECT_TRUE(shown(260, 60).isClose(platform::Color::rgba8(0, 200, 0), 0.02));
}

TEST(SystemWallpaperSetter, SpannedRecordReadsBackAndNamesItsPicture) {
    // One state with its fitting and fill given and a space in its path, the other left to the
    // defaults, so both forms must survive the trip.
    const std::map<std::string, WallpaperState> states{
        {"uuid:A", {URL::fileURL("/p/a b.png"), WallpaperScaling::none, false, WallpaperFill{1, 0, 0, 1}}},
        {"uuid:B", {URL::fileURL("/p/b.heic")}}};
    const std::string text = DesktopPictureRecords::spannedRecord("spanned-1.png", states);
    EXPECT_EQ(DesktopPictureRecords::parseSpannedRecord(text, "spanned-1.png"), states);
    // A record belongs to the picture it names; beside a picture of another name it must not be
    // believed.
    EXPECT_FALSE(DesktopPictureRecords::parseSpannedRecord(text, "spanned-2.png"));
    // In turn: nothing, a list in place of an object, no screens, a picture name that is not text,
    // and screens that are a list.
    for (const char* bad : {"", "[]", R"({"picture":"spanned-1.png"})", R"({"picture":1,"screens":{}})",
                            R"({"picture":"spanned-1.png","screens":[]})"})
        EXPECT_FALSE(DesktopPictureRecords::parseSpannedRecord(bad, "spanned-1.png")) << bad;
    // A screen naming no local file is left out.
    const auto some = DesktopPictureRecords::parseSpannedRecord(
        R"({"picture":"spanned-1.png","screens":{"x":{"url":"https://e.org/a.png","scaling":1,"allowClipping":true}}})",
        "spanned-1.png");
    ASSERT_TRUE(some);
    // The record itself still reads, so the result is an empty map and not a missing one.
    EXPECT_TRUE(some->empty());
}

// Another X11 desktop on two RandR monitors: the root picture holds each monitor's own picture;
// setting one frees the other program's retained pixmap; undo brings that program's picture back
// from what was kept of it; another program killing our pixmap's client never reaches the
// program's own connection.
TEST(SystemWallpaperSetter, RootPictureOnTwoMonitorsUndoesToAnotherProgramsPicture) {
    for (const char* tool : {"xrandr", "openbox", "hsetroot", "feh"})
        if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
    testsupport::Xvfb x;
    ASSERT_TRUE(x.ok());
    testsupport::WindowManager wm(x);
    ASSERT_TRUE(wm.ok());
    // The form is pixels/millimetres for width and height, then the offset, and the star marks the
    // primary monitor. The left one takes the display's output "screen"; the right one is tied to
    // "none", so one display 1280 wide acts as two monitors meeting at x 640.
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "*Left", "640/169x800/212+0+0", "screen"}), 0);
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "Right", "640/169x800/212+640+0", "none"}), 0);
    testsupport::TempDir dir;
    // Two colours side by side (the fill keeps both halves), and one plain colour.
    auto picture = [&](const char* name, platform::Color left, platform::Color right) {
        // 64 by 80 has the same proportions as a 640 by 800 monitor, so filling crops nothing and
        // the edge at column 32 lands at x 320.
        auto image = platform::Image::filled(64, 80, left);
        std::vector<std::uint8_t> px(image->bytes().begin(), image->bytes().end());
        // A single pixel of the right-hand colour supplies its four bytes in the image's own
        // layout, which are then copied over columns 32 to 63.
        const auto r = platform::Image::filled(1, 1, right);
        for (int row = 0; row < 80; ++row)
            for (int col = 32; col < 64; ++col) std::copy_n(r->pixels(), 4, &px[(row * 64 + col) * 4]);
        const fs::path file = dir / name;
        EXPECT_TRUE(platform::writePNG(*platform::Image::make(64, 80, std::move(px)), file.string()));
        return URL::fileURL(file.string());
    };
    const URL halves = picture("halves.png", platform::Color(1, 0, 0, 1), platform::Color(0, 1, 0, 1));
    const URL plain = picture("plain.png", platform::Color(0, 0, 1, 1), platform::Color(0, 0, 1, 1));
    const URL other = picture("other.png", platform::Color(1, 1, 0, 1), platform::Color(1, 0, 1, 1));

    Display* d = XOpenDisplay(x.display().c_str());  // stands for the program's own connection
    ASSERT_TRUE(d);
    // Xlib's default handler ends the process on an error. Asking about a freed pixmap raises one
    // on purpose here, so the handler must return and let the call report failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(d);
    auto rootPixel = [&](int px, int py) {
        XImage* image = XGetImage(d, root, px, py, 1, 1, AllPlanes, ZPixmap);
        // A real pixel is masked to 24 bits, so this value can never be mistaken for a colour.
        if (!image) return 0xffffffffu;
        const auto p = std::uint32_t(XGetPixel(image, 0, 0) & 0xffffff);
        XDestroyImage(image);
        return p;
    };
    // The root as it shows on a grid every 40 px over both monitors.
    auto grid = [&] {
        // 20 rows of 32 points, 640 samples in all, enough to compare a whole root before and
        // after without fetching it entire.
        std::vector<std::uint32_t> out;
        for (int py = 5; py < 800; py += 40)
            for (int px = 5; px < 1280; px += 40) out.push_back(rootPixel(px, py));
        return out;
    };
    auto rootPixmap = [&] { return platform::readRootPicture("_VANTOR_DESKTOP_PICTURES", x.display())->pixmap; };
    // XGetGeometry returns zero when the server no longer knows the id, which is how a freed
    // pixmap shows.
    auto lives = [&](std::uint32_t pixmap) {
        Window r;
        int px, py;
        unsigned w, h, b, depth;
        return XGetGeometry(d, pixmap, &r, &px, &py, &w, &h, &b, &depth) != 0;
    };

    // The two rectangles must match the monitors set with xrandr above. The display name is passed
    // in, so the setter works on the Xvfb display.
    SystemWallpaperSetter setter({.screens = [] { return std::vector<WallpaperScreen>{{"uuid:L", 640, 800, 0, 0}, {"uuid:R", 640, 800, 640, 0}}; },
                                  .currentDesktop = "",
                                  .server = "x11",
                                  .otherDesktopWindow = [] { return false; },
                                  .previousFolder = dir / "Previous",
                                  .display = x.display()});
    ASSERT_EQ(setter.backend(), Backend::rootPicture);

    struct Other {
        const char* name;
        std::vector<std::string> argv;
        std::uint32_t left, right;  // what it shows at one point of each monitor
    };
    const Other others[] = {
        {"hsetroot", {"hsetroot", "-solid", "#2050a0"}, 0x2050a0, 0x2050a0},
        // Stretched over the whole root: its left half on the left monitor, its right on the right.
        {"feh", {"feh", "--no-fehbg", "--bg-scale", other.path()}, 0xffff00, 0xff00ff},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        // In the second round the root still holds what our undo put there, so feh replaces a
        // picture of ours and not only an empty root.
        ASSERT_EQ(x.run(o.argv), 0);
        // The program has already exited, so its pixmap is alive only because it was retained; it
        // is the setter's to free later.
        const std::uint32_t theirs = rootPixmap();
        ASSERT_TRUE(theirs && lives(theirs));
        EXPECT_EQ(rootPixel(100, 100), o.left);
        EXPECT_EQ(rootPixel(1000, 100), o.right);
        const auto shown = grid();
        // Not ours: each screen's state is a picture of what it shows.
        std::map<std::string, WallpaperState> before;
        // Must run before the first set: that set frees their pixmap, and with it the only source
        // for a picture of what each screen showed.
        for (const char* id : {"uuid:L", "uuid:R"}) {
            const auto s = setter.state(id);
            ASSERT_TRUE(s) << id;
            before[id] = *s;
        }
        ASSERT_EQ(SystemWallpaperSetter::rootReferencedFileURLs(x.display()), std::set<URL>{});

        // Only the left monitor is set, but the root has one pixmap for both, so the right half
        // has to be carried over before theirs is freed.
        setter.set(WallpaperState{halves}, "uuid:L");
        EXPECT_FALSE(lives(theirs)) << "their retained pixmap was not freed";
        // The edge between the halves is at x 320 on this monitor, so x 100 is red and x 540 is
        // green.
        EXPECT_EQ(rootPixel(100, 400), 0xff0000u);
        EXPECT_EQ(rootPixel(540, 400), 0x00ff00u);
        EXPECT_EQ(rootPixel(1000, 100), o.right) << "the other monitor keeps what it showed";
        setter.set(WallpaperState{plain}, "uuid:R");
        EXPECT_EQ(rootPixel(100, 400), 0xff0000u);
        EXPECT_EQ(rootPixel(1000, 400), 0x0000ffu);
        // Now the states name the very files that were set, with no picture made of the screen as
        // there was for the other program.
        EXPECT_EQ(setter.state("uuid:L"), WallpaperState{halves});
        EXPECT_EQ(setter.state("uuid:R"), WallpaperState{plain});
        EXPECT_EQ(SystemWallpaperSetter::rootReferencedFileURLs(x.display()),
                  (std::set<URL>{halves.standardized(), plain.standardized()}));
        // Saved once, in the first round, to the build folder, where it outlasts the temporary
        // one.
        if (o.name == std::string("hsetroot")) {
            const auto shot = testsupport::screenshot(x, dir / "root.xwd");
            ASSERT_TRUE(shot);
            fs::create_directories(std::string(VANTOR_BINARY_DIR) + "/wallpaper");
            testsupport::savePNG(*shot, std::string(VANTOR_BINARY_DIR) + "/wallpaper/root-two-monitors.png");
        }

        // Undo: each screen as it was.
        for (const auto& [id, state] : before) setter.set(state, id);
        // The samples cover both monitors, so for feh this also proves that each half of the
        // stretched picture went back to its own side.
        EXPECT_EQ(grid(), shown) << "their picture did not come back";
        // The connection another program's XKillClient might have reached still answers.
        EXPECT_NE(XInternAtom(d, "_XROOTPMAP_ID", True), None);
    }
    XCloseDisplay(d);
}

// The root record is any client's to write: what does not read is left out, never believed.
TEST(SystemWallpaperSetter, RootRecordReadsBackAndRefusesWhatDoesNotRead) {
    const std::map<std::string, WallpaperState> screens{
        {"uuid:L", {URL::fileURL("/p/a b%.png"), WallpaperScaling::none, false, WallpaperFill{1, 0, 0, 1}}},
        {"uuid:R", {URL::fileURL("/p/c.png")}}};
    // The path with a space and a percent sign must come back unchanged, together with the
    // pixmap's id.
    const auto text = DesktopPictureRecords::rootRecord(0x400007, screens);
    EXPECT_EQ(DesktopPictureRecords::parseRootRecord(text), std::pair(std::uint32_t(0x400007), screens));
    // A pixmap id must be a whole number from 1 to 4294967295. The value one past that would turn
    // into 0 if it were simply cut to 32 bits, so the range has to be checked first.
    for (const char* bad : {"", "[]", "{\"pixmap\": 0, \"screens\": {}}", "{\"pixmap\": 4294967296, \"screens\": {}}",
                            "{\"pixmap\": -1, \"screens\": {}}", "{\"pixmap\": 7, \"screens\": []}", "{\"pixmap\": 7.5, \"screens\": {}}"})
        EXPECT_FALSE(DesktopPictureRecords::parseRootRecord(bad)) << bad;
    // Entries that do not read go; the rest stays.
    const auto mixed = DesktopPictureRecords::parseRootRecord(
        R"({"pixmap": 7, "screens": {"a": {"url": "https://x/y.png", "scaling": 0, "allowClipping": false},
            "b": {"url": "file:///ok.png", "scaling": 9, "allowClipping": false},
            "c": {"url": "file:///ok.png", "scaling": 1, "allowClipping": false, "fill": "red"},
            "d": {"url": "file:///ok.png", "scaling": 1, "allowClipping": false}}})");
    ASSERT_TRUE(mixed);
    // Dropped are a, whose URL is not a local file, b, whose scaling 9 is not accepted, and c,
    // whose fill is not a colour. Entry d stays, which also shows that the fill may be left out.
    EXPECT_EQ(mixed->second.size(), 1u);
    EXPECT_TRUE(mixed->second.contains("d"));
}

}  // namespace systemwallpapersetter_test
