// The workspace's sleep, session and space notifications from python3-dbusmock's logind on a
// private system bus and from the root window of an Xvfb: each posted once when it happens, and
// not for what does not count (waking, a session coming to the front, the same workspace again).
#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/runtime/RunLoop.h"
#include "platform/session/LoginSession.h"
#include "platform/workspace/Workspace.h"
#include "platform/session/WorkspaceEvents.h"
#include "support/SystemServiceMock.h"
#include "support/Xvfb.h"

namespace workspace_events_test {

using platform::Workspace;

constexpr const char* manager = "/org/freedesktop/login1";
constexpr const char* ours = "/org/freedesktop/login1/session/c1";

class WorkspaceEventsTest : public testsupport::SystemServiceMock {
protected:
    void SetUp() override {
        startService("logind", "org.freedesktop.login1");
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string uid = "uint32 " + std::to_string(getuid());
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession", {"'c1'", "'seat0'", uid, "'me'", "true"}), 0);
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              quoted(std::string("ret = '") + ours + "'")}),
                  0);
    }
    void setSpace(Display* d, unsigned long value) {
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
        XSync(d, False);
    }
};

TEST_F(WorkspaceEventsTest, PostsSleepResignAndSpaceChangesOnce) {
    testsupport::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    Display* other = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(other);
    setSpace(other, 0);

    auto session = platform::LoginSession::open(bus->address());
    ASSERT_TRUE(session);
    platform::NotificationCenter centre;
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {Workspace::willSleepNotification, Workspace::sessionDidResignActiveNotification,
                             Workspace::activeSpaceDidChangeNotification})
        tokens.push_back(centre.addObserver(name, {}, [&posted](const platform::Notification& n) { posted.push_back(n.name); }));
    platform::WorkspaceEvents events(centre, session, xvfb.display());
    ASSERT_TRUE(events.watchesSession() && events.watchesSpaces());
    EXPECT_EQ(events.currentSpace(), 0u);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !session->owner().empty(); }, 10));

    // The same workspace again is no change; another one is.
    setSpace(other, 0);
    setSpace(other, 2);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !posted.empty(); }, 10));
    EXPECT_EQ(posted, std::vector<std::string>{Workspace::activeSpaceDidChangeNotification});
    EXPECT_EQ(events.currentSpace(), 2u);

    // Waking is not sleeping; the session coming back to the front is not resigning.
    posted.clear();
    auto emit = [&](bool sleeping) {
        return mock->call(manager, "org.freedesktop.DBus.Mock.EmitSignal",
                          {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'",
                           sleeping ? "[<true>]" : "[<false>]"});
    };
    auto active = [&](bool on) {
        return mock->call(ours, "org.freedesktop.DBus.Mock.UpdateProperties",
                          {"'org.freedesktop.login1.Session'", on ? "{'Active': <true>}" : "{'Active': <false>}"});
    };
    ASSERT_EQ(emit(false), 0);
    ASSERT_EQ(active(false), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !posted.empty(); }, 10));
    ASSERT_EQ(active(true), 0);
    ASSERT_EQ(emit(true), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return posted.size() >= 2; }, 10));
    EXPECT_EQ(posted, (std::vector<std::string>{Workspace::sessionDidResignActiveNotification,
                                                Workspace::willSleepNotification}));
    XCloseDisplay(other);
}

}  // namespace workspace_events_test
