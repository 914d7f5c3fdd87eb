// The weather service on the virtual clock against a local HTTPS server standing in for
// api.met.no, answering as nginx serves a static file: a Last-Modified per document, 304 only
// when If-Modified-Since equals it, and an Expires header the test chooses.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Weather/WeatherService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Network/HostPolicy.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/HttpsTestServer.h"
#include "support/TempDir.h"
#include "support/HTTPTestSessions.h"

namespace tolvin::weather_service_test {

using platform::Date;
using testsupport::TestRequest;
using testsupport::TestResponse;

Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

// HTTP dates are in English and GMT, so the names come from these tables rather than from
// strftime, whose names follow the locale. Fractions of a second are cut off. kStart + 1800 gives
// "Mon, 14 Dec 2026 13:30:00 GMT".
std::string httpDate(Date d) {
    const std::time_t t = static_cast<std::time_t>(d.secondsSince1970);
    std::tm g{};
    gmtime_r(&t, &g);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[g.tm_wday], g.tm_mday, months[g.tm_mon],
                  g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    return buf;
}

struct Hour {
    double temperature;
    const char* symbol;
};

// A compact forecast document with one step an hour from `first`.
std::string document(Date first, const std::vector<Hour>& hours) {
    nlohmann::json series = nlohmann::json::array();
    // Step i lies 3600 * i seconds after `first`: twenty steps from 12:00 run to 07:00 the next
    // day. An empty list gives an empty timeseries.
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const Date t = first + 3600.0 * static_cast<double>(i);
        // Temperature and symbol come from the Hour; wind and precipitation are the same in each
        // step, so a test can't tell hours apart by them.
        series.push_back({{"time", t.iso8601String().value()},
                          {"data",
                           {{"instant", {{"details", {{"air_temperature", hours[i].temperature}, {"wind_speed", 3.3}}}}},
                            {"next_1_hours",
                             {{"summary", {{"symbol_code", hours[i].symbol}}}, {"details", {{"precipitation_amount", 0.0}}}}}}}});
    }
    return nlohmann::json{{"type", "Feature"}, {"properties", {{"meta", {{"updated_at", first.iso8601String().value()}}}, {"timeseries", series}}}}
        .dump();
}

// The forecast service as nginx serves it: one document per latitude, with its own
// Last-Modified; an Expires this many seconds after the request (or a fixed text).
class MetNoStandIn {
public:
    // An aggregate, so tests fill it in this order: body, Last-Modified, status, stall. What they
    // leave out means a 200 answered at once.
    struct Document {
        std::string body;
        std::string lastModified;
        int status = 200;
        bool stall = false;
    };

    // Replaces the whole document for that latitude. A status or stall set earlier doesn't carry
    // over: putting a body and a date after a 429 brings back a plain 200.
    void put(const std::string& lat, Document d) {
        std::lock_guard lock(mutex_);
        documents_[lat] = std::move(d);
    }
    // A fixed text wins over `ahead`, and leaving it out clears an earlier one. With both null the
    // answer carries no Expires header.
    void setExpires(std::optional<double> ahead, std::optional<std::string> fixed = std::nullopt) {
        std::lock_guard lock(mutex_);
        expiresAhead_ = ahead;
        expiresText_ = std::move(fixed);
    }
    // Expires is counted from this date, not from the virtual clock. After vt.advance the header
    // still refers to the last date set here, so an expiry 30 s ahead of kStart is already past at
    // kStart + 60.
    void setNow(Date d) {
        std::lock_guard lock(mutex_);
        now_ = d;
    }

    // Picks the document by the latitude in the query: an unknown latitude gets 404, and a status
    // other than 200 gets a bare answer without Last-Modified or Expires. The lock is held to the
    // end because `d` refers into the map, which put() may change.
    TestResponse answer(const TestRequest& request) {
        std::lock_guard lock(mutex_);
        const auto at = request.target.find("lat=");
        // Takes the text between "lat=" and the next '&': "?lat=59.91&lon=10.75" gives "59.91". If
        // no '&' follows, npos makes the length huge and substr stops at the end of the target.
        const std::string lat = at == std::string::npos ? "" : request.target.substr(at + 4, request.target.find('&', at) - at - 4);
        const auto found = documents_.find(lat);
        if (found == documents_.end()) return TestResponse::text("not found", 404);
        const Document& d = found->second;
        if (d.status != 200) return TestResponse::text("{}", d.status);
        TestResponse r = TestResponse::text(d.body);
        if (d.stall) r.stall = TestResponse::Stall::beforeHeaders;
        // A request without the header never matches, so it gets the whole body. A match replaces
        // the response built so far, stall included; the headers are added afterwards, so a 304
        // carries Last-Modified and Expires too.
        if (request.header("If-Modified-Since") == d.lastModified) r = TestResponse::text("", 304);
        r.headers.push_back({"Last-Modified", d.lastModified});
        if (expiresText_)
            r.headers.push_back({"Expires", *expiresText_});
        else if (expiresAhead_)
            r.headers.push_back({"Expires", httpDate(now_ + *expiresAhead_)});
        return r;
    }

private:
    std::mutex mutex_;
    std::map<std::string, Document> documents_;
    std::optional<double> expiresAhead_ = 1800;
    std::optional<std::string> expiresText_;
    Date now_;
};

// This computer's position, answered when the test says so.
class HeldPosition final : public platform::location::PositionSource {
public:
    // Holds one callback; a further request replaces the one still waiting.
    void request(std::function<void(platform::location::PositionResult)> done) override { pending = std::move(done); }
    // Drops the callback, so a later answer() reaches nobody. The count lets a test see that the
    // service really cancelled.
    void cancel() override {
        pending = nullptr;
        ++cancels;
    }
    void answer(platform::location::PositionResult r) {
        // The slot is emptied before the call, so each request is answered at most once and a
        // callback that requests again doesn't have its new entry wiped.
        if (auto done = std::exchange(pending, nullptr)) done(r);
    }
    std::function<void(platform::location::PositionResult)> pending;
    int cancels = 0;
};

// The path without its query: the route and the request counts go by it, while a recorded target
// also has "?lat=...&lon=..." after it.
const std::string kPath = "/weatherapi/locationforecast/2.0/compact";

class WeatherServiceTest : public ::testing::Test {
protected:
    // 14:00 in Oslo on a winter Monday.
    static inline const Date kStart = utc("2026-12-14T13:00:00Z");

    // Oslo and Tokyo get different temperatures, 11.6 and 8.0, so a test can tell whose forecast
    // arrived. Both series begin an hour before kStart, so the current hour lies inside them. The
    // feature is switched on here because a service that is off looks up no place.
    WeatherServiceTest() {
        server.route(kPath, [this](const TestRequest& r) { return metNo.answer(r); });
        server.start();
        metNo.setNow(kStart);
        features->setEnabled(FeatureCatalog::weather, true);
        metNo.put("59.91", {document(kStart - 3600, hours(20, 11.6, "cloudy")), "Mon, 14 Dec 2026 12:40:00 GMT"});
        metNo.put("35.69", {document(kStart - 3600, hours(20, 8.0, "cloudy")), "Mon, 14 Dec 2026 12:30:00 GMT"});
    }
    // The service goes first, while the server it talks to still runs. The server must stop here
    // and not in its own destructor: metNo is declared after it and so is destroyed before it, yet
    // the route still calls metNo.
    ~WeatherServiceTest() override {
        service.reset();
        server.stop();
    }

    static std::vector<Hour> hours(int n, double temperature, const char* symbol) {
        return std::vector<Hour>(static_cast<std::size_t>(n), Hour{temperature, symbol});
    }

    // Builds a service without starting it and puts it in place of the previous one. Defaults,
    // features and position are shared by all services of a test, so a second make() acts like a
    // relaunch that finds what the first one stored.
    std::shared_ptr<WeatherService> make(std::optional<std::string> unit = std::nullopt) {
        LocationLookup::Options options;
        options.position = position;
        options.gazetteerFolder = std::string(VANTOR_SOURCE_DIR) + "/tests/app/Weather/fixtures/zones";
        WeatherService::Environment env;
        env.locator = LocationLookup::make(options);
        env.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        // Captures the unit by value, since the environment outlives this call.
        env.unitSetting = [unit] { return unit; };
        env.localeID = "nb_NO";
        env.version = "9.9";
        env.zoneFile = dir / "localtime";
        const std::vector<std::string> hosts{ServiceHosts::metNorway};
        // The client keeps using the real host name, which the host policy and the server's
        // certificate are made for; the test session sends it to the local port. The server is
        // already running by now, so its port is known.
        auto client = HTTPClient::make(HostPolicy({hosts.begin(), hosts.end()}, 10.0), "9.9",
                                       [this, hosts](platform::HTTPSessionConfiguration config) {
                                           return platform::HTTPTestSessions::make(
                                               std::move(config), {server.caCertificatePEM(), hosts, "127.0.0.1", server.port()});
                                       });
        service = WeatherService::make(features, defaults, client, env);
        return service;
    }

    // Turns the main run loop until the condition holds, and returns false if it doesn't within
    // `seconds`. Callers assert the result, as the checks after it rely on the condition.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        return platform::RunLoop::main().runUntil(condition, seconds);
    }
    // Runs what is due now, then waits (in real time) for the request to land.
    bool fetched(std::size_t requests) {
        vt.runPending();
        // `requests` is the total since the fixture was built, not the number of new ones; a total
        // already reached passes at once when nothing is loading. The count alone won't do,
        // because a request is counted before the service has dealt with its answer.
        return waitFor([&] { return server.requestCount(kPath) >= requests && !service->isLoading.get(); });
    }
    // The lookup runs asynchronously, so this waits for it to end, whether or not it found a
    // place. A failed ASSERT leaves just this function, and the test goes on.
    void choose(const std::string& city) {
        service->setCity(city);
        ASSERT_TRUE(waitFor([&] { return !service->isLocating.get(); }));
    }
    // Null both when no request has arrived and when the last one lacked the header, so a test
    // should first know that a request was made.
    std::optional<std::string> lastHeader(const std::string& name) const {
        const auto all = server.requests();
        return all.empty() ? std::nullopt : all.back().header(name);
    }

    // Declared first so that it is built before everything that reads the clock and destroyed
    // after it.
    platform::VirtualTime vt{kStart};
    testsupport::TempDir dir;
    testsupport::HttpsTestServer server{{ServiceHosts::metNorway}};
    MetNoStandIn metNo;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("weather.service.test");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<HeldPosition> position = std::make_shared<HeldPosition>();
    std::shared_ptr<WeatherService> service;
};

TEST_F(WeatherServiceTest, FirstStartWithoutPlaceRunsTheClockAndFetchesOnceACityIsSet) {
    make()->start();
    vt.runPending();
    EXPECT_FALSE(service->place.get());
    EXPECT_FALSE(service->fetchDate());
    // The hourly tick is planned even without a place; the fetch has to wait for one.
    EXPECT_TRUE(service->tickDate());
    EXPECT_EQ(server.requestCount(kPath), 0u);

    choose("Oslo");
    ASSERT_TRUE(service->place.get());
    EXPECT_EQ(service->place.get()->name, "Oslo");
    EXPECT_DOUBLE_EQ(service->place.get()->latitude, 59.91);
    EXPECT_DOUBLE_EQ(service->place.get()->longitude, 10.75);
    ASSERT_TRUE(service->fetchDate());
    EXPECT_EQ(*service->fetchDate(), kStart);  // at once
    ASSERT_TRUE(fetched(1));
    EXPECT_EQ(service->points.get().size(), 20u);
    EXPECT_FALSE(service->failing.get());
    EXPECT_EQ(server.requests().back().target, kPath + "?lat=59.91&lon=10.75");
    // The place and the forecast are stored for the next launch.
    EXPECT_TRUE(defaults->data(WeatherService::Keys::place));
    EXPECT_TRUE(defaults->data(WeatherService::Keys::cache));
}

TEST_F(WeatherServiceTest, SameRoundedSpotKeepsPointsAndCacheWhileANewCityStartsAfresh) {
    make()->start();
    choose("Oslo");
    ASSERT_TRUE(fetched(1));
    // Kept to compare the stored bytes as well as the points: a cache rewritten with other content
    // would show here.
    const auto cache = defaults->data(WeatherService::Keys::cache);
    const auto points = service->points.get();

    // The same city again rounds to the same address: nothing is dropped or fetched early.
    choose("oslo");
    EXPECT_EQ(service->points.get(), points);
    EXPECT_EQ(defaults->data(WeatherService::Keys::cache), cache);
    ASSERT_TRUE(service->fetchDate());
    EXPECT_EQ(*service->fetchDate(), kStart + 1800);  // Expires 30 min ahead
    vt.runPending();
    EXPECT_EQ(server.requestCount(kPath), 1u);

    // Elsewhere: points, failure and cache go, and the fetch runs at once.
    service->failing.set(true);
    choose("Tokyo");
    // These checks stand before fetched(2), since Tokyo's answer would fill the points and the
    // cache again.
    EXPECT_TRUE(service->points.get().empty());
    EXPECT_FALSE(service->failing.get());
    EXPECT_FALSE(defaults->data(WeatherService::Keys::cache));
    EXPECT_EQ(*service->fetchDate(), kStart);
    ASSERT_TRUE(fetched(2));
    EXPECT_EQ(service->points.get().front().temperature, 8.0);
}

TEST_F(WeatherServiceTest, NextFetchFollowsExpires) {
    struct Row {
        const char* name;
        std::optional<double> ahead;
        std::optional<std::string> fixed;
        double wait;
    };
    // A wait shorter than 60 s is raised to 60: an Expires at 12:50 for a request at 13:00 would
    // give -600 and becomes 60. An Expires that is no date counts as 1800. Longer waits are taken
    // as they are, with 7200 staying 7200.
    const Row rows[] = {
        {"30 s ahead: not before a minute", 30, std::nullopt, 60},
        {"30 min ahead", 1800, std::nullopt, 1800},
        {"2 h ahead", 7200, std::nullopt, 7200},
        {"in the past: a minute", -600, std::nullopt, 60},
        {"\"0\": no date, half an hour", std::nullopt, "0", 1800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        metNo.setExpires(row.ahead, row.fixed);
        // The defaults outlive each row's service, so the stored place and cache are cleared;
        // otherwise the next service would begin with Oslo and an expiry from the row before. The
        // clock doesn't move, so each wait is measured from kStart.
        defaults->removeObject(WeatherService::Keys::cache);
        defaults->removeObject(WeatherService::Keys::place);
        const auto before = server.requestCount(kPath);
        make()->start();
        choose("Oslo");
        ASSERT_TRUE(fetched(before + 1));
        ASSERT_TRUE(service->fetchDate());
        EXPECT_DOUBLE_EQ(*service->fetchDate() - kStart, row.wait);
        service->stop();
    }
}

TEST_F(WeatherServiceTest, ConditionalRequestsKeepPointsAndCarryTheLastModified) {
    // An expiry 30 s ahead is raised to the one-minute minimum, which puts the second request at
    // kStart + 60.
    metNo.setExpires(30);
    make()->start();
    choose("Oslo");
    ASSERT_TRUE(fetched(1));
    EXPECT_FALSE(lastHeader("If-Modified-Since"));
    EXPECT_EQ(lastHeader("User-Agent"), "Vantor/9.9 (support@vantor.app)");
    const auto points = service->points.get();

    // A minute on, the answer is 304: the points stay, the old Last-Modified is kept.
    vt.advance(60);
    ASSERT_TRUE(fetched(2));
    EXPECT_EQ(lastHeader("If-Modified-Since"), "Mon, 14 Dec 2026 12:40:00 GMT");
    EXPECT_EQ(service->points.get(), points);
    EXPECT_FALSE(service->failing.get());
    const auto cache = ForecastCache::fromData([&] {
        const auto d = defaults->data(WeatherService::Keys::cache).value();
        return std::string(d.begin(), d.end());
    }());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->freshness.lastModified, "Mon, 14 Dec 2026 12:40:00 GMT");
    // A 304 renews the time of the fetch although the points and their Last-Modified stay the
    // same.
    EXPECT_EQ(cache->freshness.fetchedAt, kStart + 60);

}

TEST_F(WeatherServiceTest, NoIfModifiedSinceWithoutPoints) {
    // A stored cache of the place with a Last-Modified but no points: the request asks for the
    // whole document.
    WeatherPlace oslo{"Oslo", 59.91, 10.75, WeatherPlace::Source::city};
    defaults->set(WeatherService::Keys::place, platform::PlistValue(platform::dataFromString(oslo.json().dump())));
    // The expiry, kStart - 50, is already past, so start() has a fetch due at once and no city
    // needs choosing. Place and cache are stored before make(), as the place is read at
    // construction and the cache at start.
    ForecastCache empty{oslo, {}, {kStart - 100, kStart - 50, std::string("Mon, 14 Dec 2026 12:40:00 GMT")}};
    defaults->set(WeatherService::Keys::cache, platform::PlistValue(platform::dataFromString(empty.data())));
    make()->start();
    ASSERT_TRUE(fetched(1));
    EXPECT_FALSE(lastHeader("If-Modified-Since"));
    EXPECT_FALSE(service->points.get().empty());
}

TEST_F(WeatherServiceTest, FailuresBackOffAndA429WaitsAnHour) {
    metNo.put("59.91", {"", "x", 500});
    make()->start();
    choose("Oslo");
    // The wait grows with each failure in a row: 2, 5, then 10 minutes.
    const double waits[] = {120, 300, 600};
    std::size_t requests = 0;
    for (double wait : waits) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(fetched(++requests));
        EXPECT_TRUE(service->failing.get());
        ASSERT_TRUE(service->fetchDate());
        EXPECT_DOUBLE_EQ(*service->fetchDate() - vt.date(), wait);
        // Swapped after the third answer, while its ten minutes still run, so that the fourth
        // request meets the 429. That gives a full hour instead of the next step of the back-off.
        if (requests == 3) metNo.put("59.91", {"", "x", 429});
        vt.advance(wait);
    }
    ASSERT_TRUE(fetched(++requests));
    EXPECT_DOUBLE_EQ(*service->fetchDate() - vt.date(), 3600);
    // A success resets the count: the next failure waits two minutes again.
    metNo.put("59.91", {document(kStart, hours(20, 5, "rain")), "Mon, 14 Dec 2026 13:40:00 GMT"});
    vt.advance(3600);
    ASSERT_TRUE(fetched(++requests));
    EXPECT_FALSE(service->failing.get());
    metNo.put("59.91", {"", "x", 503});
    vt.advance(*service->fetchDate() - vt.date());
    ASSERT_TRUE(fetched(++requests));
    EXPECT_DOUBLE_EQ(*service->fetchDate() - vt.date(), 120);
    EXPECT_FALSE(service->points.get().empty());  // the last good forecast stays
}

TEST_F(WeatherServiceTest, ABadBodyFailsWithoutAStatus) {
    // All are served with status 200: text that isn't JSON, a forecast with no steps, and an
    // object without the expected members. Each counts as a failure like an error status.
    const char* bodies[] = {"not json", "{\"properties\":{\"timeseries\":[]}}", "{}"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        defaults->removeObject(WeatherService::Keys::place);
        metNo.put("59.91", {body, "x"});
        const auto before = server.requestCount(kPath);
        make()->start();
        choose("Oslo");
        ASSERT_TRUE(fetched(before + 1));
        EXPECT_TRUE(service->failing.get());
        EXPECT_TRUE(service->points.get().empty());
        // Two minutes in each round, because the failure count belongs to the service and make()
        // begins a new one.
        EXPECT_DOUBLE_EQ(*service->fetchDate() - vt.date(), 120);
        service->stop();
    }
}

TEST_F(WeatherServiceTest, APlaceChangedDuringAStalledRequestDropsTheOldAnswer) {
    // The stalled document says 30 degrees and Tokyo's says 8, so the temperature at the end shows
    // which of the two was used.
    metNo.put("59.91", {document(kStart, hours(20, 30, "clearsky_day")), "x", 200, true});
    make()->start();
    choose("Oslo");
    // Not fetched(), which waits for isLoading to become false; here the request has to stay open.
    // The stalled connection shows that it has reached the server before the place changes.
    vt.runPending();
    ASSERT_TRUE(waitFor([&] { return server.stalledConnections() == 1; }));
    EXPECT_TRUE(service->isLoading.get());
    choose("Tokyo");
    // Two in total: the stalled request for Oslo and the one for Tokyo.
    ASSERT_TRUE(fetched(2));
    ASSERT_FALSE(service->points.get().empty());
    EXPECT_EQ(service->points.get().front().temperature, 8.0);
    EXPECT_EQ(service->place.get()->name, "Tokyo");
}

TEST_F(WeatherServiceTest, TheClockTicksFiveSecondsPastEachHour) {
    // Set before make() so that the first tick is reckoned from 09:59:50. It falls at 10:00:05,
    // exactly the 15 seconds advanced below.
    vt.setDate(utc("2026-12-14T09:59:50Z"));  // 10:59:50 in Oslo
    make()->start();
    ASSERT_TRUE(service->tickDate());
    EXPECT_EQ(*service->tickDate(), utc("2026-12-14T10:00:05Z"));
    vt.advance(15);
    EXPECT_EQ(service->clock.get(), utc("2026-12-14T10:00:05Z"));
    EXPECT_EQ(*service->tickDate(), utc("2026-12-14T11:00:05Z"));
    vt.advance(3600);
    EXPECT_EQ(service->clock.get(), utc("2026-12-14T11:00:05Z"));
    EXPECT_EQ(server.requestCount(kPath), 0u);  // a tick does not fetch
    // The wall clock is set back: the next tick is reckoned from the new time.
    vt.setDate(utc("2026-12-14T07:30:00Z"));
    // Waited for rather than read at once, as the new tick may be set a little after the clock
    // changes. From 07:30:00 the next full hour plus five seconds is 08:00:05.
    EXPECT_TRUE(waitFor([&] { return service->tickDate() == utc("2026-12-14T08:00:05Z"); }, 5));
}

TEST_F(WeatherServiceTest, WingTemperatureInTheUsersUnit) {
    // 21.4 degrees is 70.52 in Fahrenheit, shown as 71, and 21 in Celsius. The second hour would
    // show 72 or 22 and another symbol, so picking the wrong step fails the test.
    metNo.put("59.91", {document(kStart, {{21.4, "partlycloudy_day"}, {22, "cloudy"}}), "x"});
    struct Row {
        std::optional<std::string> setting;
        const char* text;
    };
    // Without a setting the unit follows the environment's locale, nb_NO, which gives Celsius.
    const Row rows[] = {{"fahrenheit", "71°"}, {"celsius", "21°"}, {std::nullopt, "21°"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        defaults->removeObject(WeatherService::Keys::place);
        make(row.setting);
        EXPECT_FALSE(service->wingTemperature());  // no points yet
        service->start();
        choose("Oslo");
        // Waits for the text itself rather than for a number of requests, so the check holds
        // however the points get there.
        ASSERT_TRUE(waitFor([&] { return service->wingTemperature().has_value() && service->wingTemperature()->text == row.text; }));
        EXPECT_EQ(service->wingTemperature()->symbol, "cloud.sun.fill");
        // Switched off (and not a demo): no wing, whatever the forecast.
        service->setEnabled(false);
        EXPECT_FALSE(service->wingTemperature());
        // The flag lives in the shared registry, so leaving it off would stop the next row's
        // service from looking up its city.
        service->setEnabled(true);
        service->stop();
    }
}

TEST_F(WeatherServiceTest, SwitchingOffWhileLocatingEndsTheLookup) {
    make()->start();
    service->useMyLocation();
    EXPECT_TRUE(service->isLocating.get());
    // Shows that the lookup has reached the position source; without this, the cancel checked
    // below would prove little.
    ASSERT_TRUE(position->pending);
    service->setEnabled(false);
    EXPECT_FALSE(service->isLocating.get());
    EXPECT_FALSE(features->isEnabled(FeatureCatalog::weather));
    EXPECT_GE(position->cancels, 1);
    // The cancel has already emptied the callback, so this late position goes nowhere and no place
    // may appear from it.
    position->answer(platform::location::Position{59.91, 10.75, 100});
    vt.runPending();
    EXPECT_FALSE(service->place.get());
    // Switched off, nothing starts a lookup.
    service->useMyLocation();
    service->setCity("Oslo");
    EXPECT_FALSE(service->isLocating.get());
}

TEST_F(WeatherServiceTest, PlaceProblemsAndBlankCities) {
    make()->start();
    // Text of nothing but spaces and tabs starts no lookup, so isLocating can be checked straight
    // away without waiting.
    service->setCity("  \t ");
    EXPECT_FALSE(service->isLocating.get());
    choose("Atlantis");
    EXPECT_EQ(service->placeProblem.get(), "No place called \u201CAtlantis\u201D was found.");
    EXPECT_FALSE(service->place.get());
    service->setCity(" ");
    EXPECT_TRUE(service->placeProblem.get());  // blanks change nothing
    choose("Oslo");
    // A lookup that succeeds clears the message left by the one that failed.
    EXPECT_FALSE(service->placeProblem.get());
}

TEST_F(WeatherServiceTest, DayAndNightAreThoseOfThePlace) {
    // 14:00 in Oslo is 22:00 in Tokyo: a cloudy hour there is a night's.
    metNo.put("35.69", {document(kStart - 3600, hours(20, 8.0, "cloudy")), "x"});
    make()->start();
    service->setFollowsWeather(true);
    EXPECT_EQ(defaults->boolValue(WeatherService::Keys::followTheme), true);
    choose("Tokyo");
    ASSERT_TRUE(fetched(1));
    // The place's time zone is waited for apart from the forecast, because day or night is judged
    // by that zone: with Oslo's calendar, 13:00 UTC would still read as 14:00.
    ASSERT_TRUE(waitFor([&] { return service->placeCalendar().timeZoneIdentifier() == "Asia/Tokyo"; }));
    ASSERT_TRUE(service->palette());
    EXPECT_EQ(service->palette()->condition, WeatherCondition::cloud);
    EXPECT_FALSE(service->palette()->isDaylight);
    // Back in Oslo it is day; the place's zone is found again.
    choose("Oslo");
    ASSERT_TRUE(fetched(2));
    ASSERT_TRUE(waitFor([&] { return service->placeCalendar().timeZoneIdentifier() == "Europe/Oslo"; }));
    EXPECT_TRUE(service->palette()->isDaylight);
    // Not following: no palette whatever the forecast.
    service->setFollowsWeather(false);
    EXPECT_FALSE(service->palette());
}

TEST_F(WeatherServiceTest, TheContactInTheUserAgent) {
    // One service, not started, serves all rows: the contact is read from the defaults at each
    // call, so a changed value takes effect without a relaunch.
    make();
    struct Row {
        std::optional<std::string> stored;
        std::string contact;
    };
    // The limit itself: 128 characters are accepted, and one more falls back to the default
    // contact.
    const std::string longest(128, 'a');
    // A contact that doesn't pass is replaced as a whole, not trimmed or escaped. That covers
    // empty text, control characters (CR and LF, tab, 0x7F and the two-byte U+0085), bytes that
    // aren't UTF-8, and text that is too long. A line break would otherwise end the header early.
    const Row rows[] = {
        {std::nullopt, "support@vantor.app"},
        {"ops@example.org", "ops@example.org"},
        {"", "support@vantor.app"},
        {"ops@example.org\r\nX-Evil: 1", "support@vantor.app"},
        {"tab\there", "support@vantor.app"},
        {"nul\x7f", "support@vantor.app"},
        {"\xc2\x85next line", "support@vantor.app"},
        {"bad \xff utf-8", "support@vantor.app"},
        {longest, longest},
        {longest + "a", "support@vantor.app"},
        {"Kari Nordmann <kari@example.no>", "Kari Nordmann <kari@example.no>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.contact);
        if (row.stored)
            defaults->set(WeatherService::Keys::contact, platform::PlistValue(*row.stored));
        else
            defaults->removeObject(WeatherService::Keys::contact);
        EXPECT_EQ(service->forecastUserAgent(), "Vantor/9.9 (" + row.contact + ")");
    }
}

TEST_F(WeatherServiceTest, DemoModeShowsThePageAndFetchesNothing) {
    features->setEnabled(FeatureCatalog::weather, false);
    make();
    EXPECT_FALSE(service->showsPage());
    // The demo sets place, points and failure directly, and the page shows although the feature is
    // off.
    service->showDemo({"Bergen", {{kStart, 12.0, "rain", 1.5, 4.0}}, true});
    EXPECT_TRUE(service->showsPage());
    EXPECT_EQ(service->place.get()->name, "Bergen");
    EXPECT_TRUE(service->failing.get());
    ASSERT_TRUE(waitFor([&] { return service->wingTemperature().has_value(); }));
    EXPECT_EQ(service->wingTemperature()->text, "12°");
    service->start();
    // 4000 seconds pass the hourly tick at 3605 and the half-hour default wait, so any fetch the
    // demo had planned would have been sent by now.
    vt.advance(4000);
    EXPECT_EQ(server.requestCount(kPath), 0u);
    // The demo's place isn't stored, so the next launch doesn't begin with it.
    EXPECT_FALSE(defaults->data(WeatherService::Keys::place));
}

TEST_F(WeatherServiceTest, StoredPlaceAndCacheLoadAtStart) {
    WeatherPlace oslo{"Oslo", 59.91, 10.75, WeatherPlace::Source::city};
    defaults->set(WeatherService::Keys::place, platform::PlistValue(platform::dataFromString(oslo.json().dump())));
    ForecastCache cache{oslo, {{kStart, 3.0, "fog", std::nullopt, std::nullopt}}, {kStart - 60, kStart + 7200, std::string("x")}};
    defaults->set(WeatherService::Keys::cache, platform::PlistValue(platform::dataFromString(cache.data())));
    make();
    EXPECT_EQ(service->place.get(), oslo);
    EXPECT_TRUE(service->points.get().empty());  // construction loads no cache
    service->start();
    EXPECT_EQ(service->points.get(), cache.points);
    // The cached expiry two hours ahead still counts after a relaunch, so fresh stored points put
    // off the first request.
    EXPECT_EQ(*service->fetchDate(), kStart + 7200);
    // Undecodable stored values are ignored, and the stored data stays.
    defaults->set(WeatherService::Keys::place, platform::PlistValue(platform::dataFromString("{\"name\":1}")));
    // The stored name is a number where text is expected, so decoding fails and the service begins
    // without a place, as on a first start.
    make();
    EXPECT_FALSE(service->place.get());
    EXPECT_TRUE(defaults->data(WeatherService::Keys::place));
}

}  // namespace tolvin::weather_service_test
