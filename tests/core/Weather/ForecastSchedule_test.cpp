/*
 * Checks the weather code around a forecast download without making any request. A place yields an
 * address with rounded coordinates, response headers yield a freshness, and the freshness yields
 * the next fetch time and the headers of the next request. Place and points are stored with the
 * freshness as JSON, and damaged data must be refused as a whole. The rest covers the text shown
 * for temperatures and rain. Several tests run under a locale with a decimal comma, because
 * addresses, HTTP dates and these texts must come out the same in any process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "core/Weather/ForecastSchedule.h"
#include "support/TempDir.h"

namespace forecast_schedule_test {

using namespace tolvin;
using platform::Date;

namespace {

const Date T = Date::fromSeconds1970(1'716'285'600);  // 2024-05-21 10:00:00 UTC

// Without a '?', find() returns npos, and npos + 1 wraps to 0, so the whole address comes back and
// the comparison fails visibly.
std::string query(const std::string& url) { return url.substr(url.find('?') + 1); }

// Name and source have defaults because the address depends on the coordinates alone.
WeatherPlace place(double lat, double lon, std::string name = "Oslo", WeatherPlace::Source source = WeatherPlace::Source::city) {
    return WeatherPlace{std::move(name), lat, lon, source};
}

// A locale that writes "1,50" for "%.2f" and has German day and month names, compiled once into
// a folder of the test's own. Only the numbers and times are taken from de_DE: compiling its
// collation too would cost seconds.
const testsupport::TempDir& localeFolder() {
    // Static, so the folder outlives each CommaLocale that points LOCPATH at it and is shared by
    // the tests that need it.
    static testsupport::TempDir dir;
    static const bool made = [] {
        dir.write("comma.def", "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n\nLC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n");
        const std::string command = "localedef -c -i '" + (dir / "comma.def").string() + "' -f UTF-8 '" +
                                    (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // This tells only that a command could be started. Whether the locale really works is
        // decided by CommaLocale::active, which the tests assert.
        return std::system(command.c_str()) >= 0;
    }();
    (void)made;
    return dir;
}

// Switches the process to that locale for one test.
struct CommaLocale {
    // Order matters: as a member it is set before the constructor body calls setlocale(), which
    // looks the locale up through LOCPATH, and it is put back only after the destructor body has
    // left that locale.
    testsupport::ScopedEnv path{"LOCPATH", localeFolder().path().string()};
    CommaLocale() {
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        std::setlocale(LC_TIME, "de_DE.UTF-8");
        char text[16];
        // Tries the formatting itself instead of trusting the result of setlocale(), since a
        // decimal point here would let the tests pass without proving anything.
        std::snprintf(text, sizeof text, "%.2f", 1.5);
        active = std::string(text) == "1,50";
    }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active = false;
};

}  // namespace

TEST(WeatherPlace, ForecastAddress) {
    // Latitude is clamped to 90 either way, while longitude wraps: 190 - 360 = -170, and
    // 1000000.25 - 2778 * 360 = -79.75. Rounding to hundredths comes before wrapping: 180.004
    // becomes 180.00 and stays, whereas wrapping first would give -179.996 and so -180.00. Halves
    // round away from zero, so 0.125 gives 0.13 and -0.125 gives -0.13.
    struct Case {
        double lat, lon;
        const char* query;
    } cases[] = {
        {59.91349, 10.75392, "lat=59.91&lon=10.75"},
        {95, 10, "lat=90.00&lon=10.00"},
        {-95, 10, "lat=-90.00&lon=10.00"},
        {-90.004, 0, "lat=-90.00&lon=0.00"},
        {10, 190, "lat=10.00&lon=-170.00"},
        {10, -190, "lat=10.00&lon=170.00"},
        {10, 180.004, "lat=10.00&lon=180.00"},
        {10, 540, "lat=10.00&lon=-180.00"},
        {10, 1e6 + 0.25, "lat=10.00&lon=-79.75"},
        {0.125, 0.135, "lat=0.13&lon=0.14"},
        {-0.125, -0.135, "lat=-0.13&lon=-0.14"},
        // Zero is written unsigned, however it was reached.
        {-0.003, -0.004999, "lat=0.00&lon=0.00"},
        {-0.0, 0.0, "lat=0.00&lon=0.00"},
        {1e300, 0, "lat=90.00&lon=0.00"},
    };
    CommaLocale comma;  // the address never follows the process locale
    ASSERT_TRUE(comma.active);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
        auto url = place(c.lat, c.lon).forecastURL();
        EXPECT_EQ(query(url), c.query);
        EXPECT_EQ(url.substr(0, url.find('?')), "https://api.met.no/weatherapi/locationforecast/2.0/compact");
    }
}

TEST(WeatherPlace, SameForecast) {
    // Two places match when their addresses would: 59.9134 and 59.9131 both round to 59.91, and
    // 190 wraps to -170. Name and source do not count.
    struct Case {
        WeatherPlace a, b;
        bool same;
    } cases[] = {
        {place(59.9134, 10.7539, "Oslo"), place(59.9131, 10.7541, "Current Location", WeatherPlace::Source::location), true},
        {place(-0.003, 10), place(0.003, 10), true},
        {place(10, -0.004), place(10, 0.004), true},
        {place(59.91, 10.75), place(59.92, 10.75), false},
        {place(10, 190), place(10, -170), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.forecastURL() + " / " + c.b.forecastURL());
        EXPECT_EQ(c.a.sameForecast(c.b), c.same);
        // Asked both ways round, since the comparison must be symmetric.
        EXPECT_EQ(c.b.sameForecast(c.a), c.same);
    }
}

TEST(WeatherPlace, StoredForm) {
    auto stored = place(59.91, 10.75, "Oslo", WeatherPlace::Source::location);
    EXPECT_EQ(WeatherPlace::fromJSON(stored.json()), stored);
    EXPECT_EQ(stored.json().dump(), R"({"name":"Oslo","latitude":59.91,"longitude":10.75,"source":"location"})");
    // Every field is required and must have its own type, and the source is matched exactly, so
    // "City" fails. The two huge coordinates are finite doubles themselves, but -1e307 * 100 goes
    // beyond the largest double.
    const char* bad[] = {
        R"({"name":"Oslo","latitude":59.9,"longitude":10.7,"source":"gps"})",
        R"({"name":"Oslo","latitude":59.9,"longitude":10.7,"source":"City"})",
        R"({"name":"Oslo","latitude":59.9,"longitude":10.7})",
        R"({"name":"Oslo","latitude":"59.9","longitude":10.7,"source":"city"})",
        R"({"latitude":59.9,"longitude":10.7,"source":"city"})",
        R"({"name":null,"latitude":59.9,"longitude":10.7,"source":"city"})",
        // Coordinates that overflow when scaled to hundredths.
        R"({"name":"Oslo","latitude":1.7e308,"longitude":10.7,"source":"city"})",
        R"({"name":"Oslo","latitude":1,"longitude":-1e307,"source":"city"})",
        "[]",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WeatherPlace::fromJSON(nlohmann::ordered_json::parse(text)), WeatherReadError);
    }
    // JSON text cannot express NaN or infinity, so they are put straight into the parsed object.
    nlohmann::ordered_json nan = stored.json();
    nan["latitude"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(WeatherPlace::fromJSON(nan), WeatherReadError);
    nan["latitude"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(WeatherPlace::fromJSON(nan), WeatherReadError);
}

TEST(ForecastCache, StoredBytes) {
    // The first point has every optional field and the second none, so both forms make the round
    // trip. The quarter second shows that dates keep their fraction.
    ForecastCache cache{place(59.91, 10.75),
                        {ForecastPoint{T, 12.5, "rain", 0.4, 3.0}, ForecastPoint{T + 3600, -1, std::nullopt, std::nullopt, std::nullopt}},
                        ForecastFreshness{T + 0.25, T + 1800, "Tue, 21 May 2024 09:41:12 GMT"}};
    auto text = cache.data();
    EXPECT_EQ(ForecastCache::fromData(text), cache);
    // Dates are numbers of seconds since 2001.
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["points"][0]["time"].get<double>(), T.sinceReferenceDate());
    EXPECT_EQ(json["freshness"]["fetchedAt"].get<double>(), T.sinceReferenceDate() + 0.25);
    EXPECT_FALSE(json["freshness"].contains("nothing"));

    ForecastCache bare{place(1, 2), {}, ForecastFreshness{T, std::nullopt, std::nullopt}};
    EXPECT_EQ(ForecastCache::fromData(bare.data()), bare);
    // An absent date is left out of the JSON, not written as null.
    EXPECT_FALSE(nlohmann::json::parse(bare.data())["freshness"].contains("expires"));

    // Key order carries no meaning.
    EXPECT_EQ(ForecastCache::fromData(
                  R"({"freshness":{"fetchedAt":0},"points":[],"place":{"source":"city","longitude":2,"latitude":1,"name":"Oslo"}})"),
              (ForecastCache{place(1, 2), {}, ForecastFreshness{Date::fromReferenceDate(0), std::nullopt, std::nullopt}}));

    // Apart from the first three, each text is well formed with one fault: no freshness, points
    // that are no array, an unknown source, a point with only a time, dates given as text, a
    // numeric lastModified, a latitude that overflows when scaled, or a date beyond the range of a
    // double.
    const char* bad[] = {
        "", "not json", "[]", R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[]})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":{},"freshness":{"fetchedAt":0}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"x"},"points":[],"freshness":{"fetchedAt":0}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[{"time":0}],"freshness":{"fetchedAt":0}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[],"freshness":{"fetchedAt":"0"}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[],"freshness":{"fetchedAt":0,"expires":"x"}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[],"freshness":{"fetchedAt":0,"lastModified":5}})",
        R"({"place":{"name":"a","latitude":1e308,"longitude":2,"source":"city"},"points":[],"freshness":{"fetchedAt":0}})",
        R"({"place":{"name":"a","latitude":1,"longitude":2,"source":"city"},"points":[],"freshness":{"fetchedAt":1e999}})",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        // fromData() reports every failure as nullopt, unlike WeatherPlace::fromJSON(), which
        // throws.
        EXPECT_EQ(ForecastCache::fromData(b), std::nullopt);
    }
}

TEST(ForecastSchedule, NextFetchAndRetry) {
    // The next fetch waits for the expiry but at least 60 s after the last one, so 30 and -600
    // both give 60 while 61 stays 61. Without an expiry it waits 1800 s.
    struct Fetch {
        std::optional<double> expiresIn;
        double next;
    } fetches[] = {{30, 60}, {7200, 7200}, {std::nullopt, 1800}, {-600, 60}, {60, 60}, {61, 61}};
    for (const auto& f : fetches) {
        SCOPED_TRACE(f.expiresIn.value_or(-1));
        std::optional<Date> expires;
        if (f.expiresIn) expires = T + *f.expiresIn;
        EXPECT_EQ(ForecastSchedule::nextFetch(ForecastFreshness{T, expires, std::nullopt}), T + f.next);
    }
    // The delay climbs with the failures: 120 s up to one, then 300, 600, and 1800 from the fourth
    // on. A negative count is treated like the first step. Status 403 and 429 wait an hour
    // whatever the count, while 404, 500 and 503 follow the normal steps.
    struct Retry {
        int failures;
        std::optional<int> status;
        double delay;
    } retries[] = {{0, {}, 120}, {1, {}, 120}, {2, {}, 300}, {3, {}, 600}, {4, {}, 1800}, {9, {}, 1800},
                   {-5, {}, 120}, {1, 429, 3600}, {7, 403, 3600}, {0, 429, 3600}, {2, 500, 300},
                   {1, 404, 120}, {4, 503, 1800}};
    for (const auto& r : retries) {
        SCOPED_TRACE(testing::Message() << r.failures << " " << r.status.value_or(0));
        EXPECT_EQ(ForecastSchedule::retry(r.failures, r.status, T), T + r.delay);
    }
}

TEST(ForecastSchedule, Headers) {
    using H = ForecastSchedule::Headers;
    EXPECT_EQ(ForecastSchedule::requestHeaders(std::nullopt), H{});
    EXPECT_EQ(ForecastSchedule::requestHeaders(ForecastFreshness{T, std::nullopt, std::nullopt}), H{});
    // An empty validator sends no header at all.
    EXPECT_EQ(ForecastSchedule::requestHeaders(ForecastFreshness{T, std::nullopt, ""}), H{});
    // The leading space is kept: the server's text goes back exactly as it came, without being
    // parsed as a date.
    EXPECT_EQ(ForecastSchedule::requestHeaders(ForecastFreshness{T, std::nullopt, " Tue, 21 May 2024 09:41:12 GMT"}),
              (H{{"If-Modified-Since", " Tue, 21 May 2024 09:41:12 GMT"}}));

    const Date expires = *Date::fromISO8601("2024-05-21T10:30:00Z");
    // Header names match in any letter case. An Expires value that is no date, such as "0" or
    // "-1", counts as absent. An empty Last-Modified is kept as an empty string, and
    // requestHeaders() then ignores it.
    struct Case {
        H headers;
        std::optional<Date> expires;
        std::optional<std::string> lastModified;
    } cases[] = {
        {{{"expires", "Tue, 21 May 2024 10:30:00 GMT"}, {"last-modified", "Tue, 21 May 2024 09:41:12 GMT"}}, expires, "Tue, 21 May 2024 09:41:12 GMT"},
        {{{"EXPIRES", "Tue, 21 May 2024 10:30:00 GMT"}, {"LAST-MODIFIED", "x"}}, expires, "x"},
        {{{"Expires", "0"}}, std::nullopt, std::nullopt},
        {{{"Expires", "-1"}, {"Last-Modified", ""}}, std::nullopt, ""},
        {{{"Content-Type", "application/json"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto f = ForecastSchedule::freshness(c.headers, T);
        EXPECT_EQ(f, (ForecastFreshness{T, c.expires, c.lastModified}));
    }
}

TEST(ForecastSchedule, HTTPDates) {
    const Date may21 = *Date::fromISO8601("2024-05-21T10:30:00Z");
    // Spaces and tabs around the date are dropped, but a newline is not. English names match in
    // any case, and an offset is applied: 12:30 at GMT+02:00 is 10:30. Only this one layout is
    // read, so the two older HTTP forms give nullopt. Days and hours must exist: 29 February 2024
    // passes, while 30 February and 24:00 do not roll over.
    struct Case {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"Tue, 21 May 2024 10:30:00 GMT", may21},
        {"  \tTue, 21 May 2024 10:30:00 GMT \t", may21},
        {"tue, 21 may 2024 10:30:00 gmt", may21},
        {"Tue, 21 May 2024 10:30:00 UTC", may21},
        {"Tue, 21 May 2024 12:30:00 GMT+02:00", may21},
        {"Thu, 29 Feb 2024 00:00:00 GMT", *Date::fromISO8601("2024-02-29T00:00:00Z")},
        {"Thu, 01 Jan 1970 00:00:00 GMT", Date::fromSeconds1970(0)},
        {"Fri, 31 Dec 9999 23:59:59 GMT", *Date::fromISO8601("9999-12-31T23:59:59Z")},
        {"Tuesday, 21-May-24 10:30:00 GMT", std::nullopt},
        {"Tue May 21 10:30:00 2024", std::nullopt},
        {"Tue, 21 May 2024 10:30:00 GMT\n", std::nullopt},
        {"Tue, 21 May 2024 10:30:00", std::nullopt},
        {"Tue, 21 May 2024 10:30:00 XYZ", std::nullopt},
        {"Tue, 21 Mai 2024 10:30:00 GMT", std::nullopt},
        {"Di, 21 Mai 2024 10:30:00 GMT", std::nullopt},
        {"Tue, 30 Feb 2024 10:30:00 GMT", std::nullopt},
        {"Tue, 21 May 2024 24:00:00 GMT", std::nullopt},
        {"Tue, 21 May 2024 10:30:00 GMT trailing", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
    };
    CommaLocale comma;  // English names whatever the process locale
    ASSERT_TRUE(comma.active);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ForecastSchedule::parseHTTPDate(c.text), c.date);
    }
}

TEST(TemperatureUnit, Resolve) {
    // A recognised setting wins in any letter case. An unknown or empty one falls back to the
    // locale, where the region decides and not the language: es_US gives Fahrenheit just like
    // en_US. Names without a region, and text that is no locale, give Celsius.
    struct Case {
        std::optional<std::string> setting;
        const char* locale;
        TemperatureUnit unit;
    } cases[] = {
        {"Fahrenheit", "de_DE", TemperatureUnit::fahrenheit},
        {"FAHRENHEIT", "en_GB.UTF-8", TemperatureUnit::fahrenheit},
        {"Celsius", "en_US", TemperatureUnit::celsius},
        {"celsius", "en_US.UTF-8", TemperatureUnit::celsius},
        {"kelvin", "en_US.UTF-8", TemperatureUnit::fahrenheit},
        {"kelvin", "en_GB.UTF-8", TemperatureUnit::celsius},
        {std::nullopt, "en_US.UTF-8", TemperatureUnit::fahrenheit},
        {std::nullopt, "es_US", TemperatureUnit::fahrenheit},
        {std::nullopt, "en_LR", TemperatureUnit::fahrenheit},
        {std::nullopt, "de_DE.UTF-8@euro", TemperatureUnit::celsius},
        {std::nullopt, "nb_NO.UTF-8", TemperatureUnit::celsius},
        {std::nullopt, "C", TemperatureUnit::celsius},
        {std::nullopt, "C.UTF-8", TemperatureUnit::celsius},
        {std::nullopt, "POSIX", TemperatureUnit::celsius},
        {std::nullopt, "", TemperatureUnit::celsius},
        {std::nullopt, "../../etc", TemperatureUnit::celsius},
        {"", "en_US", TemperatureUnit::fahrenheit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting.value_or("(none)") << " " << c.locale);
        EXPECT_EQ(TemperatureUnits::resolve(c.setting, c.locale), c.unit);
    }
}

TEST(TemperatureUnit, Text) {
    // Halves round away from zero, so -12.5 becomes -13. The minus sign is dropped when the result
    // is zero: -17.9 °C is -0.22 °F and reads 0. 1.7e308 is finite, but converting it to
    // Fahrenheit overflows, so it gets the same dash as NaN.
    struct Case {
        TemperatureUnit unit;
        double celsius;
        const char* text;
    } cases[] = {
        {TemperatureUnit::celsius, 21.5, "22°"},
        {TemperatureUnit::celsius, -0.4, "0°"},
        {TemperatureUnit::celsius, -0.0, "0°"},
        {TemperatureUnit::celsius, -0.5, "-1°"},
        {TemperatureUnit::celsius, 2.4999, "2°"},
        {TemperatureUnit::celsius, -12.5, "-13°"},
        {TemperatureUnit::fahrenheit, 20, "68°"},
        {TemperatureUnit::fahrenheit, -17.9, "0°"},
        {TemperatureUnit::fahrenheit, -40, "-40°"},
        // Huge values are written in full rather than wrapped through an integer.
        {TemperatureUnit::celsius, 1e20, "100000000000000000000°"},
        {TemperatureUnit::celsius, -3e9, "-3000000000°"},
        {TemperatureUnit::fahrenheit, 1.7e308, "\u2014"},
        {TemperatureUnit::celsius, std::numeric_limits<double>::quiet_NaN(), "\u2014"},
    };
    CommaLocale comma;
    ASSERT_TRUE(comma.active);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.celsius);
        EXPECT_EQ(TemperatureUnits::format(c.unit, c.celsius), c.text);
    }
    EXPECT_EQ(TemperatureUnits::fromRawValue("fahrenheit"), TemperatureUnit::fahrenheit);
    // The raw value must match exactly, whereas resolve() above accepts "Celsius" as a setting.
    EXPECT_EQ(TemperatureUnits::fromRawValue("Celsius"), std::nullopt);
    EXPECT_EQ(TemperatureUnits::rawValue(TemperatureUnit::celsius), "celsius");
}

TEST(Precipitation, Text) {
    CommaLocale comma;
    ASSERT_TRUE(comma.active);
    // One decimal with a point, whatever the locale. 12.25 is an exact tie and goes to the even
    // digit, 12.2, unlike the temperatures, where halves move away from zero. -0.04 rounds to zero
    // and loses its sign.
    struct Case {
        double mm;
        const char* text;
    } cases[] = {{0.4, "0.4 mm"}, {12.25, "12.2 mm"}, {3, "3.0 mm"}, {0.04, "0.0 mm"}, {-0.04, "0.0 mm"}, {1e6, "1000000.0 mm"}};
    for (const auto& c : cases) EXPECT_EQ(precipitationText(c.mm), c.text) << c.mm;
}

}  // namespace forecast_schedule_test
