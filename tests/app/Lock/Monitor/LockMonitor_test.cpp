// The lock monitor against python3-dbusmock's logind on a private system bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Lock/LockMonitor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/Screen.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/SystemServiceMock.h"

namespace lockmonitor_test {

using tolvin::LockMonitor;

namespace {

constexpr const char* ours = "/org/freedesktop/login1/session/c1";
constexpr const char* theirs = "/org/freedesktop/login1/session/c2";
constexpr const char* manager = "/org/freedesktop/login1";

bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}
// Long enough for a signal on the private bus to have arrived, were it to arrive.
void settle() { platform::RunLoop::main().runFor(0.3); }

class LockMonitorTest : public testsupport::SystemServiceMock {
protected:
    void SetUp() override {
        startService("logind", "org.freedesktop.login1");
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* id : {"c1", "c2"})
            ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession",
                                 {quoted(id), "'seat0'", "uint32 1000", "'user'", "true"}),
                      0);
        // logind names c1 as the session of this process.
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              quoted(std::string("ret = '") + ours + "'")}),
                  0);
        // Changes the hint without a word, as an announcement lost while asleep would.
        for (const char* path : {ours, theirs})
            ASSERT_EQ(mock->call(path, "org.freedesktop.DBus.Mock.AddMethod",
                                 {"'org.freedesktop.login1.Session'", "'QuietlySet'", "'b'", "''",
                                  quoted("self.props['org.freedesktop.login1.Session']['LockedHint'] = args[0]")}),
                      0);
        session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        ASSERT_EQ(session->path(), ours);
    }

    void setHint(const char* path, bool locked) {
        ASSERT_EQ(mock->call(path, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
    }
    void setQuietly(const char* path, bool locked) {
        ASSERT_EQ(mock->call(path, "org.freedesktop.login1.Session.QuietlySet", {locked ? "true" : "false"}), 0);
    }
    void prepareForSleep(bool sleeping) {
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.EmitSignal",
                             {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'",
                              sleeping ? "[<true>]" : "[<false>]"}),
                  0);
    }

    std::shared_ptr<LockMonitor> started() {
        auto m = LockMonitor::make(session);
        m->onChange = [this](bool locked) { changes.push_back(locked); };
        m->onRecover = [this] { ++recoveries; };
        m->start();
        // Signals count once logind's unique name is known.
        EXPECT_TRUE(waitFor([&] { return !session->owner().empty(); }));
        return m;
    }

    std::shared_ptr<platform::LoginSession> session;
    std::vector<bool> changes;
    int recoveries = 0;
};

}  // namespace

TEST_F(LockMonitorTest, EachChangeOfTheHintIsReportedOnce) {
    auto monitor = started();
    EXPECT_FALSE(monitor->isLocked());
    setHint(ours, true);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 1; }));
    EXPECT_TRUE(monitor->isLocked());
    EXPECT_GT(monitor->changedAt(), platform::Date::distantPast());
    setHint(ours, true);  // again: nothing
    setHint(ours, false);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }));
    setHint(ours, false);
    settle();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(recoveries, 0);  // an announcement is no re-check
}

TEST_F(LockMonitorTest, AWakeRechecksAndRepairsAMissedUnlock) {
    auto monitor = started();
    setHint(ours, true);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 1; }));

    prepareForSleep(true);  // going to sleep reads nothing
    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return recoveries == 1; }));
    EXPECT_EQ(changes.size(), 1u);

    setQuietly(ours, false);  // unlocked while asleep, unannounced
    settle();
    EXPECT_TRUE(monitor->isLocked());
    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }));
    EXPECT_FALSE(changes.back());
    EXPECT_EQ(recoveries, 1);

    // The other re-checks: displays changed, the screens woke.
    platform::NotificationCenter::defaultCenter().post(platform::screenParametersDidChangeNotification);
    platform::NotificationCenter::defaultCenter().post(platform::screensDidWakeNotification);
    ASSERT_TRUE(waitFor([&] { return recoveries == 3; }));

    // Stopped: it hears nothing more.
    monitor->stop();
    setHint(ours, true);
    prepareForSleep(false);
    platform::NotificationCenter::defaultCenter().post(platform::screensDidWakeNotification);
    settle();
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(recoveries, 3);
}

TEST_F(LockMonitorTest, StartedWhileLockedBeginsLockedWithoutACallback) {
    setHint(ours, true);
    auto monitor = started();
    EXPECT_TRUE(monitor->isLocked());
    EXPECT_EQ(monitor->changedAt(), platform::Date::distantPast());
    settle();
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(LockMonitor::make(session)->isLocked() == false);  // not started: unlocked
}

// The session is locked quietly first, so a trigger taken from anyone would show as a change.
TEST_F(LockMonitorTest, AnnouncementsCountOnlyFromLogindAndForOurSession) {
    auto monitor = started();
    setQuietly(ours, true);

    // The same signal sent by another connection on the bus.
    const char* spoof = "import dbus, sys\n"
                        "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                        "m = dbus.lowlevel.SignalMessage(sys.argv[2], 'org.freedesktop.DBus.Properties', 'PropertiesChanged')\n"
                        "m.append('org.freedesktop.login1.Session', dbus.Dictionary({'LockedHint': True}, signature='sv'),\n"
                        "         dbus.Array([], signature='s'), signature='sa{sv}as')\n"
                        "bus.send_message(m)\n"
                        "bus.flush()\n";
    ASSERT_EQ(testsupport::runChild({"/usr/bin/python3", "-c", spoof, bus->address(), ours}, testsupport::environmentWithDisplay("")), 0);
    // logind announcing another session's hint.
    setHint(theirs, true);
    settle();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(monitor->isLocked());
    EXPECT_EQ(recoveries, 0);

    // logind's own announcement for our session is heard.
    setHint(ours, true);
    ASSERT_TRUE(waitFor([&] { return changes.size() == 1; }));
}

TEST_F(LockMonitorTest, AnAnnouncementIsATriggerNotAValue) {
    auto monitor = started();
    // logind says "locked" while the hint it serves still reads unlocked: the read wins, and an
    // announcement that changes nothing is no recovery either.
    ASSERT_EQ(mock->call(ours, "org.freedesktop.DBus.Mock.EmitSignal",
                         {"'org.freedesktop.DBus.Properties'", "'PropertiesChanged'", "'sa{sv}as'",
                          "[<'org.freedesktop.login1.Session'>, <{'LockedHint': <true>}>, <@as []>]"}),
              0);
    settle();
    EXPECT_FALSE(monitor->isLocked());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(recoveries, 0);
}

TEST_F(LockMonitorTest, TheSessionIsReadFromTheEnvironmentsSystemBus) {
    // PrivateSessionBus put its address in DBUS_SYSTEM_BUS_ADDRESS.
    EXPECT_FALSE(LockMonitor::sessionIsLocked());
    setHint(ours, true);
    EXPECT_TRUE(LockMonitor::sessionIsLocked());
    setHint(ours, false);
    EXPECT_FALSE(LockMonitor::sessionIsLocked());
}

TEST(LockMonitorWithoutLogind, ReadsUnlocked) {
    testsupport::PrivateSessionBus bus(testsupport::PrivateSessionBus::Kind::system);
    ASSERT_TRUE(bus.ok());
    auto session = platform::LoginSession::open(bus.address());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->path(), "");
    EXPECT_FALSE(session->isLocked());
    auto monitor = LockMonitor::make(session);
    monitor->start();
    EXPECT_FALSE(monitor->isLocked());
    EXPECT_FALSE(LockMonitor::make(nullptr)->isLocked());
}

}  // namespace lockmonitor_test
