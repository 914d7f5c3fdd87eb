// Our login session read from python3-dbusmock's logind on a private system bus: which session is
// ours, its LockedHint (also when logind answers oddly), and whose signals count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/foundation/Logger.h"
#include "platform/runtime/RunLoop.h"
#include "platform/session/LoginSession.h"
#include "support/ChildProcess.h"
#include "support/SystemServiceMock.h"
#include "support/TempDir.h"

namespace loginsession_test {

using platform::LoginSession;

namespace {

constexpr const char* manager = "/org/freedesktop/login1";

class LoginSessionTest : public testsupport::SystemServiceMock {
protected:
    void SetUp() override {
        startService("logind", "org.freedesktop.login1");
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string uid = "uint32 " + std::to_string(getuid());
        for (const char* id : {"c1", "c2", "c3"})
            ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession", {quoted(id), "'seat0'", uid, "'me'", "true"}), 0);
    }
    void byPID(const std::string& id) {
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              quoted("ret = '/org/freedesktop/login1/session/" + id + "'")}),
                  0);
    }
    std::string session(const std::string& id) { return "/org/freedesktop/login1/session/" + id; }
};

}  // namespace

TEST_F(LoginSessionTest, FindsOurSessionByProcessThenEnvironmentThenTheUsersDisplay) {
    const std::string user = "/org/freedesktop/login1/user/" + std::to_string(getuid());
    // The template's GetUser adds a number to a text; this one forms the path.
    ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                         {"'org.freedesktop.login1.Manager'", "'GetUser'", "'u'", "'o'",
                          quoted("ret = '/org/freedesktop/login1/user/%d' % args[0]")}),
              0);
    ASSERT_EQ(mock->call(user, "org.freedesktop.DBus.Properties.Set",
                         {"'org.freedesktop.login1.User'", "'Display'", "<('c3', objectpath '" + session("c3") + "')>"}),
              0);
    {
        testsupport::ScopedEnv env("XDG_SESSION_ID", std::nullopt);
        EXPECT_EQ(LoginSession::open(bus->address())->path(), session("c3"));  // logind knows no process
    }
    {
        testsupport::ScopedEnv env("XDG_SESSION_ID", std::string("c2"));
        EXPECT_EQ(LoginSession::open(bus->address())->path(), session("c2"));
        byPID("c1");
        EXPECT_EQ(LoginSession::open(bus->address())->path(), session("c1"));
    }
}

TEST_F(LoginSessionTest, ReadsTheLockedHintAndAnythingOddAsUnlocked) {
    byPID("c1");
    auto s = LoginSession::open(bus->address());
    EXPECT_FALSE(s->isLocked());
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.login1.Session.SetLockedHint", {"true"}), 0);
    EXPECT_TRUE(s->isLocked());

    // A hint of another type, then no session object at all.
    platform::LogCapture logs;
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.DBus.Properties.Set",
                         {"'org.freedesktop.login1.Session'", "'LockedHint'", "<'yes'>"}),
              0);
    EXPECT_FALSE(s->isLocked());
    ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.RemoveObject", {quoted(session("c1"))}), 0);
    EXPECT_FALSE(s->isLocked());
    EXPECT_EQ(logs.matching("counts as unlocked").size(), 1u);  // logged once

    // logind gone: unlocked, answered without waiting out a time-out.
    mock->stop();
    EXPECT_FALSE(s->isLocked());
}

TEST_F(LoginSessionTest, WithoutABusThereIsNoSession) {
    EXPECT_FALSE(LoginSession::open(std::string("unix:path=/nonexistent/vantor-test-bus")));
}

TEST_F(LoginSessionTest, TheWatchHearsLogindOnlyAboutOurSession) {
    byPID("c1");
    auto s = LoginSession::open(bus->address());
    int locked = 0, active = 0;
    std::vector<bool> sleeps;
    auto watch = s->watch({[&] { ++locked; }, [&](bool b) { sleeps.push_back(b); }, [&] { ++active; }});
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !s->owner().empty(); }, 10));

    ASSERT_EQ(mock->call(session("c2"), "org.freedesktop.login1.Session.SetLockedHint", {"true"}), 0);
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.DBus.Mock.UpdateProperties",
                         {"'org.freedesktop.login1.Session'", "{'Active': <false>}"}),
              0);
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.login1.Session.SetLockedHint", {"true"}), 0);
    ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.EmitSignal",
                         {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'", "[<true>]"}),
              0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sleeps.size() == 1; }, 10));
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(sleeps[0]);

    watch.reset();
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.login1.Session.SetLockedHint", {"false"}), 0);
    platform::RunLoop::main().runFor(0.3);
    EXPECT_EQ(locked, 1);
}

TEST_F(LoginSessionTest, AsksLogindToUnlockAndReadsWhetherTheSessionIsInFront) {
    byPID("c1");
    auto s = LoginSession::open(bus->address());
    EXPECT_TRUE(s->isActive());
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.DBus.Properties.Set",
                         {"'org.freedesktop.login1.Session'", "'Active'", "<false>"}),
              0);
    EXPECT_FALSE(s->isActive());
    EXPECT_TRUE(s->unlock());
    std::string calls;
    ASSERT_EQ(mock->call(session("c1"), "org.freedesktop.DBus.Mock.GetCalls", {}, &calls), 0);
    EXPECT_NE(calls.find("'Unlock'"), std::string::npos) << calls;
}

}  // namespace loginsession_test
