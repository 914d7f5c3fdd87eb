// The place of the forecast from a GeoClue2 service written for the tests (python3-dbusmock on
// a private system bus) and a few lines of the GeoNames list.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/Weather/LocationLookup.h"
#include "platform/dbus/BusConnection.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/MockCalls.h"
#include "support/PrivateSessionBus.h"

namespace location_lookup_test {

using namespace tolvin;

namespace {

// Turns the main run loop until the condition holds, and returns false if the limit in seconds
// passes first. The lookup delivers its answers on that loop, so a test that merely slept would
// not receive them.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    return platform::RunLoop::main().runUntil(condition, seconds);
}

const std::string managerPath = "/org/freedesktop/GeoClue2/Manager";
const std::string fixtures = std::string(VANTOR_SOURCE_DIR) + "/tests/app/Weather/fixtures/gazetteer";

class Lookup : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with all
        // three pointers null.
        if (!testsupport::onPath("gdbus") || !std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock"))
            GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
        bus = std::make_unique<testsupport::PrivateSessionBus>(testsupport::PrivateSessionBus::Kind::system);
        ASSERT_TRUE(bus->ok());
        // Needs the bus's address, so the bus has to be up first. The ASSERTs in between stop the
        // set-up at the first part that fails, and the test body is then not run.
        mock = std::make_unique<testsupport::DbusMock>(
            bus->address(), std::string(VANTOR_SOURCE_DIR) + "/tests/platform/location/fixtures/geoclue2.py", "org.freedesktop.GeoClue2");
        ASSERT_TRUE(mock->ok());
        LocationLookup::Options options;
        // The position source is given the private bus's address, which keeps the machine's own
        // location service out of the tests. The 30 is the limit in seconds that
        // SilenceIsAReadFailureAfterThirtySeconds steps across.
        options.position = platform::location::geoclue({"app.vantor.mac", 30, bus->address()});
        options.gazetteerFolder = fixtures;
        lookup = LocationLookup::make(options);
    }
    void TearDown() override {
        // The reverse of the set-up order: the lookup goes while its service and bus still exist,
        // then the mock, then the bus the mock is connected to.
        lookup.reset();
        mock.reset();
        bus.reset();
    }
    // The mode carries its own single quotes, as GVariant text wants for a string: deny is sent as
    // 'deny'. It holds for later requests until the next setMode. A failing ASSERT here returns
    // from this helper only, not from the calling test.
    void setMode(const std::string& mode) { ASSERT_EQ(mock->call(managerPath, "org.vantor.Test.GeoClue.SetMode", {"'" + mode + "'"}), 0); }
    void setPosition(double lat, double lon) {
        // std::to_string writes six decimals: 59.9139 goes out as 59.913900 and reads back as the
        // same double. A test coordinate with more digits would be rounded and would fail the
        // exact comparison in PositionNamedByTheNearestCity.
        ASSERT_EQ(mock->call(managerPath, "org.vantor.Test.GeoClue.SetPosition", {"double " + std::to_string(lat), "double " + std::to_string(lon)}), 0);
    }

    // Makes the callback look like a plain call by turning the loop until it has answered. After a
    // timeout the result is empty, so callers check it before they look inside.
    std::optional<PlaceResult> locate() {
        std::optional<PlaceResult> result;
        int calls = 0;
        lookup->locate([&](PlaceResult r) {
            result = std::move(r);
            ++calls;
        });
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(calls, 1);
        return result;
    }
    std::optional<PlaceResult> geocode(const std::string& text) {
        std::optional<PlaceResult> result;
        lookup->geocode(text, [&](PlaceResult r) { result = std::move(r); });
        EXPECT_FALSE(result) << "answers on a later turn of the main loop";
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result;
    }

    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<testsupport::DbusMock> mock;
    std::shared_ptr<LocationLookup> lookup;
};

// Gives one fixed text for both an empty result and a found place. A wrong outcome then shows up
// as a readable mismatch, and the function can be streamed into a failure message whatever the
// result holds.
std::string problem(const std::optional<PlaceResult>& r) {
    if (!r || !std::holds_alternative<PlaceProblem>(*r)) return "(no problem)";
    return std::get<PlaceProblem>(*r).message;
}

}  // namespace

// Only the name comes from the city list. The Munich case lies beside the city, and its 48.10,
// 11.50 must come back unchanged, not replaced by the city's own 48.13743. At 40, -40 no city is
// near enough to lend its name.
TEST_F(Lookup, PositionNamedByTheNearestCity) {
    struct Case {
        const char* name;
        double lat, lon;
        const char* place;
    } cases[] = {
        {"central Oslo", 59.9139, 10.7522, "Oslo"},
        {"just outside Munich", 48.10, 11.50, "Munich"},
        {"at sea", 40.0, -40.0, "Current Location"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPosition(c.lat, c.lon);
        auto result = locate();
        ASSERT_TRUE(result && std::holds_alternative<WeatherPlace>(*result)) << problem(result);
        // The position as the service gave it, not rounded here.
        EXPECT_EQ(std::get<WeatherPlace>(*result), (WeatherPlace{c.place, c.lat, c.lon, WeatherPlace::Source::location}));
    }
}

TEST_F(Lookup, PositionProblems) {
    setMode("deny");
    EXPECT_EQ(problem(locate()), "Location access is off for Vantor. Type a city instead.");
    setMode("fail");
    EXPECT_EQ(problem(locate()), "Your location could not be read. Type a city instead.");
    mock.reset();  // no service
    // The bus still runs but nobody owns the service's name on it. That must read like a refusal,
    // not like the failed reading above.
    EXPECT_EQ(problem(locate()), "Location access is off for Vantor. Type a city instead.");
}

TEST_F(Lookup, SilenceIsAReadFailureAfterThirtySeconds) {
    // In place before the request begins, so that the request's limit is counted on the virtual
    // clock.
    platform::VirtualTime time;
    setMode("silent");
    // The request is under way once the service's client was started (the mock announces each
    // call it takes).
    testsupport::MockCalls calls(testsupport::MockCalls::Kind::system, bus->address());
    // The listener has to be ready before locate(), or the Start call could pass unseen.
    ASSERT_TRUE(calls.ok());
    std::optional<PlaceResult> result;
    lookup->locate([&](PlaceResult r) { result = std::move(r); });
    // The clock may move only once the request has reached the service; an earlier advance could
    // pass before the limit had begun to count.
    ASSERT_TRUE(waitFor([&] { return calls.sawMember("Start"); }));
    time.advance(29.5);
    EXPECT_FALSE(result);
    // 29.5 + 1 = 30.5 s, just past the limit. The result is read without another wait, so the
    // advance itself has to deliver it.
    time.advance(1);
    EXPECT_EQ(problem(result), "Your location could not be read. Type a city instead.");
}

TEST_F(Lookup, CancelBeforeTheAnswerCallsNothing) {
    bool called = false;
    lookup->locate([&](PlaceResult) { called = true; });
    EXPECT_TRUE(lookup->isRequesting());
    // No turn of the loop lies between locate() and cancel(), so the answer cannot have come
    // before it.
    lookup->cancel();
    EXPECT_FALSE(lookup->isRequesting());
    // A typed lookup afterwards answers; the cancelled request never does.
    auto typed = geocode("Oslo");
    ASSERT_TRUE(typed && std::holds_alternative<WeatherPlace>(*typed));
    setPosition(59.9, 10.7);
    auto located = locate();
    ASSERT_TRUE(located && std::holds_alternative<WeatherPlace>(*located));
    // Checked only after two complete lookups, whose waits gave a late answer to the first request
    // time to arrive.
    EXPECT_FALSE(called);

    // A typed lookup also ends a running position request without calling it.
    bool first = false;
    // A silent service keeps the position request open, so only the typed lookup can have ended
    // it.
    setMode("silent");
    lookup->locate([&](PlaceResult) { first = true; });
    ASSERT_TRUE(geocode("Munich"));
    EXPECT_FALSE(lookup->isRequesting());
    EXPECT_FALSE(first);
}

TEST_F(Lookup, TypedCities) {
    // The latitude tells the two Portlands apart: the bare name must give the same one as
    // "Portland, Oregon". A region that does not fit finds nothing instead of falling back to a
    // Portland elsewhere. The problem text is compared only where name is empty, and it quotes the
    // input as typed.
    struct Case {
        const char* typed;
        std::optional<std::string> name;
        double latitude;
        const char* problem;
    } cases[] = {
        {"münchen", "Munich", 48.13743, ""},
        {"Portland, Oregon", "Portland", 45.52345, ""},
        {"Portland, Maine", "Portland", 43.66147, ""},
        {"Portland", "Portland", 45.52345, ""},
        {"Atlantis", std::nullopt, 0, "No place called \u201CAtlantis\u201D was found."},
        {"Portland, Norway", std::nullopt, 0, "No place called \u201CPortland, Norway\u201D was found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto result = geocode(c.typed);
        ASSERT_TRUE(result);
        if (c.name) {
            ASSERT_TRUE(std::holds_alternative<WeatherPlace>(*result)) << problem(result);
            const auto& place = std::get<WeatherPlace>(*result);
            EXPECT_EQ(place.name, *c.name);
            EXPECT_EQ(place.latitude, c.latitude);
            EXPECT_EQ(place.source, WeatherPlace::Source::city);
        } else {
            EXPECT_EQ(problem(result), c.problem);
        }
    }
}

TEST(LocationLookupWithoutFiles, NothingFoundAndPositionsUnnamed) {
    testsupport::TempDir empty;
    LocationLookup::Options options;
    options.gazetteerFolder = empty.path();
    auto lookup = LocationLookup::make(options);
    std::optional<PlaceResult> result;
    lookup->geocode("Munich", [&](PlaceResult r) { result = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(problem(result), "No place called \u201CMunich\u201D was found.");
    // Two layers: the outer one says whether the callback ran, the inner one is its answer. An
    // empty inner value is a valid answer here, and a single optional could not tell it from still
    // waiting.
    std::optional<std::optional<std::string>> zone;
    lookup->zone(48.1, 11.5, [&](std::optional<std::string> z) { zone = z; });
    ASSERT_TRUE(waitFor([&] { return zone.has_value(); }));
    EXPECT_EQ(*zone, std::nullopt);
    // Nothing at all to ask for a position.
    result.reset();
    // Without the reset just above, the answer to "Munich" would end the wait at once and be
    // compared in place of this one.
    lookup->locate([&](PlaceResult r) { result = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(problem(result), "Location access is off for Vantor. Type a city instead.");
}

TEST(LocationLookupZone, NearestCitysZone) {
    LocationLookup::Options options;
    options.gazetteerFolder = fixtures;
    auto lookup = LocationLookup::make(options);
    std::optional<std::optional<std::string>> zone;
    // No position source is set: the zone is found from the coordinates and the city list alone.
    lookup->zone(44, -71, [&](std::optional<std::string> z) { zone = z; });
    ASSERT_TRUE(waitFor([&] { return zone.has_value(); }));
    EXPECT_EQ(*zone, "America/New_York");
}

}  // namespace location_lookup_test
