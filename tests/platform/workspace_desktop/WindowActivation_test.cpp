/*
 * Checks that a workspace can bring another process's windows to the front, on a private X server
 * with real GTK windows. Each window belongs to a helper process that writes a flag file once it
 * is mapped. A second X connection, separate from the workspace's, reads the root window's
 * properties to learn which process is active. Waiting is driven by property events and flag files
 * together, with a time limit. The window manager is started by the test itself, so that its
 * absence can be tested too.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/workspace/Workspace.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace window_activation_test {

using namespace testsupport;
namespace fs = std::filesystem;

class WindowActivation : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/python3"})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " missing (scripts/packages.txt installs it)";
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        peek = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(peek);
        XSelectInput(peek, DefaultRootWindow(peek), PropertyChangeMask);
        // The helpers' flag files announce their windows.
        files = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(files, 0);
        ::inotify_add_watch(files, dir.path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    // This also runs after a skipped or failed SetUp, hence the checks for what was never opened.
    // The clients end before the window manager, and the X server goes last because the others
    // depend on it.
    void TearDown() override {
        for (pid_t pid : helpers) endChild(pid);
        if (peek) XCloseDisplay(peek);
        if (files >= 0) ::close(files);
        wm.reset();
        xvfb.reset();
    }
    void startWindowManager() {
        wm = std::make_unique<WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
    }
    // A GTK window of its own process; waits for it to be mapped.
    pid_t openWindow(const std::string& title) {
        // The title names the flag file, so each window in a test needs its own: a repeated title
        // would find the old flag and not wait.
        const auto ready = dir / (title + ".ready");
        const pid_t pid = spawnChild({"/usr/bin/python3", gtkHelper(), "toplevel", title, ready.string()},
                                     environmentWithDisplay(xvfb->display()));
        helpers.push_back(pid);
        // The helper writes its flag on map; the root's client list changes with it.
        waitForRoot([&] { return fs::exists(ready); });
        return pid;
    }
    // The process of the active window, 0 when none.
    unsigned long activePID() {
        // Gives 0 when the property is missing, has another type or is empty. Xlib hands out
        // 32-bit items as an array of long, so the value is read as unsigned long even where that
        // is 8 bytes.
        auto read = [&](::Window w, const char* name, Atom type) -> unsigned long {
            Atom actual;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            unsigned long value = 0;
            if (XGetWindowProperty(peek, w, XInternAtom(peek, name, False), 0, 1, False, type, &actual, &format, &n, &after,
                                   &data) == Success && data && n == 1)
                value = *reinterpret_cast<unsigned long*>(data);
            if (data) XFree(data);
            return value;
        };
        // Two steps: the root names the active window, and that window names its process.
        const auto active = read(DefaultRootWindow(peek), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active ? read(static_cast<::Window>(active), "_NET_WM_PID", XA_CARDINAL) : 0;
    }
    // Waits on the root window's property changes (or the helper's flag) until `done` holds.
    bool waitForRoot(const std::function<bool()>& done, double seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            // Events that Xlib has already read from the connection are invisible to poll(). They
            // are taken off the queue first and the condition is asked again, so a change that has
            // already arrived is not slept through.
            while (XPending(peek)) {
                XEvent ev;
                XNextEvent(peek, &ev);
            }
            if (done()) return true;
            // Worked out anew on each turn, so unrelated events cannot stretch the limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p[2] = {{ConnectionNumber(peek), POLLIN, 0}, {files, POLLIN, 0}};
            ::poll(p, 2, static_cast<int>(left.count()));
            char buffer[4096];
            // Emptied completely, since a leftover notice would make the next poll() return at
            // once. The descriptor is non-blocking, so the read ends the loop when nothing is
            // left.
            while (::read(files, buffer, sizeof buffer) > 0) {
            }
        }
        return true;
    }

    TempDir dir;
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<WindowManager> wm;
    Display* peek = nullptr;
    // -1 stands for not opened, as 0 is a valid descriptor.
    int files = -1;
    std::vector<pid_t> helpers;
};

TEST_F(WindowActivation, RaisesTheWindowsOfAProcess) {
    startWindowManager();
    platform::SystemWorkspace workspace(std::nullopt, xvfb->display());
    const pid_t first = openWindow("first");
    const pid_t second = openWindow("second");
    // The second window must be active first; otherwise raising the first might change nothing and
    // prove nothing.
    ASSERT_TRUE(waitForRoot([&] { return activePID() == static_cast<unsigned long>(second); }));

    EXPECT_TRUE(workspace.activate({"org.chromium.Chromium", first}));
    // The request is only sent by then; the window manager carries it out later, so the effect is
    // waited for.
    EXPECT_TRUE(waitForRoot([&] { return activePID() == static_cast<unsigned long>(first); }));
    // With an empty identifier the process number alone finds the window.
    EXPECT_TRUE(workspace.activate({"", second}));
    EXPECT_TRUE(waitForRoot([&] { return activePID() == static_cast<unsigned long>(second); }));

    // A process without windows, or no process at all.
    EXPECT_FALSE(workspace.activate({"org.chromium.Chromium", static_cast<int>(::getpid())}));
    EXPECT_FALSE(workspace.activate({"org.chromium.Chromium", 0}));
    // The refused calls left the active window as it was.
    EXPECT_EQ(activePID(), static_cast<unsigned long>(second));
}

TEST_F(WindowActivation, NothingWithoutAWindowManager) {
    platform::SystemWorkspace workspace(std::nullopt, xvfb->display());
    // The window is mapped and its process known, so the refusal below comes from the missing
    // window manager and not from a missing window.
    const pid_t pid = openWindow("alone");
    EXPECT_FALSE(workspace.activate({"org.chromium.Chromium", pid}));
    EXPECT_FALSE(platform::SystemWorkspace(std::nullopt, std::string(":999")).activate({"x", pid}));  // no such display
}

}  // namespace window_activation_test
