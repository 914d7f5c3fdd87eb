// The position from a GeoClue2 service written for these tests (python3-dbusmock) on a private
// system bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/BusConnection.h"
#include "platform/location/Position.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/MockCalls.h"
#include "support/PrivateSessionBus.h"

namespace geoclue_test {

namespace {

using platform::location::Position;
using platform::location::PositionFailure;
using platform::location::PositionResult;

// Runs the main loop while it waits, because the answers are delivered there; a plain sleep would
// hold them back. False means the time ran out first.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

const std::string managerPath = "/org/freedesktop/GeoClue2/Manager";

// Each test gets a bus, a service, a call recorder and a source of its own, so a mode set in one
// test does not reach the next and the first client is number 1 again.
class GeoclueService : public testing::Test {
protected:
    void SetUp() override {
        // A skip here also skips the test body, but TearDown() still runs; the pointers are then
        // null, which reset() accepts.
        if (!testsupport::onPath("gdbus") || !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
            GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        startService();
        // Listens before the source is made, so that none of the source's calls can be missed.
        calls = std::make_unique<testsupport::MockCalls>(testsupport::MockCalls::Kind::system, bus->address());
        ASSERT_TRUE(calls->ok());
        // The desktop id, the seconds to wait for a position, and the bus to ask. The tests below
        // count on the first two.
        source = platform::location::geoclue({"app.vantor.mac", 30, bus->address()});
    }
    // The source goes first, while the service is still there, and the bus last, since all the
    // others use it.
    void TearDown() override {
        source.reset();
        calls.reset();
        mock.reset();
        bus.reset();
    }

    void startService() {
        const std::string templatePath = std::string(VANTOR_SOURCE_DIR) + "/tests/platform/location/fixtures/geoclue2.py";
        mock = std::make_unique<testsupport::DbusMock>(bus->address(), templatePath, "org.freedesktop.GeoClue2");
        ASSERT_TRUE(mock->ok());
    }
    void setMode(const std::string& mode) {
        // The inner quotes make the argument a string in GVariant text: deny is sent as 'deny'.
        ASSERT_EQ(mock->call(managerPath, "org.vantor.Test.GeoClue.SetMode", {"'" + mode + "'"}), 0);
    }
    // Takes the object path, a space and the method name, as in
    // "/org/freedesktop/GeoClue2/Client/1 Stop".
    bool sawCall(const std::string& call) const { return calls->saw(call); }

    // Requests a position and waits for the answer.
    std::optional<PositionResult> ask() {
        std::optional<PositionResult> result;
        int answers = 0;
        source->request([&](PositionResult r) {
            result = r;
            ++answers;
        });
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. Without
        // an answer the result stays empty, so callers check it before reading it.
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // One more turn of the loop, so that a second answer already waiting would be counted
        // below.
        platform::RunLoop::main().runFor(0);
        EXPECT_EQ(answers, 1);
        return result;
    }

    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::DbusMock> mock;
    std::unique_ptr<testsupport::MockCalls> calls;  // every call the service's objects take
    std::shared_ptr<platform::location::PositionSource> source;
};

}  // namespace

TEST_F(GeoclueService, GrantedGivesTheFirstUpdateAndStopsTheClient) {
    ASSERT_EQ(mock->call(managerPath, "org.vantor.Test.GeoClue.SetPosition", {"48.137", "11.575"}), 0);
    auto result = ask();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<Position>(*result));
    EXPECT_EQ(std::get<Position>(*result), (Position{48.137, 11.575, 1000}));
    // Our desktop id at the neighbourhood level, then Start; the client is stopped afterwards.
    std::string desktopID, level;
    ASSERT_EQ(mock->call("/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.DBus.Properties.Get",
                         {"org.freedesktop.GeoClue2.Client", "DesktopId"}, &desktopID), 0);
    // The reply is printed text around the value; searching with the quotes makes sure the whole
    // id matches, not a part of a longer one.
    EXPECT_NE(desktopID.find("'app.vantor.mac'"), std::string::npos) << desktopID;
    ASSERT_EQ(mock->call("/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.DBus.Properties.Get",
                         {"org.freedesktop.GeoClue2.Client", "RequestedAccuracyLevel"}, &level), 0);
    EXPECT_NE(level.find("uint32 5"), std::string::npos) << level;
    // The answer can arrive before the recorder has seen the Stop, so this waits.
    EXPECT_TRUE(waitFor([&] { return sawCall("/org/freedesktop/GeoClue2/Client/1 Stop"); }));
    // No wait needed: Start comes before the Stop already seen.
    EXPECT_TRUE(sawCall("/org/freedesktop/GeoClue2/Client/1 Start"));
    EXPECT_TRUE(waitFor([&] { return sawCall(managerPath + " DeleteClient"); }));
}

TEST_F(GeoclueService, RefusalsAndFailures) {
    struct Case {
        const char* name;
        std::string mode;
        // Empty stands for 8, GeoClue's exact level; 0 is its level for no location at all.
        std::optional<int> availableLevel;
        PositionFailure failure;
    } cases[] = {
        {"access denied", "deny", std::nullopt, PositionFailure::accessOff},
        {"location switched off", "grant", 0, PositionFailure::accessOff},
        {"another error", "fail", std::nullopt, PositionFailure::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode and the level stay set in the service from one case to the next, so each round
        // writes both. Otherwise the 0 of the second case would still hold in the third, which
        // expects another failure.
        setMode(c.mode);
        ASSERT_EQ(mock->call(managerPath, "org.freedesktop.DBus.Properties.Set",
                             {"org.freedesktop.GeoClue2.Manager", "AvailableAccuracyLevel",
                              "<uint32 " + std::to_string(c.availableLevel.value_or(8)) + ">"}),
                  0);
        auto result = ask();
        ASSERT_TRUE(result);
        ASSERT_TRUE(std::holds_alternative<PositionFailure>(*result));
        EXPECT_EQ(std::get<PositionFailure>(*result), c.failure);
    }
}

TEST_F(GeoclueService, NoServiceMeansAccessIsOff) {
    // The bus goes on running, but nobody owns the service's name now.
    mock.reset();
    auto result = ask();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<PositionFailure>(*result));
    EXPECT_EQ(std::get<PositionFailure>(*result), PositionFailure::accessOff);

    testsupport::TempDir dir;
    // Here there is no bus either: the address names a socket that does not exist in a new folder.
    auto nowhere = platform::location::geoclue({"app.vantor.mac", 30, "unix:path=" + (dir / "none").string()});
    std::optional<PositionResult> r;
    nowhere->request([&](PositionResult x) { r = x; });
    // Even a failure known at once has to wait for the loop, so a caller can finish its own work
    // after request() before its callback runs.
    EXPECT_FALSE(r) << "answers on the main loop, not inside request()";
    ASSERT_TRUE(waitFor([&] { return r.has_value(); }));
    EXPECT_EQ(std::get<PositionFailure>(*r), PositionFailure::accessOff);
}

TEST_F(GeoclueService, SilenceEndsAfterThirtySeconds) {
    // Made before the request, so that the source's time limit runs on this clock and the test
    // need not wait thirty real seconds.
    platform::VirtualTime time;
    setMode("silent");
    std::optional<PositionResult> result;
    source->request([&](PositionResult r) { result = r; });
    // Advancing before Start would test a slow set-up instead of a started client that stays
    // silent.
    ASSERT_TRUE(waitFor([&] { return sawCall("/org/freedesktop/GeoClue2/Client/1 Start"); }));
    time.advance(29.9);
    EXPECT_FALSE(result);
    // 29.9 + 0.2 = 30.1 passes the limit of 30. The result is read straight after, so the time-out
    // has to be handled within advance() itself.
    time.advance(0.2);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<PositionFailure>(*result), PositionFailure::unreadable);
    EXPECT_TRUE(waitFor([&] { return sawCall("/org/freedesktop/GeoClue2/Client/1 Stop"); }));
}

TEST_F(GeoclueService, CancelBeforeTheAnswer) {
    setMode("silent");
    bool answered = false;
    source->request([&](PositionResult) { answered = true; });
    // Cancelling only after Start means there is a running client to stop.
    ASSERT_TRUE(waitFor([&] { return sawCall("/org/freedesktop/GeoClue2/Client/1 Start"); }));
    source->cancel();
    EXPECT_TRUE(waitFor([&] { return sawCall("/org/freedesktop/GeoClue2/Client/1 Stop"); }));
    // A late position for the cancelled client reaches nobody: the service sends it before it
    // answers the next request, which then works with a new client.
    ASSERT_EQ(mock->call("/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.DBus.Mock.EmitSignal",
                         {"org.freedesktop.GeoClue2.Client", "LocationUpdated", "oo", "[<objectpath '/'>, <objectpath '/'>]"}),
              0);
    setMode("grant");
    auto result = ask();
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<Position>(*result));
    // The new request gets a second client; the cancelled one is not started again.
    EXPECT_TRUE(sawCall("/org/freedesktop/GeoClue2/Client/2 Start"));
    // Checked last, after ask() has run the loop, which gave the late signal its chance to reach
    // the old callback.
    EXPECT_FALSE(answered);
}

}  // namespace geoclue_test
