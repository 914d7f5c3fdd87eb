// The login session's lock as the built application meets it: Xvfb with openbox (and xcompmgr, or
// not), logind from python3-dbusmock on a private system bus, mpv (with mpv-mpris) playing a tagged
// song on the private session bus, the song's synced lyrics already in the lyrics cache under
// XDG_DATA_HOME, desktop lyrics switched on. The words show on the desktop while unlocked; a lock
// announced by logind takes them away and puts no stage up (nothing is raised over a screen
// locker), an unlock brings them back, and the same announcement from another bus name changes
// nothing. Without a compositing manager no window opens and the log says why once. Screenshots go
// to lock-e2e/.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <X11/Xatom.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "AppUnderXvfb.h"
#include "Mpv.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/Desktop.h"
#include "support/PrivateSessionBus.h"

namespace lock_session_test {

namespace {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::Region;
using e2e::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* manager = "/org/freedesktop/login1";
constexpr const char* ours = "/org/freedesktop/login1/session/c1";
constexpr const char* theirs = "/org/freedesktop/login1/session/c2";
constexpr const char* desktopWindow = "Desktop lyrics";
constexpr const char* stageWindow = "Lock stage";
const e2e::TaggedSong kSong{"Lanterns", "Mira", "Night", 60};

// A line every 4 s from 0.5 s, so the words on screen are never long gone.
std::string syncedLyrics() {
    return e2e::everyFourSeconds({"coffee on the window", "every light is on",     "somewhere far away", "the river keeps going",
                                  "golden hour again",    "dancing in the kitchen", "radio plays our song", "quiet summer morning",
                                  "paper lanterns rise",  "over the night market",  "we were never lost",  "hold the city still",
                                  "rain on the rooftops", "one more time"});
}

// Sends logind's hint announcement for `path` from this script's own connection (not logind),
// then pings every connection of process `pid` on the bus, all at once: a ping is answered only
// after what the same sender sent before it was handled, so an answer from the connection that
// watches the session means the forgery has been heard. A connection of the process that is
// never read answers nothing and times out without holding up the others' answers.
constexpr const char* forgeAndPing = R"(
import dbus, dbus.mainloop.glib, sys
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
m = dbus.lowlevel.SignalMessage(sys.argv[2], 'org.freedesktop.DBus.Properties', 'PropertiesChanged')
m.append('org.freedesktop.login1.Session', dbus.Dictionary({'LockedHint': True}, signature='sv'),
         dbus.Array([], signature='s'), signature='sa{sv}as')
bus.send_message(m)
daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
targets = []
for name in daemon.ListNames(dbus_interface='org.freedesktop.DBus'):
    if not name.startswith(':') or name == bus.get_unique_name():
        continue
    try:
        owner = int(daemon.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus'))
    except dbus.DBusException:
        continue
    if owner == int(sys.argv[3]):
        targets.append(name)
loop = GLib.MainLoop()
left = [len(targets)]
answered = []
def done(name, ok):
    if ok:
        answered.append(name)
    left[0] -= 1
    if left[0] == 0:
        loop.quit()
for name in targets:
    bus.call_async(name, '/', 'org.freedesktop.DBus.Peer', 'Ping', '', [],
                   lambda n=name: done(n, True), lambda e, n=name: done(n, False), timeout=30)
if targets:
    loop.run()
print('pinged', targets, 'answered', answered)
sys.exit(0 if answered else 3)
)";

class LockSession : public e2e::AppOnPrivateBus {
protected:
    virtual bool composited() const { return true; }

    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "xcompmgr", "mpv", "sox", "gdbus"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        if (!fs::exists("/usr/lib/python3/dist-packages/dbusmock")) GTEST_SKIP() << "python3-dbusmock is needed";
        startDesktop(composited());
        if (HasFatalFailure()) return;
        startLogind();
        if (HasFatalFailure()) return;
        seedLyrics();
        // Desktop lyrics on, as the user left them.
        writeDefaults({{"lyrics.desktop", true}});
    }
    void TearDown() override {
        AppOnPrivateBus::TearDown();
        logind.reset();
        systemBus.reset();
    }

    void startLogind() {
        systemBus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(systemBus->ok());
        systemBusAddress = systemBus->address();
        logind = std::make_unique<testsupport::DbusMock>(systemBus->address(), "logind", "org.freedesktop.login1");
        ASSERT_TRUE(logind->ok()) << "dbusmock's logind did not start";
        for (const char* id : {"'c1'", "'c2'"})
            ASSERT_EQ(logind->call(manager, "org.freedesktop.DBus.Mock.AddSession", {id, "'seat0'", "uint32 1000", "'user'", "true"}),
                      0);
        // logind names c1 as the application's session.
        ASSERT_EQ(logind->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                               {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                                std::string("\"ret = '") + ours + "'\""}),
                  0);
        // Changes the hint without announcing it.
        ASSERT_EQ(logind->call(ours, "org.freedesktop.DBus.Mock.AddMethod",
                               {"'org.freedesktop.login1.Session'", "'QuietlySet'", "'b'", "''",
                                "\"self.props['org.freedesktop.login1.Session']['LockedHint'] = args[0]\""}),
                  0);
    }
    void setHint(const char* path, bool locked) {
        ASSERT_EQ(logind->call(path, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
    }

    // The song's record, filed under the key the player's tags and length give.
    void seedLyrics() { e2e::seedLyrics(dir.path() / "data", kSong, "7", syncedLyrics()); }

    // mpv playing the tagged minute on the private session bus, over and over.
    pid_t startMpv() { return e2e::playTaggedSong(dir.path() / "lanterns.flac", kSong, environment(), dir.path() / "mpv.log"); }

    fs::path log() const { return dir.path() / "vantor.log"; }
    // A lock monitor of the application heard the session lock (or unlock) after `mark`.
    bool heard(bool locked, std::size_t mark) {
        return awaitEvent("session.locked", 30s, mark, [locked](const nlohmann::json& e) { return e.value("locked", !locked) == locked; });
    }
    std::size_t logged(const std::string& text) const {
        const std::string all = readFile(log());
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
        return n;
    }

    // The mapped windows the manager holds, named `name` (openbox frames them, so they are not
    // the root's children).
    std::vector<::Window> clients(const std::string& name) {
        std::vector<::Window> found;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_WINDOW, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i) {
                const ::Window w = ::Window(reinterpret_cast<unsigned long*>(data)[i]);
                char* n = nullptr;
                if (!XFetchName(dpy, w, &n) || !n) continue;
                const bool named = name == n;
                XFree(n);
                XWindowAttributes a{};
                if (named && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) found.push_back(w);
            }
        if (data) XFree(data);
        // Unmanaged ones too (a window with no manager, or one the manager left alone).
        for (const auto& w : e2e::viewableWindows(dpy))
            if (w.name == name) found.push_back(w.id);
        return found;
    }

    testsupport::Shot shot() {
        auto s = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
        return s ? *s : testsupport::Shot{};
    }
    // Screenshots until one satisfies `done`, for up to 40 s; the last one taken either way.
    std::pair<bool, testsupport::Shot> shotUntil(const std::function<bool(const testsupport::Shot&)>& done) {
        testsupport::Shot last;
        const bool ok = waitFor(
            [&] {
                last = shot();
                return last.width > 0 && done(last);
            },
            40s);
        return {ok, last};
    }
    void save(const testsupport::Shot& s, const std::string& name) { EXPECT_TRUE(e2e::saveShot(s, "lock-e2e", name)); }

    std::unique_ptr<testsupport::PrivateSessionBus> systemBus;
    std::unique_ptr<testsupport::DbusMock> logind;
};

// How many pixels of `r` differ between two shots by more than a little in some channel.
int changed(const testsupport::Shot& a, const testsupport::Shot& b, Region r) { return e2e::changedPixels(a, b, r, 24); }

}  // namespace

TEST_F(LockSession, TheLockTakesTheWordsAwayAndOnlyLogindIsBelieved) {
    const auto desktop = shot();
    ASSERT_GT(desktop.width, 0);
    // Below the island, which owns the top of the screen.
    const Region below{0, 150, desktop.width, desktop.height - 150};
    auto words = [&](const testsupport::Shot& s) { return changed(desktop, s, below) > 300; };
    auto bare = [&](const testsupport::Shot& s) { return changed(desktop, s, below) == 0; };

    const pid_t mpv = startMpv();
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s)) << readFile(dir.path() / "mpv.log");
    const pid_t app = launchAndWait(log());
    ASSERT_GT(app, 0);

    // Unlocked: the song's words on the desktop.
    ASSERT_TRUE(waitFor([&] { return !clients(desktopWindow).empty(); }, 60s)) << readFile(log());
    auto [shown, unlocked] = shotUntil(words);
    save(unlocked, "unlocked");
    ASSERT_TRUE(shown) << "no words on the desktop\n" << readFile(log());
    // Live words: a later picture of them is another (a line every 4 s).
    const testsupport::Shot first = unlocked;
    auto [moved, later] = shotUntil([&](const testsupport::Shot& s) { return changed(first, s, below) > 400 && words(s); });
    save(later, "unlocked-later");
    EXPECT_TRUE(moved) << "the words on the desktop stood still";

    // logind locks the session: the words go, and no stage is raised over the locker. (Each of
    // the application's lock monitors logs the change.)
    std::size_t mark = appEvents.count();
    setHint(ours, true);
    ASSERT_TRUE(heard(true, mark)) << appEvents.dump();
    EXPECT_TRUE(waitFor([&] { return clients(desktopWindow).empty(); }, 30s)) << "the words stayed while locked";
    auto [cleared, locked] = shotUntil(bare);
    save(locked, "locked");
    EXPECT_TRUE(cleared) << "the desktop is not as it was";
    EXPECT_TRUE(clients(stageWindow).empty()) << "a stage went up over the locker";

    // Unlocked again: they come back.
    mark = appEvents.count();
    setHint(ours, false);
    ASSERT_TRUE(heard(false, mark)) << appEvents.dump();
    EXPECT_TRUE(waitFor([&] { return !clients(desktopWindow).empty(); }, 30s)) << "the words did not come back";
    auto [back, again] = shotUntil(words);
    save(again, "unlocked-again");
    EXPECT_TRUE(back) << "no words after the unlock";

    // The hint now reads locked, unannounced. Neither an announcement from another bus name nor
    // logind's for another session is taken as a cue to read it.
    // Read from the log, which the application has written before it answers the ping below.
    const std::size_t locks = logged("the session is locked");
    ASSERT_EQ(logind->call(ours, "org.freedesktop.login1.Session.QuietlySet", {"true"}), 0);
    setHint(theirs, true);
    ASSERT_EQ(testsupport::runChild({"/usr/bin/python3", "-c", forgeAndPing, systemBus->address(), ours, std::to_string(app)},
                                    testsupport::environmentWithDisplay(""), {(dir.path() / "forge.log").string(), false, true},
                                    90s),
              0)
        << readFile(dir.path() / "forge.log");
    EXPECT_EQ(logged("the session is locked"), locks) << "a forged announcement was believed";
    EXPECT_FALSE(clients(desktopWindow).empty());
    EXPECT_TRUE(clients(stageWindow).empty());

    // logind's own announcement for our session is heard: the words go.
    mark = appEvents.count();
    setHint(ours, true);
    ASSERT_TRUE(heard(true, mark)) << appEvents.dump();
    EXPECT_TRUE(waitFor([&] { return clients(desktopWindow).empty(); }, 30s));
}

// Two monitors, a desktop program's desktop-type window over the whole screen and another
// program's ordinary window over part of the right monitor: the words lie on both monitors,
// above the desktop (which shows between them) and below the other window.
TEST_F(LockSession, TheWordsLieOnBothMonitorsAboveTheDesktopAndBelowAnotherProgram) {
    if (!testsupport::onPath("xrandr")) GTEST_SKIP() << "xrandr is needed";
    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    auto setMonitor = [&](const char* name, int x, int width, bool primary, bool withOutput) {
        return xvfb->run({"xrandr", "--setmonitor", std::string(primary ? "*" : "") + name,
                          std::to_string(width) + "/169x" + std::to_string(h) + "/212+" + std::to_string(x) + "+0",
                          withOutput ? "screen" : "none"});
    };
    ASSERT_EQ(setMonitor("Left", 0, w / 2, true, true), 0);
    ASSERT_EQ(setMonitor("Right", w / 2, w - w / 2, false, false), 0);

    constexpr std::uint32_t green = 0x2a6f3c, blue = 0x1e4fd0;
    auto near = [](std::uint32_t p, std::uint32_t q) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 12) return false;
        return true;
    };
    // The other window, inside the right monitor's words.
    const Region other{w / 2 + 160, 300, 320, 220};
    ASSERT_GT(startGtk("desktop", {"2a6f3c"}), 0) << readFile(dir.path() / "gtk.log");
    ASSERT_GT(startGtk("coloured", {std::to_string(other.x), std::to_string(other.y), std::to_string(other.w),
                                    std::to_string(other.h), "1e4fd0", "Other program"}),
              0)
        << readFile(dir.path() / "gtk.log");
    // Where openbox put the other window's inside: its blue, found on screen.
    const Region inside{other.x + 40, other.y + 60, other.w - 80, other.h - 100};
    const auto [placed, before] = shotUntil([&](const testsupport::Shot& s) {
        return near(s.at(20, h - 20), green) && near(s.at(inside.x, inside.y), blue) &&
               near(s.at(inside.x + inside.w, inside.y + inside.h), blue);
    });
    const testsupport::Shot desktop = before;  // lambdas below cannot take the binding
    save(before, "two-monitors-before");
    ASSERT_TRUE(placed) << "the desktop and the other window are not on screen";

    const pid_t mpv = startMpv();
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s)) << readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log()), 0);
    ASSERT_TRUE(waitFor([&] { return clients(desktopWindow).size() == 2; }, 60s)) << readFile(log());

    // Words on each monitor (within the content: 14 % in, 16 % down, 20 % up from the foot) and
    // none on the other window.
    const int top = h * 16 / 100, foot = h * 80 / 100, in = w / 2 * 14 / 100;
    auto wordsOn = [&](const testsupport::Shot& s, int x0) {
        return changed(desktop, s, Region{x0 + in, top, w / 2 - 2 * in, foot - top}) > 150;
    };
    auto [shown, both] = shotUntil([&](const testsupport::Shot& s) { return wordsOn(s, 0) && wordsOn(s, w / 2); });
    save(both, "two-monitors");
    ASSERT_TRUE(shown) << "words on both monitors\n" << readFile(log());
    EXPECT_EQ(changed(before, both, inside), 0) << "the other window lies above the words";
    EXPECT_TRUE(near(both.at(20, h - 20), green) && near(both.at(w / 2 + 20, h - 20), green))
        << "the desktop shows around the words";

    // The window manager's order, bottom to top: the desktop, the words, the other window.
    std::vector<std::string> order;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                           False, XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            char* n = nullptr;
            if (XFetchName(dpy, ::Window(reinterpret_cast<unsigned long*>(data)[i]), &n) && n) {
                const std::string name = n;
                if (name == "Desktop" || name == desktopWindow || name == "Other program") order.push_back(name);
                XFree(n);
            }
        }
    if (data) XFree(data);
    EXPECT_EQ(order, (std::vector<std::string>{"Desktop", desktopWindow, desktopWindow, "Other program"}));
}

class LockSessionWithoutCompositor : public LockSession {
protected:
    bool composited() const override { return false; }
};

TEST_F(LockSessionWithoutCompositor, NoWindowOpensAndTheLogSaysSoOnce) {
    const auto desktop = shot();
    ASSERT_GT(desktop.width, 0);
    const pid_t mpv = startMpv();
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s)) << readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log()), 0);

    const std::string notice = "no compositing manager: desktop lyrics open no window until one runs";
    ASSERT_TRUE(waitFor([&] { return logged(notice) == 1; }, 60s)) << readFile(log());
    EXPECT_TRUE(clients(desktopWindow).empty());

    // A lock and an unlock ask again; the answer is not logged again.
    std::size_t mark = appEvents.count();
    setHint(ours, true);
    ASSERT_TRUE(heard(true, mark)) << appEvents.dump();
    mark = appEvents.count();
    setHint(ours, false);
    ASSERT_TRUE(heard(false, mark)) << appEvents.dump();
    EXPECT_EQ(logged(notice), 1u);
    EXPECT_TRUE(clients(desktopWindow).empty());
    EXPECT_TRUE(clients(stageWindow).empty());
    const auto after = shot();
    save(after, "no-compositor");
    EXPECT_EQ(changed(desktop, after, {0, 150, after.width, after.height - 150}), 0) << "something was drawn on the desktop";
}

}  // namespace lock_session_test
