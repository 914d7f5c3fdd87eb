/*
 * Tests the decoding of a weather service's JSON forecast into points, the stored JSON form of a
 * point, and the choice of a current point with the hours that follow it. Small string builders
 * nest data into steps and steps into a document, so a table row spells out little more than what
 * it varies before the text goes to the decoder. The selection tests skip JSON and build points
 * from times relative to a fixed now, so no result depends on the clock. Recorded documents come
 * from fixture files and check the decoder on longer input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/Weather/Forecast.h"

namespace forecast_test {

using namespace tolvin;
using platform::Date;

namespace {

// A file that can't be opened is not reported here: the result is then an empty string, and the
// failure shows up in the decoder, which has to reject an empty body.
std::string fixture(const char* name) {
    // Binary mode hands the bytes over as stored, with no line-ending translation on platforms
    // that do one.
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/tests/core/Weather/fixtures/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Dereferences the parse result without checking it, so pass only literals that fromISO8601
// accepts.
Date at(const char* iso) { return *Date::fromISO8601(iso); }

// A document of the given steps (each a JSON object text).
std::string document(const std::string& steps, const std::string& meta = R"({"updated_at":"2024-05-21T09:00:00Z"})") {
    // Both arguments are pasted in as raw JSON. That lets a row pass "null" or "{}" as meta, and
    // an empty steps string gives an empty list. The caller puts the commas between several steps.
    return R"({"properties":{"meta":)" + meta + R"(,"timeseries":[)" + steps + "]}}";
}

// The time is put in quotes here, so it can be unreadable text but not a number or absent. Rows
// that need those cases write the step by hand.
std::string step(const char* time, const std::string& data) { return std::string(R"({"time":")") + time + R"(","data":)" + data + "}"; }

// Takes periods as bare object members without outer braces, for example "next_1_hours":{}, and
// places them beside "instant". The temperature is always 12.5, which a double holds exactly, so a
// test can compare it with plain equality.
std::string warm(const std::string& periods = "") {
    // The comma is added only when members follow; a trailing one would make the text invalid JSON
    // and every row built on it would fail for the wrong reason.
    return R"({"instant":{"details":{"air_temperature":12.5}})" + (periods.empty() ? "" : "," + periods) + "}";
}

// Keeps apart a document that can't be read and one that reads well but holds no usable step.
enum class Outcome { ok, readError, noTimeseries };

// Folds success and both kinds of failure into one value, so that they fit a single table column.
// An exception of another type is not caught and fails the test by itself.
Outcome outcome(const std::string& text) {
    try {
        MetNoDecoder::decode(text);
        return Outcome::ok;
    } catch (const MetNoFailure& f) {
        // Each MetNoFailure is returned as noTimeseries, so this check is what stops a different
        // error code from passing for it.
        EXPECT_EQ(f.error, MetNoError::noTimeseries);
        return Outcome::noTimeseries;
    } catch (const WeatherReadError&) {
        return Outcome::readError;
    }
}

// The initialisers are positional: time, temperature, symbol, precipitation, wind speed. The last
// two are both optional doubles, so swapping those fields in the struct would still compile; tests
// that fill them by position would then mix them up.
ForecastPoint point(Date time, double temperature = 10) { return ForecastPoint{time, temperature, std::nullopt, std::nullopt, std::nullopt}; }

}  // namespace

// A list that is present but yields no point is noTimeseries, while a missing, null or mistyped
// list is a readError. Within a step, a missing or null temperature only drops that step, but one
// of the wrong type fails the whole document, even when a good step follows. Types are checked in
// unused periods too: next_12_hours set to 7 is an error although next_1_hours is there.
TEST(MetNoDecoder, DocumentShapes) {
    const std::string t = "2024-05-21T10:00:00Z";
    struct Case {
        // Shown through SCOPED_TRACE when the row fails; without it a failure would give only the
        // two outcomes.
        const char* name;
        std::string text;
        Outcome expected;
    } cases[] = {
        {"empty timeseries", document(""), Outcome::noTimeseries},
        {"no timeseries", R"({"properties":{"meta":{}}})", Outcome::readError},
        {"timeseries null", R"({"properties":{"timeseries":null}})", Outcome::readError},
        {"timeseries an object", R"({"properties":{"timeseries":{}}})", Outcome::readError},
        {"no properties", R"({"type":"Feature"})", Outcome::readError},
        {"top level a list", "[]", Outcome::readError},
        {"not JSON", "<html>502</html>", Outcome::readError},
        {"empty body", "", Outcome::readError},
        {"every step without temperature",
         document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{}}})") + "," +
                  step("2024-05-21T11:00:00Z", R"({"instant":{"details":{"air_temperature":null}}})")),
         Outcome::noTimeseries},
        {"one step", document(step("2024-05-21T10:00:00Z", warm())), Outcome::ok},
        {"no meta", R"({"properties":{"timeseries":[)" + step("2024-05-21T10:00:00Z", warm()) + "]}}", Outcome::ok},
        {"meta without updated_at", document(step("2024-05-21T10:00:00Z", warm()), "{}"), Outcome::ok},
        {"meta null", document(step("2024-05-21T10:00:00Z", warm()), "null"), Outcome::ok},
        {"updated_at in another form", document(step("2024-05-21T10:00:00Z", warm()), R"({"updated_at":"2024-05-21 09:00"})"), Outcome::readError},
        {"updated_at with a fraction", document(step("2024-05-21T10:00:00Z", warm()), R"({"updated_at":"2024-05-21T09:00:00.5Z"})"), Outcome::readError},
        {"updated_at without a zone", document(step("2024-05-21T10:00:00Z", warm()), R"({"updated_at":"2024-05-21T09:00:00"})"), Outcome::readError},
        {"time with an offset", document(step("2024-05-21T12:00:00+02:00", warm())), Outcome::ok},
        {"time unreadable", document(step("21 May 2024", warm())), Outcome::readError},
        {"time a number", document(R"({"time":1716285600,"data":)" + warm() + "}"), Outcome::readError},
        {"time missing", document(R"({"data":)" + warm() + "}"), Outcome::readError},
        {"data missing", document(R"({"time":")" + t + R"("})"), Outcome::readError},
        {"instant missing", document(step("2024-05-21T10:00:00Z", "{}")), Outcome::readError},
        {"details missing", document(step("2024-05-21T10:00:00Z", R"({"instant":{}})")), Outcome::readError},
        {"temperature as text", document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":"12"}}})")), Outcome::readError},
        {"wind as text", document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":1,"wind_speed":"3"}}})")), Outcome::readError},
        {"period a list", document(step("2024-05-21T10:00:00Z", warm(R"("next_1_hours":[])"))), Outcome::readError},
        {"unused period mistyped", document(step("2024-05-21T10:00:00Z", warm(R"("next_1_hours":{},"next_12_hours":7)"))), Outcome::readError},
        {"symbol a number", document(step("2024-05-21T10:00:00Z", warm(R"("next_1_hours":{"summary":{"symbol_code":3}})"))), Outcome::readError},
        {"precipitation as text", document(step("2024-05-21T10:00:00Z", warm(R"("next_6_hours":{"details":{"precipitation_amount":"1"}})"))), Outcome::readError},
        {"mistyped step among skipped ones",
         document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":"x"}}})") + "," +
                  step("2024-05-21T11:00:00Z", warm())),
         Outcome::readError},
        // A number beyond a finite double fails the document rather than reading as infinity.
        {"temperature beyond a double", document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":1e400}}})")), Outcome::readError},
        {"wind beyond a double", document(step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":1,"wind_speed":-1e999}}})")), Outcome::readError},
        {"precipitation beyond a double",
         document(step("2024-05-21T10:00:00Z", warm(R"("next_1_hours":{"details":{"precipitation_amount":)" + std::string(400, '9') + "}}"))),
         Outcome::readError},
        {"time in year 0", document(step("0000-01-01T00:00:00Z", warm())), Outcome::readError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

// The first period that is present and not null supplies both values, even if it lacks one of
// them; gaps are not filled from a longer period. A first hour with only an amount of 0.7 beside
// six hours with "cloudy" therefore gives 0.7 and no symbol. An empty first hour gives neither,
// whereas a null one passes the choice on. Twelve hours supply a symbol only, so the amount of 9
// in that row is dropped.
TEST(MetNoDecoder, PeriodsChosenByPresence) {
    struct Case {
        const char* name;
        std::string periods;
        std::optional<std::string> symbol;
        std::optional<double> precipitation;
    } cases[] = {
        {"first hour wins", R"("next_1_hours":{"summary":{"symbol_code":"rain"},"details":{"precipitation_amount":0.4}},"next_6_hours":{"summary":{"symbol_code":"cloudy"},"details":{"precipitation_amount":3}})", "rain", 0.4},
        {"first hour details only, six hours with a summary", R"("next_1_hours":{"details":{"precipitation_amount":0.7}},"next_6_hours":{"summary":{"symbol_code":"cloudy"}})", std::nullopt, 0.7},
        {"first hour empty", R"("next_1_hours":{},"next_6_hours":{"summary":{"symbol_code":"fog"},"details":{"precipitation_amount":2}})", std::nullopt, std::nullopt},
        {"null first hour falls through", R"("next_1_hours":null,"next_6_hours":{"summary":{"symbol_code":"fog"},"details":{"precipitation_amount":2}})", "fog", 2.0},
        {"six hours", R"("next_6_hours":{"summary":{"symbol_code":"snow"},"details":{"precipitation_amount":1.5}},"next_12_hours":{"summary":{"symbol_code":"sleet"}})", "snow", 1.5},
        {"twelve hours gives no precipitation", R"("next_12_hours":{"summary":{"symbol_code":"fair_day"},"details":{"precipitation_amount":9}})", "fair_day", std::nullopt},
        {"no period", "", std::nullopt, std::nullopt},
        {"null symbol code", R"("next_1_hours":{"summary":{"symbol_code":null}})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MetNoDecoder::decode(document(step("2024-05-21T10:00:00Z", warm(c.periods))));
        // Must be an ASSERT: the lines below index the first point, which would be out of range in
        // an empty list.
        ASSERT_EQ(f.points.size(), 1u);
        EXPECT_EQ(f.points[0].symbol, c.symbol);
        // Compares optionals, so an absent amount is distinct from an amount of 0.
        EXPECT_EQ(f.points[0].precipitation, c.precipitation);
        EXPECT_EQ(f.points[0].temperature, 12.5);
    }
}

// The temperatures serve as labels. The steps arrive as 12:00 (3), 10:00 (1), 11:00 (2), 12:00
// again (4) and 10:30 without a temperature. Sorting gives 1, 2, 3, 4: the two steps at 12:00 are
// the same instant, written with Z and with +00:00, and keep their document order. The 10:30 step
// is dropped, which leaves four points out of five steps.
TEST(MetNoDecoder, SortsStablyAndReadsMeta) {
    auto steps = step("2024-05-21T12:00:00Z", R"({"instant":{"details":{"air_temperature":3}}})") + "," +
                 step("2024-05-21T10:00:00Z", R"({"instant":{"details":{"air_temperature":1}}})") + "," +
                 step("2024-05-21T11:00:00Z", R"({"instant":{"details":{"air_temperature":2,"wind_speed":4.5}}})") + "," +
                 step("2024-05-21T12:00:00+00:00", R"({"instant":{"details":{"air_temperature":4}}})") + "," +
                 step("2024-05-21T10:30:00Z", R"({"instant":{"details":{}}})");
    auto f = MetNoDecoder::decode(document(steps));
    ASSERT_EQ(f.points.size(), 4u);
    std::vector<double> temperatures;
    for (const auto& p : f.points) temperatures.push_back(p.temperature);
    EXPECT_EQ(temperatures, (std::vector<double>{1, 2, 3, 4}));
    // After sorting, index 1 is the 11:00 step, the only one with a wind speed. Its neighbour must
    // stay empty rather than read as 0.
    EXPECT_EQ(f.points[1].windSpeed, 4.5);
    EXPECT_EQ(f.points[0].windSpeed, std::nullopt);
    EXPECT_EQ(f.updatedAt, at("2024-05-21T09:00:00Z"));
    // The same steps with an empty meta still decode; only the update time is missing.
    EXPECT_EQ(MetNoDecoder::decode(document(steps, "{}")).updatedAt, std::nullopt);
}

TEST(MetNoDecoder, RecordedDocuments) {
    // A whole answer as the service sends it: hourly steps, then six-hourly ones, units,
    // geometry and the fields nobody reads.
    auto full = MetNoDecoder::decode(fixture("compact_oslo.json"));
    ASSERT_EQ(full.points.size(), 90u);
    EXPECT_EQ(full.updatedAt, at("2024-05-21T09:41:12Z"));
    EXPECT_EQ(full.points.front().time, at("2024-05-21T10:00:00Z"));
    // Index 59 is 59 hours after the first point: 10:00 on the 21st plus two days and eleven hours
    // is 21:00 on the 23rd. This pins the hourly stretch without checking each step.
    EXPECT_EQ(full.points[59].time, at("2024-05-23T21:00:00Z"));
    EXPECT_EQ(full.points.back().time, at("2024-05-31T04:00:00Z"));
    EXPECT_TRUE(full.points[10].precipitation.has_value());
    // Index 70 lies past the hourly stretch checked above, so its symbol shows that the later,
    // wider steps are read as well.
    EXPECT_TRUE(full.points[70].symbol.has_value());
    // The last step has neither symbol nor amount and still counts as a point, because only the
    // temperature is required.
    EXPECT_FALSE(full.points.back().symbol.has_value());
    EXPECT_FALSE(full.points.back().precipitation.has_value());
    // Strictly less, so this rules out repeated times as well as wrong order.
    for (std::size_t i = 1; i < full.points.size(); ++i) EXPECT_LT(full.points[i - 1].time, full.points[i].time);

    // Steps without a temperature and null periods.
    auto sparse = MetNoDecoder::decode(fixture("sparse_steps.json"));
    EXPECT_EQ(sparse.updatedAt, std::nullopt);
    ASSERT_EQ(sparse.points.size(), 3u);
    // Whole points are compared, so a value that turns up in a field meant to be empty fails too.
    EXPECT_EQ(sparse.points[0], (ForecastPoint{at("2024-05-21T12:00:00Z"), 9.5, std::nullopt, 1.2, std::nullopt}));
    EXPECT_EQ(sparse.points[1], (ForecastPoint{at("2024-05-21T13:00:00Z"), 10.0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(sparse.points[2], (ForecastPoint{at("2024-05-21T14:00:00Z"), 10.5, "partlycloudy_day", std::nullopt, std::nullopt}));
}

// A point must survive being written and read back, with all optionals set and with none.
TEST(ForecastPoint, StoredForm) {
    // The half second and the quarter degree are exact in binary, so equality after the round trip
    // is a fair demand. A form that kept whole seconds would fail here.
    ForecastPoint full{Date::fromReferenceDate(737'978'400.5), -3.25, "lightsnow", 0.3, 7.0};
    ForecastPoint bare = point(Date::fromReferenceDate(0), 0);
    for (const auto& p : {full, bare}) EXPECT_EQ(ForecastPoint::fromJSON(p.json()), p);
    // Absent optionals are left out instead of being written as null. The text comparison also
    // fixes the key order and the number format, 0.0 and not 0.
    EXPECT_EQ(bare.json().dump(), R"({"time":0.0,"temperature":0.0})");
    EXPECT_EQ(full.json()["time"], 737'978'400.5);

    // Covers a missing, null or mistyped required field, an optional of the wrong type, and a list
    // in place of an object. All are valid JSON, so the error has to come from fromJSON and not
    // from the parser.
    const char* bad[] = {R"({"temperature":1})", R"({"time":0})", R"({"time":"0","temperature":1})",
                         R"({"time":0,"temperature":1,"symbol":2})", R"({"time":0,"temperature":1,"precipitation":"a"})",
                         R"({"time":null,"temperature":1})", "[]"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ForecastPoint::fromJSON(nlohmann::ordered_json::parse(text)), WeatherReadError);
    }
    // Reading is more lenient than writing: a null optional counts as absent, though json() leaves
    // such keys out.
    auto nulls = ForecastPoint::fromJSON(nlohmann::ordered_json::parse(R"({"time":5,"temperature":1,"symbol":null,"windSpeed":null})"));
    EXPECT_EQ(nulls, point(Date::fromReferenceDate(5), 1));
}

// The latest point at or before now wins if it is less than two hours old: 7140 s passes, 7200 s
// does not. A stale past point also blocks any future one, so -7200 with 600 picks nothing. Only
// when all points lie ahead is the first one taken, and then only if it is under 60 minutes away:
// 3540 s passes, 3600 s does not. Input order is irrelevant.
TEST(SixHourPick, Current) {
    const Date now = at("2024-05-21T10:00:00Z");
    struct Case {
        const char* name;
        std::vector<double> offsets;  // point times relative to now, seconds
        std::optional<double> current;
    } cases[] = {
        {"a point exactly now", {-3600, 0, 3600}, 0},
        {"latest past point 1 h 59 min old", {-7200 - 60, -7140}, -7140},
        {"latest past point exactly 2 h old is stale", {-7200}, std::nullopt},
        {"stale past beats a near future", {-7200, 600}, std::nullopt},
        {"all ahead, first 59 min away", {3540, 7140}, 3540},
        {"all ahead, first exactly 60 min away", {3600, 7200}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"unsorted input", {7200, -1800, 3600, -5400}, -1800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ForecastPoint> points;
        for (double o : c.offsets) points.push_back(point(now + o));
        auto picked = SixHourPick::pick(points, now, 6);
        // Stops on a mismatch, so that inside the branch below c.current is known to hold a value.
        ASSERT_EQ(picked.has_value(), c.current.has_value());
        if (picked) {
            EXPECT_EQ(picked->current.time, now + *c.current);
        }
    }
}

// With now at 10:20 the current point is the one at 10:00, and the hours run from 11:00 to 16:00.
// The points at 17:00 and 18:00 are left out, as are those before current.
TEST(SixHourPick, FollowingHours) {
    const Date now = at("2024-05-21T10:20:00Z");
    const Date current = at("2024-05-21T10:00:00Z");
    std::vector<ForecastPoint> hourly;
    // Built from latest to earliest, so the ordered result can't come from the input order.
    for (int i = 8; i >= -2; --i) hourly.push_back(point(current + i * 3600.0, i));
    hourly.push_back(point(current, 99));  // a second point at current's own time

    auto six = SixHourPick::pick(hourly, now, 6);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->current.time, current);
    ASSERT_EQ(six->hours.size(), 6u);
    EXPECT_EQ(six->hours.front().time, current + 3600);
    EXPECT_EQ(six->hours.back().time, current + 6 * 3600);
    // The extra point at 10:00 carries 99 as a marker. It must not appear among the hours, which
    // have to be later than current and not merely a different element.
    for (const auto& h : six->hours) EXPECT_NE(h.temperature, 99);

    // A zero or negative count empties the hours but still yields a current point, which is why
    // the result can be dereferenced here.
    EXPECT_TRUE(SixHourPick::pick(hourly, now, 0)->hours.empty());
    EXPECT_TRUE(SixHourPick::pick(hourly, now, -3)->hours.empty());
    EXPECT_EQ(SixHourPick::pick(hourly, now, 2)->hours.size(), 2u);

    // Six-hourly steps: one point at most falls into the window.
    std::vector<ForecastPoint> sparse{point(current), point(current + 6 * 3600.0), point(current + 12 * 3600.0)};
    // The points lie at 10:00, 16:00 and 22:00. The one exactly six hours after current is
    // included, and the list is not padded to six entries.
    auto few = SixHourPick::pick(sparse, now, 6);
    ASSERT_TRUE(few);
    ASSERT_EQ(few->hours.size(), 1u);
    EXPECT_EQ(few->hours[0].time, current + 6 * 3600.0);
}

}  // namespace forecast_test
