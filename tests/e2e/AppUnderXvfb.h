#pragma once
// The built application started as a user would: on its own Xvfb, with HOME and its XDG folders
// in a temporary place, its log in a file there, and every launched instance killed at the end.
// gtest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/AppEvents.h"
#include "support/Desktop.h"
#include "support/PrivateSessionBus.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "support/doubles/MprisTestPlayer.h"

namespace e2e {

extern const std::filesystem::path kAppPath;

std::string readFile(const std::filesystem::path& p);
// Checks `done` every 20 ms until it holds (true) or `timeout` has passed (false).
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

struct WindowInfo {
    ::Window id;
    int x, y, width, height;
    std::string name;
};

// The mapped top-level windows of the display, bottom to top.
std::vector<WindowInfo> viewableWindows(Display* dpy);
// The topmost of them named `name` and at most `maxSide` wide and high.
std::optional<WindowInfo> windowNamed(Display* dpy, const std::string& name, int maxSide = 100000);
// A list of windows the window manager keeps on the root window (_NET_CLIENT_LIST,
// _NET_CLIENT_LIST_STACKING bottom to top, _NET_ACTIVE_WINDOW), read after the display's
// requests went out; empty when it is not set.
std::vector<::Window> rootWindows(Display* dpy, const char* property);
// A window the window manager holds by its name (openbox frames them, so they are not the root's
// children): the viewable one of _NET_CLIENT_LIST named `name`, in root coordinates.
std::optional<WindowInfo> managedWindow(Display* dpy, const std::string& name);
// The vertical centres of the rows of dark text in a menu window on screen, top to bottom: its
// enabled items (disabled ones and separators are drawn grey). Only the menu's light body is read.
std::vector<int> menuRows(Display* dpy, const WindowInfo& menu);
// The rows once the menu has drawn: its window maps before its first frame, so a read right after
// it appears can find an empty body, or a body half drawn on a loaded machine. Waits for at least
// `count` rows (at least one); what was read last if they do not come within `timeout`.
std::vector<int> drawnMenuRows(Display* dpy, const WindowInfo& menu, std::chrono::milliseconds timeout,
                               std::size_t count = 1);

// A rectangle of a screenshot, in pixels from its top left.
struct Region {
    int x, y, w, h;
};
// How many pixels of `r` (clipped to the shot) `match` accepts.
int countPixels(const testsupport::Shot& shot, Region r, const std::function<bool(std::uint32_t)>& match);
// How many pixels of `r` differ between two shots by more than `tolerance` in some channel.
int changedPixels(const testsupport::Shot& a, const testsupport::Shot& b, Region r, int tolerance);
inline bool isBlack(std::uint32_t c) { return (c & 0xF0F0F0) == 0; }
inline bool isBright(std::uint32_t c) {
    return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
}
// Keeps the shot as <build folder>/<folder>/<name>.png; false when it could not be written.
bool saveShot(const testsupport::Shot& shot, const std::string& folder, const std::string& name);

// The first row's title of a "menu.rebuilt" event; empty when it names none.
inline std::string firstTitle(const nlohmann::json& menuRebuilt) {
    const auto titles = menuRebuilt.value("titles", nlohmann::json::array());
    return !titles.empty() && titles[0].is_string() ? titles[0].get<std::string>() : std::string();
}

// The settings window's titles: its pages' names.
inline const std::set<std::string> settingsPageTitles = {"Now Playing", "Island", "Lock Screen", "Face Unlock", "Desktop",
                                                         "Lyrics", "Diduv", "Headphones", "General"};

class AppUnderXvfb : public ::testing::Test {
protected:
    // Skips without Xvfb or xdotool; starts Xvfb and makes the folders.
    void SetUp() override;
    // Unless set, each launch finds the setup finished (no welcome grows over the island).
    bool firstLaunch = false;
    void TearDown() override;

    const std::string& display() const { return xvfb->display(); }
    // The application's environment: the display, the temporary folders, debug logging with
    // private values shown, the session bus when `busAddress` is set, the system
    // bus when `systemBusAddress` is, and PATH.
    std::vector<std::string> environment() const;
    // Starts an instance logging to `log` (appended) and writing its test events to `events`; -1
    // when it could not be started.
    pid_t launch(const std::filesystem::path& log);
    // Whether an event named `name` (accepted by `match`) came at or after `mark` (a count of
    // `events` taken before the step that causes it), waiting up to `timeout` for it.
    bool awaitEvent(const std::string& name, std::chrono::milliseconds timeout, std::size_t mark = 0,
                    const std::function<bool(const nlohmann::json&)>& match = {});
    // The same, waiting up to 30 s for it to finish launching; -1 (and a failure showing the
    // log) when it did not.
    pid_t launchAndWait(const std::filesystem::path& log);
    // An instance that has ended by itself and needs no killing.
    void forget(pid_t pid);
    // xdotool on the display, logging to xdotool.log: its exit status, or -1.
    int xdotool(const std::vector<std::string>& args);
    int click(int x, int y);
    // Screenshots until `done` holds for one (that one), or 10 s have passed (none).
    std::optional<testsupport::Shot> shotWhen(const std::function<bool(const testsupport::Shot&)>& done);
    // Screenshots until two in a row are alike inside `still` (what is there has stopped moving)
    // and `done` holds for the second: that one, or none after 30 s. For a picture whose places
    // the test goes on to use, such as where to click.
    std::optional<testsupport::Shot> settledShotWhen(Region still, const std::function<bool(const testsupport::Shot&)>& done);
    // The GTK program in `mode` with `args` (tests/support/gtk_helper.py), waited for until its
    // window is mapped; ended at the end of the test. -1 when it did not start or map in 10 s.
    pid_t startGtk(const std::string& mode, std::vector<std::string> args);

    testsupport::TempDir dir;
    // The program launch() starts: the built bundle's, unless a test runs a copy of it.
    std::filesystem::path appPath = kAppPath;
    // What every instance launched here reports: one JSON object per state change.
    testsupport::AppEvents appEvents;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::optional<std::string> busAddress;
    // The system bus the application reads (DBUS_SYSTEM_BUS_ADDRESS), when set.
    std::optional<std::string> systemBusAddress;
    // The sound server the application talks to (PULSE_SERVER), when set.
    std::optional<std::string> pulseServer;
    std::vector<pid_t> apps;
    std::vector<pid_t> peers;  // other programs on the display
};

// The same with a private session bus for the application (and its players), and a connection
// to the display for looking at the application's windows. Skips without dbus-daemon.
class AppOnPrivateBus : public AppUnderXvfb {
protected:
    void SetUp() override;
    void TearDown() override;

    // With the application running, a second launch presents its settings window: the window's
    // title (its page's), or none when no such window showed within 15 s.
    std::optional<std::string> openSettingsWindow();

    // A test player on the private bus; null when it could not start.
    std::unique_ptr<platform::MprisTestPlayer> startPlayer(platform::MprisTestPlayer::State state);

    // openbox on the display, with xcompmgr over it when `composited`; both end after the
    // application. A fatal failure when one does not start.
    void startDesktop(bool composited = true);
    // The settings the user left before a launch: `values` over what the defaults file holds.
    void writeDefaults(const nlohmann::json& values);

    testsupport::PrivateSessionBus bus;
    Display* dpy = nullptr;
    std::unique_ptr<testsupport::WindowManager> wm;
    std::unique_ptr<testsupport::Compositor> compositor;
};

}  // namespace e2e
