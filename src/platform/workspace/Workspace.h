#pragma once
// Other applications as the desktop sees them: which ones run (by bundle identifier), which one
// is frontmost, bringing one forward, the launch and termination notifications, and opening an
// address with the desktop's handler for it.
//
// Linux has no bundle identifiers for programs, so the system back end cannot tell whether a
// player runs: it answers "unknown" (absent) rather than "not running", and callers then ask the
// player itself (a player's status script answers "not running" on its own). It knows no
// frontmost application. It activates by process: the top-level windows of the application's
// process id, asked for through the window manager (EWMH); without one nothing is activated. A
// desktop back end that can tell installs itself with setShared(); tests use FakeWorkspace.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"

namespace platform {

struct RunningApplication {
    std::string bundleIdentifier;
    int processIdentifier = 0;
    bool operator==(const RunningApplication&) const = default;
};

enum class OpenResult {
    opened,       // handed to the desktop's handler
    unavailable,  // this system has nothing that opens such an address
    failed,       // the handler could not be started
};

class Workspace {
public:
    // Notification names; the user info holds the application's bundle identifier (a string)
    // under applicationKey.
    static constexpr const char* didLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
    static constexpr const char* didTerminateApplicationNotification = "NSWorkspaceDidTerminateApplicationNotification";
    static constexpr const char* applicationKey = "NSWorkspaceApplicationKey";
    // Posted by WorkspaceEvents (no user info): the machine is about to sleep; our login session
    // is no longer the active one on its seat; the current workspace (virtual desktop) changed.
    static constexpr const char* willSleepNotification = "NSWorkspaceWillSleepNotification";
    static constexpr const char* sessionDidResignActiveNotification = "NSWorkspaceSessionDidResignActiveNotification";
    static constexpr const char* activeSpaceDidChangeNotification = "NSWorkspaceActiveSpaceDidChangeNotification";

    virtual ~Workspace() = default;

    // The running applications with this bundle identifier; absent when the system cannot tell.
    virtual std::optional<std::vector<RunningApplication>> runningApplications(const std::string& bundleID) const = 0;
    // The frontmost application; absent when there is none or the system cannot tell.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Brings the application forward; false when that cannot be done.
    virtual bool activate(const RunningApplication& app) = 0;
    // Opens `url` with the desktop's handler for it. Main thread.
    virtual OpenResult open(const URL& url) = 0;
    // Whether this system has something that opens such an address: http, https and file
    // addresses; not the settings panes of other systems. A control whose address has no
    // target here is hidden rather than offered to fail.
    virtual bool canOpen(const URL& url) const;
    // Shows the files selected in the desktop's file manager. Main thread. Only file addresses
    // count; none gives unavailable. A workspace that cannot show files says unavailable.
    virtual OpenResult reveal(const std::vector<URL>& files);

    NotificationCenter& notificationCenter() { return center_; }

    static std::shared_ptr<Workspace> shared();
    // Replaces the shared workspace (null restores the system one).
    static void setShared(std::shared_ptr<Workspace> workspace);

private:
    NotificationCenter center_;
};

// The file addresses among `urls`, in order.
std::vector<URL> fileAddresses(const std::vector<URL>& urls);

class SystemWorkspace final : public Workspace {
public:
    // `opener`: the program that opens addresses (absent: xdg-open, looked up on PATH).
    // `display`: the X display to activate windows on (absent: $DISPLAY).
    explicit SystemWorkspace(std::optional<std::filesystem::path> opener = std::nullopt,
                             std::optional<std::string> display = std::nullopt)
        : opener_(std::move(opener)), display_(std::move(display)) {}

    std::optional<std::vector<RunningApplication>> runningApplications(const std::string&) const override {
        return std::nullopt;
    }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    // Asks the window manager to activate every top-level window (_NET_CLIENT_LIST) whose
    // _NET_WM_PID is the application's process id, as a pager would (source indication 2). False
    // without a display, without an EWMH window manager, or when the process has no such window.
    // Main thread; a short round trip to the X server.
    bool activate(const RunningApplication& app) override;
    // http, https and file addresses go to xdg-open as its one argument (no shell); it is not
    // waited for, and a failure it reports later is logged. Any other address is unavailable
    // (logged): the settings panes of other systems, for one.
    OpenResult open(const URL& url) override;
    // Opens the first file's folder (xdg-open): plain Linux has no way to select a file in it.
    // The file manager's own interface is FileManagerWorkspace (platform/dbus).
    OpenResult reveal(const std::vector<URL>& files) override;

private:
    std::optional<std::filesystem::path> opener_;
    std::optional<std::string> display_;
};

}  // namespace platform
