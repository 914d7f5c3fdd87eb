// Notifications against python3-dbusmock's notification server on a private session bus.
#include <gtest/gtest.h>

#include "platform/dbus/DesktopNotifications.h"
#include "platform/runtime/RunLoop.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace desktop_notifications_test {

using platform::RunLoop;
using platform::dbus::DesktopNotification;
using platform::dbus::DesktopNotifications;
using platform::dbus::NotificationCloseReason;
using platform::dbus::NotifyOutcome;

namespace {

// dbusmock serves this control interface beside the one it imitates: GetCalls returns its record
// of calls, and EmitSignal makes it send a signal of the test's choosing.
constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

// Posts one notification and turns the main run loop until the callback has stored its outcome,
// for at most ten seconds. On a time-out the result is empty and a failure is already recorded, so
// callers assert on the result before they read it.
std::optional<NotifyOutcome> post(DesktopNotifications& notifications, const DesktopNotification& n) {
    std::optional<NotifyOutcome> outcome;
    notifications.notify(n, [&](const NotifyOutcome& o) { outcome = o; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10));
    return outcome;
}

class Notifications : public ::testing::Test {
protected:
    // The order matters: the mock needs the address of a running bus, and the client comes last so
    // that the server is there before the first post. A fatal failure here keeps the test body
    // from running, so no test meets a null client.
    void SetUp() override {
        ASSERT_TRUE(bus_.ok());
        server_ = std::make_unique<testsupport::DbusMock>(bus_.address(), "notification_daemon", DesktopNotifications::service);
        ASSERT_TRUE(server_->ok());
        notifications_ = DesktopNotifications::make(bus_.address());
    }
    // The mock's record of the server's calls, as gdbus prints it.
    std::string calls() {
        std::string out;
        server_->call(DesktopNotifications::objectPath, std::string(mockInterface) + ".GetCalls", {}, &out);
        return out;
    }
    // args is GVariant text, an array of variants that must agree with signature: "us" goes with
    // [<uint32 1>, <'stop'>]. The ASSERT leaves only this helper, not the test that called it.
    void emit(const std::string& member, const std::string& signature, const std::string& args) {
        ASSERT_EQ(server_->call(DesktopNotifications::objectPath, std::string(mockInterface) + ".EmitSignal",
                                {DesktopNotifications::service, member, signature, args}),
                  0);
    }

    // Members are destroyed in reverse order, so the fixture lets go of the client first, then the
    // mock, and the bus both of them use goes last.
    testsupport::PrivateSessionBus bus_;
    std::unique_ptr<testsupport::DbusMock> server_;
    std::shared_ptr<DesktopNotifications> notifications_;
};

}  // namespace

TEST_F(Notifications, APostCarriesItsTextsActionsAndTimeOutAndGetsTheServersID) {
    DesktopNotification n;
    n.appName = "Vantor";
    n.icon = "audio-x-generic";
    n.summary = "Update ready";
    // The server reads markup: outside text must not become markup, and bad bytes are repaired.
    n.body = "Rock & <b>Roll</b> \xff";
    n.actions = {{"default", "Open"}, {"later", "Later"}};
    n.timeoutMilliseconds = 5000;
    const auto first = post(*notifications_, n);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, NotifyOutcome::Status::posted);
    // Each test has a mock of its own, which numbers its notifications from 1.
    EXPECT_EQ(first->id, 1u);

    const std::string record = calls();
    EXPECT_NE(record.find("'Notify'"), std::string::npos) << record;
    // The arguments of Notify in order: name, replaced id (0 for a new post), icon, summary, body,
    // actions flattened to key and label in turn, an empty hints dictionary, and the time-out. The
    // lone \xff has become U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_NE(record.find("[<'Vantor'>, <uint32 0>, <'audio-x-generic'>, <'Update ready'>, "
                          "<'Rock &amp; &lt;b&gt;Roll&lt;/b&gt; \xef\xbf\xbd'>, <['default', 'Open', 'later', 'Later']>, "
                          "<@a{sv} {}>, <5000>]"),
              std::string::npos)
        << record;

    // A replacement names the earlier id.
    n.replaces = first->id;
    const auto again = post(*notifications_, n);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
}

// This needs no bus, because the second argument stands for the server's ability to read markup.
// Without it, escapes would be shown to the user as literal text.
TEST(NotificationBody, AServerWithoutMarkupGetsTheBodyAsItIs) {
    EXPECT_EQ(DesktopNotifications::bodyText("a < b & c", false), "a < b & c");
    EXPECT_EQ(DesktopNotifications::bodyText("a < b & c", true), "a &lt; b &amp; c");
}

TEST_F(Notifications, ActionsAndClosingReachTheCallerOnlyFromTheServerAndOnlyForOurs) {
    std::vector<std::pair<std::uint32_t, std::string>> actions;
    std::vector<std::pair<std::uint32_t, NotificationCloseReason>> closed;
    notifications_->onAction = [&](std::uint32_t id, const std::string& key) { actions.emplace_back(id, key); };
    notifications_->onClosed = [&](std::uint32_t id, NotificationCloseReason r) { closed.emplace_back(id, r); };
    DesktopNotification n;
    n.summary = "Timer";
    n.actions = {{"stop", "Stop"}};
    const auto posted = post(*notifications_, n);
    ASSERT_TRUE(posted && posted->status == NotifyOutcome::Status::posted);

    // Someone else on the bus claims the interface: ignored.
    testsupport::DbusMock impostor(bus_.address(), {"org.example.Impostor", "/org/freedesktop/Notifications", "org.example.Impostor"});
    ASSERT_TRUE(impostor.ok());
    // A fresh mock gives its first post the id 1, so the id and key here are the real ones and
    // only the sender tells this signal from a genuine one.
    ASSERT_EQ(impostor.call(DesktopNotifications::objectPath, std::string(mockInterface) + ".EmitSignal",
                            {DesktopNotifications::service, "ActionInvoked", "us", "[<uint32 1>, <'stop'>]"}),
              0);
    // A notification that is not ours: ignored.
    emit("ActionInvoked", "us", "[<uint32 77>, <'stop'>]");
    emit("ActionInvoked", "us", "[<uint32 " + std::to_string(posted->id) + ">, <'stop'>]");
    // The bus delivers in the order it received: the two before have been seen by now.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !actions.empty(); }, 10));
    // One entry, not two or three: a signal let through from the impostor or for id 77 would have
    // been recorded ahead of the genuine one.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], std::make_pair(posted->id, std::string("stop")));

    // Withdrawn by us: the server says so, and the id is no longer ours.
    notifications_->close(posted->id);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !closed.empty(); }, 10));
    EXPECT_EQ(closed[0].first, posted->id);
    // The withdrawal has to go through the server, not just drop the id locally.
    EXPECT_NE(calls().find("'CloseNotification'"), std::string::npos);
    // The id stopped being ours when its close arrived, so neither a second close nor a late
    // action for it may reach the handlers.
    emit("NotificationClosed", "uu", "[<uint32 " + std::to_string(posted->id) + ">, <uint32 2>]");
    emit("ActionInvoked", "us", "[<uint32 " + std::to_string(posted->id) + ">, <'stop'>]");
    // A later one of ours marks the end of those two.
    const auto next = post(*notifications_, n);
    ASSERT_TRUE(next && next->status == NotifyOutcome::Status::posted);
    emit("NotificationClosed", "uu", "[<uint32 " + std::to_string(next->id) + ">, <uint32 2>]");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return closed.size() >= 2; }, 10));
    EXPECT_EQ(closed.size(), 2u);
    // Had the repeated close got through, it would sit here with the first id. Reason 2 on the
    // wire is dismissed.
    EXPECT_EQ(closed[1], std::make_pair(next->id, NotificationCloseReason::dismissed));
    EXPECT_EQ(actions.size(), 1u);
}

// Two ways to have no server: a bus on which nobody owns the name, and an address with no bus
// behind it. In both the callback must still run, since post would otherwise time out and return
// nothing.
TEST(NotificationsWithoutAServer, EveryPostIsUnavailable) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto noServer = DesktopNotifications::make(bus.address());
    DesktopNotification n;
    n.summary = "Hello";
    const auto outcome = post(*noServer, n);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, NotifyOutcome::Status::unavailable);

    // make gives a usable object even when it cannot connect; the failure is reported by each
    // post.
    auto noBus = DesktopNotifications::make("unix:path=/nonexistent/bus");
    const auto none = post(*noBus, n);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, NotifyOutcome::Status::unavailable);
}

}  // namespace desktop_notifications_test
