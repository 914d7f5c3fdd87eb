/*
 * Builds the forecast request address for a place, plans the next request from the answer's
 * headers, stores and reads the cache, and formats temperatures and precipitation. The header map
 * goes through freshness(), which reads the expiry with parseHTTPDate; the resulting
 * ForecastFreshness then feeds nextFetch() for the time and requestHeaders() for the conditional
 * request. The stored forms are read strictly: the fromJSON functions throw WeatherReadError, and
 * ForecastCache::fromData turns that into an absent cache. The functions keep no state between
 * calls, and the current time is passed in where it is needed.
 */
#include "core/Weather/ForecastSchedule.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/foundation/JSON.h"
#include "platform/text/Measurement.h"

namespace tolvin {

namespace {

using Json = nlohmann::ordered_json;

// Nearest whole number, halves away from zero, kept as a double so no value overflows.
double roundToHundredths(double value) { return std::round(value * 100) / 100; }

// "%.2f" with a point whatever the process locale; zero is written without a sign.
void appendFixed(std::string& out, double value, int decimals) {
    if (value == 0) value = 0;  // -0.0 becomes +0.0
    // The largest finite double has 309 digits before the point, so a sign, the point and the at
    // most two decimals asked for in this file still fit.
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return;
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
    // A value that rounds to zero at this precision ("-0.00") loses its sign too.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
    out.append(text);
}

// A finite value can still overflow when multiplied: 1e307 * 100 is infinity. Coordinates are
// tested this way because roundToHundredths does that multiplication.
bool finiteWhenScaled(double value) { return std::isfinite(value) && std::isfinite(value * 100); }

// Changes ASCII letters only and ignores the process locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// Being noreturn, it lets the readers below dereference an optional straight after the check that
// calls it.
[[noreturn]] void failStored(const std::string& what) { throw WeatherReadError(what); }

// `path` only prefixes the error text, as in: place: "latitude" is missing or not a number.
double requiredNumber(const Json& object, std::string_view key, std::string_view path) {
    auto v = platform::json::number(object, key);
    if (!v) failStored(std::string(path) + ": \"" + std::string(key) + "\" is missing or not a number");
    if (!std::isfinite(*v)) failStored(std::string(path) + ": \"" + std::string(key) + "\" is not finite");
    return *v;
}

// The test is on the sum with the reference offset, which also catches a NaN or infinite input.
// `path` names the field in the error.
platform::Date referenceDate(double seconds, std::string_view path) {
    if (!std::isfinite(seconds + platform::Date::referenceDateOffset)) failStored(std::string(path) + ": not a finite date");
    return platform::Date::fromReferenceDate(seconds);
}

}  // namespace

std::string WeatherPlace::rawValue(Source source) { return source == Source::location ? "location" : "city"; }

// The inverse of rawValue, matched exactly and with regard to case. WeatherPlace::fromJSON treats
// an absent result as a failed read.
std::optional<WeatherPlace::Source> WeatherPlace::sourceFromRawValue(std::string_view raw) {
    if (raw == "location") return Source::location;
    if (raw == "city") return Source::city;
    return std::nullopt;
}

// sameForecast compares these strings, so two places that round to the same hundredths share one
// forecast. Changing the rounding or the format also changes which places count as the same.
std::string WeatherPlace::forecastURL() const {
    double lat = roundToHundredths(latitude);
    // Clamping comes after rounding, so 90.004 becomes 90.00 by rounding and 95 becomes 90 here.
    if (lat <= -90) lat = -90;
    if (lat > 90) lat = 90;
    double lon = roundToHundredths(longitude);
    // Brings a longitude past the date line back to the other side: 190 + 540 = 730, the remainder
    // by 360 is 10, and minus 180 gives -170. Exactly 180 and -180 stay as they are. The second
    // rounding removes the small error the arithmetic may leave.
    if (std::fabs(lon) > 180) lon = roundToHundredths(std::fmod(lon + 540, 360) - 180);
    std::string url(ForecastSchedule::serviceBase);
    url += "/weatherapi/locationforecast/2.0/compact?lat=";
    appendFixed(url, lat, 2);
    url += "&lon=";
    appendFixed(url, lon, 2);
    return url;
}

// Coordinates are stored unrounded; rounding happens only when the address is built. The keys must
// match those fromJSON reads.
nlohmann::ordered_json WeatherPlace::json() const {
    Json j = Json::object();
    j["name"] = name;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["source"] = rawValue(source);
    return j;
}

WeatherPlace WeatherPlace::fromJSON(const nlohmann::ordered_json& value) {
    if (!value.is_object()) failStored("place: not an object");
    WeatherPlace place;
    auto name = platform::json::string(value, "name");
    if (!name) failStored("place: \"name\" is missing or not text");
    place.name = *name;
    place.latitude = requiredNumber(value, "latitude", "place");
    place.longitude = requiredNumber(value, "longitude", "place");
    if (!finiteWhenScaled(place.latitude) || !finiteWhenScaled(place.longitude)) failStored("place: coordinates out of range");
    auto source = platform::json::string(value, "source");
    if (!source) failStored("place: \"source\" is missing or not text");
    auto kind = sourceFromRawValue(*source);
    if (!kind) failStored("place: unknown source");
    place.source = *kind;
    return place;
}

// Absent optional values get no key at all, and fromJSON reads a missing key back as absent.
nlohmann::ordered_json ForecastFreshness::json() const {
    Json j = Json::object();
    j["fetchedAt"] = fetchedAt.sinceReferenceDate();
    if (expires) j["expires"] = expires->sinceReferenceDate();
    if (lastModified) j["lastModified"] = *lastModified;
    return j;
}

ForecastFreshness ForecastFreshness::fromJSON(const nlohmann::ordered_json& value) {
    if (!value.is_object()) failStored("freshness: not an object");
    ForecastFreshness f;
    f.fetchedAt = referenceDate(requiredNumber(value, "fetchedAt", "freshness"), "freshness.fetchedAt");
    // Missing and null both mean that no expiry is known. A value of another kind fails the whole
    // read rather than being ignored.
    if (const auto* m = platform::json::member(value, "expires"); m && !m->is_null()) {
        if (!m->is_number()) failStored("freshness: \"expires\" is not a number");
        f.expires = referenceDate(m->get<double>(), "freshness.expires");
    }
    if (const auto* m = platform::json::member(value, "lastModified"); m && !m->is_null()) {
        if (!m->is_string()) failStored("freshness: \"lastModified\" is not text");
        f.lastModified = m->get<std::string>();
    }
    return f;
}

std::string ForecastCache::data() const {
    Json j = Json::object();
    j["place"] = place.json();
    Json list = Json::array();
    for (const auto& p : points) list.push_back(p.json());
    j["points"] = std::move(list);
    j["freshness"] = freshness.json();
    platform::json::WriteOptions options;
    options.escapeSlashes = false;
    return platform::json::write(j, options);
}

// Reads all or nothing: text that is not a JSON object, a missing member or a single unreadable
// point gives no cache at all, so a caller does not receive a partly filled one.
std::optional<ForecastCache> ForecastCache::fromData(std::string_view text) {
    auto document = platform::json::parse(text);
    if (!document || !document->is_object()) return std::nullopt;
    // Only WeatherReadError is turned into an absent result; an exception of another type still
    // reaches the caller.
    try {
        const auto* place = platform::json::member(*document, "place");
        const auto* points = platform::json::member(*document, "points");
        const auto* freshness = platform::json::member(*document, "freshness");
        if (!place || !points || !points->is_array() || !freshness) return std::nullopt;
        ForecastCache cache;
        cache.place = WeatherPlace::fromJSON(*place);
        cache.points.reserve(points->size());
        for (const auto& p : *points) cache.points.push_back(ForecastPoint::fromJSON(p));
        cache.freshness = ForecastFreshness::fromJSON(*freshness);
        return cache;
    } catch (const WeatherReadError&) {
        return std::nullopt;
    }
}

namespace ForecastSchedule {

// The later of two times, so an expiry that is past or very near cannot cause rapid requests.
// Fetched at second 1000: an expiry at 1010 gives 1060, one at 5000 gives 5000, and none gives
// 1000 + 1800 = 2800.
platform::Date nextFetch(const ForecastFreshness& freshness) {
    const platform::Date earliest = freshness.fetchedAt + minimumInterval;
    const platform::Date planned = freshness.expires.value_or(freshness.fetchedAt + fallbackInterval);
    return std::max(earliest, planned);
}

platform::Date retry(int failures, std::optional<int> status, platform::Date now) {
    // These two statuses take the long delay whatever the failure count, so the check comes before
    // the table is used.
    if (status && (*status == 403 || *status == 429)) return now + throttledDelay;
    // Keeps the index inside the four delays: 1 failure waits 120 seconds, 3 wait 600, and 4 or
    // more wait 1800. A count of 0 or less is treated as 1.
    const int index = std::clamp(failures, 1, 4);
    return now + retryDelays[index - 1];
}

// Sends the stored Last-Modified text back exactly as it was received. Without one, or with an
// empty one, the map is empty and the request is unconditional.
Headers requestHeaders(const std::optional<ForecastFreshness>& freshness) {
    if (!freshness || !freshness->lastModified || freshness->lastModified->empty()) return {};
    return {{"If-Modified-Since", *freshness->lastModified}};
}

ForecastFreshness freshness(const Headers& headers, platform::Date now) {
    ForecastFreshness result{now, std::nullopt, std::nullopt};
    // The map's keys are case-sensitive, so "Expires" and "expires" can both be present. The flags
    // make the first in map order win, even when its date did not parse.
    bool sawExpires = false, sawLastModified = false;
    for (const auto& [name, value] : headers) {
        if (!sawExpires && equalsIgnoringCase(name, "Expires")) {
            sawExpires = true;
            // An unreadable date leaves the expiry absent, and nextFetch then uses its fallback
            // interval.
            result.expires = parseHTTPDate(value);
        } else if (!sawLastModified && equalsIgnoringCase(name, "Last-Modified")) {
            sawLastModified = true;
            result.lastModified = value;
        }
    }
    return result;
}

namespace {

constexpr std::array<std::string_view, 7> dayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, which puts the leap day
    // at the end of the counted year.
    y -= m <= 2;
    // Rounds down for negative years too, where plain integer division would round towards zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. For 21 May the month index is 2, (153 * 2 + 2) / 5 =
    // 61 days for March and April, and 61 + 21 - 1 = 81.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. The constant shifts the origin from 1 March of year 0 to
    // 1970-01-01, which itself gives 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads a text from the front. A successful match consumes its characters, while a failed one
// leaves the position unchanged. It holds only a view, so the text must outlive the cursor.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool literal(std::string_view s) {
        if (text_.substr(0, s.size()) != s) return false;
        text_.remove_prefix(s.size());
        return true;
    }
    // One of `names`, any letter case; its index.
    template <std::size_t N>
    std::optional<int> name(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i)
            if (text_.size() >= names[i].size() && equalsIgnoringCase(text_.substr(0, names[i].size()), names[i])) {
                text_.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        return std::nullopt;
    }
    // Exactly `digits` decimal digits.
    std::optional<int> number(std::size_t digits) {
        // Signs and spaces are refused. The callers ask for two or four digits, which cannot
        // overflow an int.
        if (text_.size() < digits) return std::nullopt;
        int v = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            if (text_[i] < '0' || text_[i] > '9') return std::nullopt;
            v = v * 10 + (text_[i] - '0');
        }
        text_.remove_prefix(digits);
        return v;
    }
    std::string_view rest() const { return text_; }

private:
    std::string_view text_;
};

// The zone of an HTTP date: GMT, UTC or UT, optionally with a "+hh:mm" offset; offset seconds.
std::optional<int> zoneOffset(std::string_view zone) {
    // "UTC" must be tried before "UT": the shorter name would also match it and leave a "C" that
    // the offset check refuses.
    for (std::string_view base : {std::string_view("GMT"), std::string_view("UTC"), std::string_view("UT")}) {
        if (!equalsIgnoringCase(zone.substr(0, base.size()), base)) continue;
        std::string_view rest = zone.substr(base.size());
        if (rest.empty()) return 0;
        // The offset has exactly six characters, so for "GMT+02:00" the rest is "+02:00" and the
        // result is 7200.
        if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return std::nullopt;
        Cursor c(rest.substr(1));
        auto h = c.number(2);
        if (!h || !c.literal(":")) return std::nullopt;
        auto m = c.number(2);
        if (!m || *h > 23 || *m > 59) return std::nullopt;
        const int offset = *h * 3600 + *m * 60;
        return rest[0] == '-' ? -offset : offset;
    }
    return std::nullopt;
}

}  // namespace

// Accepts one fixed layout, and the first part that does not match ends the read with no date.
// Spaces and tabs around the text are tolerated; inside it, the separators must match exactly.
std::optional<platform::Date> parseHTTPDate(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    Cursor c(text);
    if (!c.name(dayNames) || !c.literal(", ")) return std::nullopt;
    auto day = c.number(2);
    if (!day || !c.literal(" ")) return std::nullopt;
    auto month = c.name(monthNames);
    if (!month || !c.literal(" ")) return std::nullopt;
    auto year = c.number(4);
    if (!year || !c.literal(" ")) return std::nullopt;
    auto hour = c.number(2);
    if (!hour || !c.literal(":")) return std::nullopt;
    auto minute = c.number(2);
    if (!minute || !c.literal(":")) return std::nullopt;
    auto second = c.number(2);
    if (!second || !c.literal(" ")) return std::nullopt;
    auto offset = zoneOffset(c.rest());
    if (!offset) return std::nullopt;

    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int daysInMonth = monthDays[*month] + (*month == 1 && leap(*year) ? 1 : 0);
    // Must run before daysFromCivil, which would turn 31 February into a day in March without
    // complaint. 29 February passes for 2024 but not for 2023, and a second of 60 is refused.
    if (*day < 1 || *day > daysInMonth || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const long long days = daysFromCivil(*year, static_cast<unsigned>(*month + 1), static_cast<unsigned>(*day));
    // The offset is subtracted because a zone ahead of GMT reaches the same clock time earlier. 21
    // May 2024 10:30:00 GMT is day 19864, so 19864 * 86400 + 37800 = 1716287400; with "+02:00" it
    // is 7200 less.
    const double seconds = static_cast<double>(days) * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
    return platform::Date::fromSeconds1970(seconds);
}

}  // namespace ForecastSchedule

namespace TemperatureUnits {

std::string rawValue(TemperatureUnit unit) { return unit == TemperatureUnit::fahrenheit ? "fahrenheit" : "celsius"; }

std::optional<TemperatureUnit> fromRawValue(std::string_view raw) {
    if (raw == "celsius") return TemperatureUnit::celsius;
    if (raw == "fahrenheit") return TemperatureUnit::fahrenheit;
    return std::nullopt;
}

// A setting that names neither unit is ignored, and the locale decides as if there were no
// setting. Letter case in the setting does not matter.
TemperatureUnit resolve(const std::optional<std::string>& systemSetting, std::string_view localeID) {
    if (systemSetting) {
        const std::string setting = lowercased(*systemSetting);
        if (setting == "fahrenheit") return TemperatureUnit::fahrenheit;
        if (setting == "celsius") return TemperatureUnit::celsius;
    }
    return platform::unicode::usesUSMeasurement(localeID) ? TemperatureUnit::fahrenheit : TemperatureUnit::celsius;
}

std::string format(TemperatureUnit unit, double celsius) {
    const double value = unit == TemperatureUnit::fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    // Tested after the conversion, so a finite input that overflows on the way to Fahrenheit also
    // shows the dash.
    if (!std::isfinite(value)) return "\u2014";
    std::string out;
    // std::round keeps the value a double: no fixed-width integer to overflow.
    appendFixed(out, std::round(value), 0);
    out += "\u00B0";
    return out;
}

}  // namespace TemperatureUnits

// The value is rounded to one decimal, so 0.44 gives "0.4 mm". A value that is not finite gives a
// dash with the unit.
std::string precipitationText(double millimetres) {
    std::string out;
    if (!std::isfinite(millimetres)) return "\u2014 mm";
    appendFixed(out, millimetres, 1);
    out += " mm";
    return out;
}

}  // namespace tolvin
