/*
 * Runs the built application on a virtual X screen of its own and lets tests watch and drive it.
 * SetUp makes the server and a private set of folders, launch starts the application with an
 * environment pointing into them, and TearDown ends whatever is still listed in `peers` and
 * `apps`. AppOnPrivateBus adds a session bus, an X connection for the test itself and an optional
 * window manager and compositor. The free functions read that screen through window queries, pixel
 * counts and menu rows. Waiting goes mostly through waitFor, which polls a condition until a
 * deadline, while application events come over a pipe shared by the launched instances.
 */
#include "AppUnderXvfb.h"

#include <X11/Xutil.h>
#include <X11/Xatom.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/graphics/Image.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"


namespace e2e {

namespace fs = std::filesystem;

const fs::path kAppPath = fs::path(VANTOR_BUNDLE_DIR) / "Contents" / "MacOS" / "Vantor";

// A file that cannot be opened reads as an empty string, so a caller cannot tell a missing file
// from an empty one.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The condition is tried before the clock is looked at, so it runs at least once even with a zero
// timeout. The deadline is not enforced inside `done`: a slow condition can overrun it by its own
// running time.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Cases call these on whole screens every few tens of milliseconds while they wait, and test
// code is built without optimisation: the loops walk plain pointers, with no call a pixel but
// the match.
int countPixels(const testsupport::Shot& shot, Region r, const std::function<bool(std::uint32_t)>& match) {
    int n = 0;
    // The region is clipped to the shot, so it may hang over an edge: x = -5 with w = 20 scans
    // columns 0 to 14. A region wholly outside leaves the end at or before the start, and the
    // loops do not run.
    const int x0 = std::max(0, r.x), x1 = std::min(shot.width, r.x + r.w);
    const int y0 = std::max(0, r.y), y1 = std::min(shot.height, r.y + r.h);
    for (int y = y0; y < y1; ++y)
        for (const std::uint32_t *p = shot.rgb.data() + std::size_t(y) * std::size_t(shot.width) + x0, *end = p + (x1 - x0);
             p < end; ++p)
            n += match(*p);
    return n;
}

// Counts pixels where red, green or blue differs by more than `tolerance`; a difference equal to
// it is ignored. With tolerance 8, 0x102030 against 0x102039 counts (blue is 9 apart) and against
// 0x102038 does not. Only the area that both shots cover is compared.
int changedPixels(const testsupport::Shot& a, const testsupport::Shot& b, Region r, int tolerance) {
    int n = 0;
    const int x0 = std::max(r.x, 0), x1 = std::min({r.x + r.w, a.width, b.width});
    const int y0 = std::max(r.y, 0), y1 = std::min({r.y + r.h, a.height, b.height});
    for (int y = y0; y < y1; ++y) {
        // Each row start uses its own shot's width, because the two shots may differ in size and
        // then the same row lies at different offsets.
        const std::uint32_t* p = a.rgb.data() + std::size_t(y) * std::size_t(a.width) + x0;
        const std::uint32_t* q = b.rgb.data() + std::size_t(y) * std::size_t(b.width) + x0;
        for (const std::uint32_t* end = p + (x1 - x0); p < end; ++p, ++q) {
            if (*p == *q) continue;
            // The shifts 0, 8 and 16 take blue, green and red; the top byte is left out, so pixels
            // that differ only there do not count. The break below keeps a pixel from counting
            // once per channel.
            for (int shift = 0; shift <= 16; shift += 8) {
                const int d = int((*p >> shift) & 0xff) - int((*q >> shift) & 0xff);
                if (d > tolerance || -d > tolerance) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

// Writes the shot as a PNG under the build directory, whatever the working directory is. False
// means that the image could not be made or the stream failed.
bool saveShot(const testsupport::Shot& shot, const std::string& folder, const std::string& name) {
    std::vector<std::uint8_t> px(std::size_t(shot.width) * shot.height * 4);
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
        // From a packed 0xRRGGBB value to four bytes in the order red, green, blue, alpha:
        // 0x336699 becomes 33 66 99 ff. Alpha is forced to opaque, as the shot's top byte is not
        // used.
        px[4 * i] = std::uint8_t(shot.rgb[i] >> 16);
        px[4 * i + 1] = std::uint8_t(shot.rgb[i] >> 8);
        px[4 * i + 2] = std::uint8_t(shot.rgb[i]);
        px[4 * i + 3] = 255;
    }
    const auto image = platform::Image::make(shot.width, shot.height, std::move(px));
    if (!image) return false;
    const auto dir = fs::path(VANTOR_BINARY_DIR) / folder;
    std::error_code ec;
    // An error here is not reported by itself: without the folder the stream below fails to open,
    // and the function returns false.
    fs::create_directories(dir, ec);
    const auto png = platform::encodePNG(*image, {.compressionLevel = 1, .upFilterOnly = true, .opaque = true, .pieces = 1});
    std::ofstream out(dir / (name + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(out);
}

// Reads a list of window ids from a property of the root window. A property that is absent or of
// another type gives an empty list, and at most 1024 ids are read.
std::vector<::Window> rootWindows(Display* dpy, const char* property) {
    std::vector<::Window> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XSync(dpy, False);
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, property, False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands over format 32 data as an array of unsigned long, which is eight bytes an
        // item on 64-bit Linux. Reading it as 32-bit integers would split each id in two.
        auto* ids = reinterpret_cast<unsigned long*>(data);
        out.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return out;
}

// Finds a window through the list that a window manager keeps on the root, so without a manager it
// finds nothing. If several viewable windows share the title, the last in the list wins.
std::optional<WindowInfo> managedWindow(Display* dpy, const std::string& name) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<WindowInfo> found;
    const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_WINDOW, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            const ::Window w = ::Window(reinterpret_cast<unsigned long*>(data)[i]);
            char* n = nullptr;
            if (!XFetchName(dpy, w, &n) || !n) continue;
            const std::string title = n;
            XFree(n);
            XWindowAttributes a{};
            if (title != name || !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) continue;
            int x = 0, y = 0;
            ::Window child = 0;
            // The manager may have put the window inside a frame, and then its own x and y count
            // from that frame. Translating its corner to the root gives the place on the screen.
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
            found = WindowInfo{w, x, y, a.width, a.height, title};
        }
    if (data) XFree(data);
    return found;
}

// Lists the root's direct children that are mapped, from the bottom of the stack to the top. Under
// a reparenting window manager these are the frames, not the application's windows inside them. A
// window without a name is listed with an empty one.
std::vector<WindowInfo> viewableWindows(Display* dpy) {
    std::vector<WindowInfo> out;
    ::Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        // A window can vanish between the query above and this call; it is then skipped.
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        std::string n;
        if (XFetchName(dpy, children[i], &name) && name) {
            n = name;
            XFree(name);
        }
        out.push_back({children[i], a.x, a.y, a.width, a.height, n});
    }
    if (children) XFree(children);
    return out;
}

// `maxSide` limits both width and height, which tells apart windows that share a name but not a
// size. Later matches replace earlier ones, so the topmost window is returned.
std::optional<WindowInfo> windowNamed(Display* dpy, const std::string& name, int maxSide) {
    std::optional<WindowInfo> found;
    for (const auto& w : viewableWindows(dpy))
        if (w.name == name && w.width <= maxSide && w.height <= maxSide) found = w;
    return found;
}

// `values` over what the application's defaults file under `root` holds already.
static void writeDefaultsFile(const fs::path& root, const nlohmann::json& values) {
    const auto folder = root / "config" / "vantor";
    fs::create_directories(folder);
    const auto file = folder / "app.vantor.mac.json";
    nlohmann::json merged = nlohmann::json::object();
    // Parsing is done without exceptions: a broken file gives a discarded value, which is not an
    // object, and the merge starts from nothing just as for a missing file.
    if (std::ifstream in(file); in) {
        const auto old = nlohmann::json::parse(in, nullptr, false);
        if (old.is_object() && old.contains("values") && old["values"].is_object()) merged = old["values"];
    }
    // Keys given here win and the others stay: {"a":1,"b":2} updated with {"b":3} gives
    // {"a":1,"b":3}. A nested object is replaced whole, not merged.
    merged.update(values);
    // The stream is a temporary, so the file is written out and closed before its mode is set.
    std::ofstream(file) << nlohmann::json{{"version", 1}, {"values", merged}}.dump();
    ::chmod(file.c_str(), 0600);
}

void AppUnderXvfb::SetUp() {
    // Skipping returns from this function only. A derived SetUp has to ask IsSkipped and
    // HasFatalFailure before it goes on.
    if (!testsupport::onPath("Xvfb") || !testsupport::onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(fs::exists(kAppPath)) << kAppPath;
    xvfb = std::make_unique<testsupport::Xvfb>();
    ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
    // These are the folders that environment() names. The runtime folder is then closed to other
    // users, as the XDG rules ask of it.
    for (const char* sub : {"data", "cache", "config", "run", "home"}) fs::create_directories(dir.path() / sub);
    ::chmod((dir.path() / "run").c_str(), 0700);
}

void AppUnderXvfb::TearDown() {
    // Helpers and applications are clients of the display, so they end before the server does.
    // Each killed application is also waited for, so no zombie is left.
    for (pid_t p : peers) testsupport::endChild(p);
    peers.clear();
    for (pid_t p : apps) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
    apps.clear();
    xvfb.reset();
}

pid_t AppUnderXvfb::startGtk(const std::string& mode, std::vector<std::string> args) {
    // The helper gets this path as its last argument, and the file's appearance means it is ready.
    // The number grows with `peers`, so a second helper waits for gtk-ready-1 and is not fooled by
    // the first one's file.
    const auto flag = dir.path() / ("gtk-ready-" + std::to_string(peers.size()));
    std::vector<std::string> argv{"/usr/bin/python3", testsupport::gtkHelper(), mode};
    for (auto& a : args) argv.push_back(std::move(a));
    argv.push_back(flag.string());
    const pid_t pid = testsupport::spawnChild(argv, testsupport::environmentWithDisplay(display()),
                                              {(dir.path() / "gtk.log").string(), true, true});
    if (pid <= 0) return -1;
    // Listed before the wait, so that a helper which never becomes ready is still ended by
    // TearDown.
    peers.push_back(pid);
    if (!waitFor([&] { return fs::exists(flag); }, std::chrono::seconds(10))) return -1;
    return pid;
}

std::vector<std::string> AppUnderXvfb::environment() const {
    const auto p = dir.path();
    // The list starts from nothing: of the test's own environment only PATH and TZ are taken over,
    // so the user's real folders and buses are not named in it.
    std::vector<std::string> env{
        "DISPLAY=" + display(),
        "HOME=" + (p / "home").string(),
        "XDG_DATA_HOME=" + (p / "data").string(),
        "XDG_CACHE_HOME=" + (p / "cache").string(),
        "XDG_CONFIG_HOME=" + (p / "config").string(),
        "XDG_RUNTIME_DIR=" + (p / "run").string(),
        "VANTOR_LOG_LEVEL=debug",
        "VANTOR_LOG_PRIVATE=1",
    };
    if (busAddress) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *busAddress);
    if (systemBusAddress) env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + *systemBusAddress);
    if (pulseServer) env.push_back("PULSE_SERVER=" + *pulseServer);
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // A fixture that fixes the zone fixes it for the application too.
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    return env;
}

// The setup marked finished, so no welcome grows over the island, without changing which
// install the application takes the folder for: a folder with no settings of the user's stays a
// fresh install (its install defaults counted as applied), one with settings an earlier one.
static void markSetUpFinished(const fs::path& root) {
    const auto file = root / "config" / "vantor" / "app.vantor.mac.json";
    nlohmann::json values = nlohmann::json::object();
    if (std::ifstream in(file); in) {
        const auto j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_object() && j.contains("values") && j["values"].is_object()) values = j["values"];
    }
    // The key's presence is enough, whatever its value, so a test that set it beforehand keeps its
    // choice.
    if (values.contains("setup.finished")) return;
    bool earlier = false;
    for (const auto& kv : values.items()) {
        const std::string& k = kv.key();
        // `rfind(prefix, 0) != 0` means that the key does not start with the prefix. A file
        // holding only "defaults.generation" and keys starting with "NS" leaves `earlier` false,
        // while one key such as "whatsNew.seen" turns it true.
        earlier |= k.rfind("NS", 0) != 0 && k.rfind("Apple", 0) != 0 && k.rfind("com.apple.", 0) != 0 && k != "defaults.generation" &&
                   k.rfind("migration.", 0) != 0;
    }
    // Finishing the setup also marks this release's notes seen.
    nlohmann::json add{{"setup.finished", true}};
    if (!values.contains("whatsNew.seen")) add["whatsNew.seen"] = "2026.11";
    if (!earlier) add["defaults.generation"] = 2;
    writeDefaultsFile(root, add);
}

pid_t AppUnderXvfb::launch(const fs::path& log) {
    // This edits the defaults file, so it has to come before the process starts. A test of the
    // first launch sets `firstLaunch` and the file is left as it is.
    if (!firstLaunch) markSetUpFinished(dir.path());
    // The event stream is the child's descriptor 3, named only to the instances started here.
    auto env = environment();
    env.push_back("VANTOR_TEST_EVENTS_FD=3");
    const pid_t pid = testsupport::spawnChild({appPath.string()}, env, {log.string(), true, true, appEvents.childEnd()});
    if (pid > 0) apps.push_back(pid);
    return pid;
}

// For a process that has already been waited for. Left in the list, its number could belong to
// another process by the time TearDown kills it.
void AppUnderXvfb::forget(pid_t pid) { apps.erase(std::remove(apps.begin(), apps.end(), pid), apps.end()); }

bool AppUnderXvfb::awaitEvent(const std::string& name, std::chrono::milliseconds timeout, std::size_t mark,
                              const std::function<bool(const nlohmann::json&)>& match) {
    return appEvents.waitFor(name, timeout, mark, match).has_value();
}

int AppUnderXvfb::xdotool(const std::vector<std::string>& args) {
    return xvfb->xdotool(args, {(dir.path() / "xdotool.log").string(), true, true});
}

int AppUnderXvfb::click(int x, int y) { return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

std::optional<testsupport::Shot> AppUnderXvfb::shotWhen(const std::function<bool(const testsupport::Shot&)>& done) {
    std::optional<testsupport::Shot> shot;
    waitFor(
        [&] {
            shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
            return shot && done(*shot);
        },
        std::chrono::seconds(30));
    // The condition is run once more on the last shot, so it must give the same answer for the
    // same picture. After a timeout this yields nothing.
    return shot && done(*shot) ? shot : std::nullopt;
}

// Waits until two shots in a row are equal inside `still` and the later one satisfies `done`. The
// first attempt can never succeed, having nothing to compare with. Movement outside `still` does
// not matter.
std::optional<testsupport::Shot> AppUnderXvfb::settledShotWhen(Region still,
                                                               const std::function<bool(const testsupport::Shot&)>& done) {
    auto alike = [&](const testsupport::Shot& a, const testsupport::Shot& b) {
        // Sizes are compared first, since the loops below clip to the first shot only and use the
        // same coordinates in both.
        if (a.width != b.width || a.height != b.height) return false;
        for (int y = std::max(0, still.y); y < std::min(a.height, still.y + still.h); ++y)
            for (int x = std::max(0, still.x); x < std::min(a.width, still.x + still.w); ++x)
                if (a.at(x, y) != b.at(x, y)) return false;
        return true;
    };
    std::optional<testsupport::Shot> previous, shot;
    const bool settled = waitFor(
        [&] {
            // The last shot moves back before a new one is taken. A failed capture therefore
            // breaks the chain, and two good shots are needed again.
            previous = std::move(shot);
            shot = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
            return shot && previous && alike(*previous, *shot) && done(*shot);
        },
        std::chrono::seconds(30));
    return settled ? shot : std::nullopt;
}

// Returns the process id once the application reports the end of its launch, otherwise -1. A
// launch that times out also records a test failure with the log and events, and its process stays
// listed for TearDown.
pid_t AppUnderXvfb::launchAndWait(const std::filesystem::path& log) {
    const pid_t pid = launch(log);
    if (pid <= 0) return -1;
    // The instances share one event stream, so the process id is compared too: without it, the
    // report of an earlier instance would end the wait for this one.
    if (awaitEvent("step", std::chrono::seconds(30), 0,
                   [pid](const nlohmann::json& e) { return e.value("pid", 0) == pid && e.value("step", "") == "launch finished"; }))
        return pid;
    ADD_FAILURE() << "the application did not finish launching:\n" << readFile(log) << "\nevents:\n" << appEvents.dump();
    return -1;
}

std::unique_ptr<platform::MprisTestPlayer> AppOnPrivateBus::startPlayer(platform::MprisTestPlayer::State state) {
    platform::MprisTestPlayer::Options options;
    options.busAddress = bus.address();
    return platform::MprisTestPlayer::start(std::move(state), options);
}

void AppOnPrivateBus::SetUp() {
    // Asked before the base class runs, so no X server is started for a test that will be skipped.
    if (!testsupport::onPath("dbus-daemon")) GTEST_SKIP() << "Xvfb, xdotool and dbus-daemon are needed";
    AppUnderXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(bus.ok());
    // environment() passes this address on, so it must be set before the first launch.
    busAddress = bus.address();
    // An X error must fail the test, not end the process and leave the daemons behind.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    dpy = XOpenDisplay(display().c_str());
    ASSERT_TRUE(dpy);
}

// Starts a second instance, which makes the running one show its settings, and returns the title
// found. Windows are recognised by their title being one of settingsPageTitles; if none shows up
// in time, the result is empty.
std::optional<std::string> AppOnPrivateBus::openSettingsWindow() {
    const pid_t second = launch(dir.path() / "second.log");
    if (second <= 0) return std::nullopt;
    std::optional<std::string> title;
    // Under a window manager the window sits one level down, in the manager's frame.
    auto look = [&](::Window w) {
        char* name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            if (settingsPageTitles.contains(name)) title = name;
            XFree(name);
        }
    };
    waitFor(
        [&] {
            for (const auto& w : viewableWindows(dpy)) {
                look(w.id);
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(dpy, w.id, &root, &parent, &children, &count)) {
                    for (unsigned i = 0; i < count; ++i) look(children[i]);
                    if (children) XFree(children);
                }
            }
            return title.has_value();
        },
        std::chrono::seconds(15));
    // A second instance hands over and ends; one that does not is ended with the others.
    if (testsupport::waitExit(second, std::chrono::seconds(10)) >= 0) forget(second);
    return title;
}

void AppOnPrivateBus::TearDown() {
    // The connection closes while the server still lives, since Xlib ends the whole process when
    // it finds its connection broken. The test for null covers a SetUp that stopped before opening
    // it.
    if (dpy) XCloseDisplay(dpy);
    AppUnderXvfb::TearDown();
    compositor.reset();
    wm.reset();
}

// The assertions here return from this function only, so a caller that depends on the desktop has
// to check HasFatalFailure itself.
void AppOnPrivateBus::startDesktop(bool composited) {
    wm = std::make_unique<testsupport::WindowManager>(*xvfb);
    ASSERT_TRUE(wm->ok()) << "openbox did not start";
    if (!composited) return;
    compositor = std::make_unique<testsupport::Compositor>(*xvfb);
    ASSERT_TRUE(compositor->ok()) << "xcompmgr did not start";
}

void AppOnPrivateBus::writeDefaults(const nlohmann::json& values) { writeDefaultsFile(dir.path(), values); }

// Finds the text rows of a menu from its pixels and returns the screen y of each row's middle, top
// to bottom. It reads the root window, so something lying over the menu is read as well. A menu
// not drawn yet gives no rows.
std::vector<int> menuRows(Display* dpy, const WindowInfo& menu) {
    std::vector<int> rows;
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    // Clipped to the screen because XGetImage fails for a rectangle that reaches outside it. A
    // menu at x = -10 and 200 wide is read as 190 columns from 0.
    const int x0 = std::max(menu.x, 0), y0 = std::max(menu.y, 0);
    const int w = std::min(menu.x + menu.width, screenW) - x0, h = std::min(menu.y + menu.height, screenH) - y0;
    if (w <= 40 || h <= 0) return rows;
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return rows;
    // The menu's body is where its light fill is: around it, the clear margin for the shadow
    // shows what lies behind (the status item's own dark tile, for one). Bands of dark lines in
    // it; a thin gap inside one row's text (under a descender) does not end it, and a band
    // touching the body's edge is what lies outside its rounded corners.
    auto lightAt = [&](int x, int y) {
        const unsigned long p = XGetPixel(image, x, y);
        return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200;
    };
    auto light = [&](int y) { return lightAt(w / 2, y); };
    // Both searches probe the middle column only. If no line there is light, `body` and `bodyEnd`
    // both end at `h` and no row is found.
    int body = 0;
    while (body < h && !light(body)) ++body;
    int bodyEnd = h;
    while (bodyEnd > body && !light(bodyEnd - 1)) --bodyEnd;
    // Across, on the body's first row (its top padding): where the fill starts and ends.
    int left = 0, right = w;
    if (body < h) {
        while (left < w / 2 && !lightAt(left, body)) ++left;
        while (right > w / 2 && !lightAt(right - 1, body)) --right;
    }
    // Each band is a first line and the line after its last, counted from the top of the image.
    std::vector<std::pair<int, int>> bands;
    int top = -1;
    for (int y = body; y < bodyEnd; ++y) {
        int dark = 0;
        // Four pixels are left out at each side. With left 10 and right 210, 192 columns are
        // looked at, and a line with 96 or more dark ones is taken for a border and cleared.
        for (int x = left + 4; x < right - 4; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (r < 90 && g < 90 && b < 90) ++dark;
        }
        // Text, not the hairline border along the body's edge.
        if (dark >= (right - left - 8) / 2) dark = 0;
        if (dark >= 2 && top < 0) top = y;
        // A band is stored only when a line without text follows it. One that starts on the body's
        // first line is dropped by the check below, and one still open at the last line is never
        // stored.
        if (dark < 2 && top >= 0) {
            if (top > body) {
                if (!bands.empty() && top - bands.back().second <= 6) bands.back().second = y;
                else bands.emplace_back(top, y);
            }
            top = -1;
        }
    }
    // The stored end is one past the last line, hence the minus one: (20, 31) has its middle at
    // 25, which is 125 on the screen when y0 is 100.
    for (const auto& [from, to] : bands) rows.push_back(y0 + (from + to - 1) / 2);
    XDestroyImage(image);
    return rows;
}

// Polls until at least `count` rows are drawn, with 0 taken as 1. On a timeout the last reading is
// returned, so the caller has to check how many rows it got.
std::vector<int> drawnMenuRows(Display* dpy, const WindowInfo& menu, std::chrono::milliseconds timeout,
                               std::size_t count) {
    std::vector<int> rows;
    waitFor([&] { return (rows = menuRows(dpy, menu)).size() >= std::max<std::size_t>(count, 1); }, timeout);
    return rows;
}

}  // namespace e2e
