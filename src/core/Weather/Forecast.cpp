#include "core/Weather/Forecast.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/JSON.h"

namespace tolvin {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void failDocument(std::string_view path, std::string_view what) {
    throw WeatherReadError(std::string(path) + ": " + std::string(what));
}

const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A required member of `kind`; missing, null or another kind fails the document.
const Json& required(const Json& object, std::string_view key, Json::value_t kind, std::string_view path) {
    const Json* m = find(object, key);
    if (!m) failDocument(path, std::string("missing \"") + std::string(key) + "\"");
    if (m->type() != kind) failDocument(path, std::string("\"") + std::string(key) + "\" has the wrong type");
    return *m;
}

// An optional member: absent or null reads as absent, a present value of another kind fails.
const Json* optional(const Json& object, std::string_view key, Json::value_t kind, std::string_view path) {
    const Json* m = find(object, key);
    if (m && m->type() != kind) failDocument(path, std::string("\"") + std::string(key) + "\" has the wrong type");
    return m;
}

std::optional<double> optionalNumber(const Json& object, std::string_view key, std::string_view path) {
    const Json* m = find(object, key);
    if (!m) return std::nullopt;
    if (!m->is_number()) failDocument(path, std::string("\"") + std::string(key) + "\" is not a number");
    double v = m->get<double>();
    if (!std::isfinite(v)) failDocument(path, std::string("\"") + std::string(key) + "\" is not a finite number");
    return v;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key, std::string_view path) {
    const Json* m = optional(object, key, Json::value_t::string, path);
    if (!m) return std::nullopt;
    return m->get<std::string>();
}

platform::Date dateText(const Json& value, std::string_view path) {
    if (!value.is_string()) failDocument(path, "a date is not text");
    auto date = platform::Date::fromISO8601(value.get_ref<const std::string&>(), false);
    if (!date) failDocument(path, "unreadable date");
    return *date;
}

const Json* period(const Json& data, std::string_view key) {
    return optional(data, key, Json::value_t::object, "step.data");
}

}  // namespace

nlohmann::ordered_json ForecastPoint::json() const {
    Json j = Json::object();
    j["time"] = time.sinceReferenceDate();
    j["temperature"] = temperature;
    if (symbol) j["symbol"] = *symbol;
    if (precipitation) j["precipitation"] = *precipitation;
    if (windSpeed) j["windSpeed"] = *windSpeed;
    return j;
}

ForecastPoint ForecastPoint::fromJSON(const nlohmann::ordered_json& value) {
    if (!value.is_object()) failDocument("point", "not an object");
    const Json* time = find(value, "time");
    if (!time || !time->is_number()) failDocument("point", "\"time\" is missing or not a number");
    const Json* temperature = find(value, "temperature");
    if (!temperature || !temperature->is_number()) failDocument("point", "\"temperature\" is missing or not a number");
    ForecastPoint p;
    const double seconds = time->get<double>();
    // Finite seconds since 2001 that stay finite when moved to 1970.
    if (!std::isfinite(seconds) || !std::isfinite(seconds + platform::Date::referenceDateOffset))
        failDocument("point", "\"time\" is not a finite date");
    p.time = platform::Date::fromReferenceDate(seconds);
    p.temperature = temperature->get<double>();
    if (!std::isfinite(p.temperature)) failDocument("point", "\"temperature\" is not finite");
    p.symbol = optionalString(value, "symbol", "point");
    p.precipitation = optionalNumber(value, "precipitation", "point");
    p.windSpeed = optionalNumber(value, "windSpeed", "point");
    return p;
}

namespace MetNoDecoder {

MetNoForecast decode(const nlohmann::ordered_json& document) {
    if (!document.is_object()) failDocument("document", "not an object");
    const Json& properties = required(document, "properties", Json::value_t::object, "document");
    std::optional<platform::Date> updatedAt;
    if (const Json* meta = optional(properties, "meta", Json::value_t::object, "properties")) {
        if (const Json* updated = find(*meta, "updated_at")) updatedAt = dateText(*updated, "properties.meta.updated_at");
    }
    const Json& timeseries = required(properties, "timeseries", Json::value_t::array, "properties");

    std::vector<ForecastPoint> points;
    points.reserve(timeseries.size());
    for (const Json& step : timeseries) {
        if (!step.is_object()) failDocument("timeseries", "a step is not an object");
        const Json* timeValue = find(step, "time");
        if (!timeValue) failDocument("step", "missing \"time\"");
        const platform::Date time = dateText(*timeValue, "step.time");
        const Json& data = required(step, "data", Json::value_t::object, "step");
        const Json& instant = required(data, "instant", Json::value_t::object, "step.data");
        const Json& details = required(instant, "details", Json::value_t::object, "step.data.instant");
        const auto temperature = optionalNumber(details, "air_temperature", "instant.details");
        const auto wind = optionalNumber(details, "wind_speed", "instant.details");
        const Json* next1 = period(data, "next_1_hours");
        const Json* next6 = period(data, "next_6_hours");
        const Json* next12 = period(data, "next_12_hours");

        // Every period present is read, so a wrongly typed one fails the document even when an
        // earlier period supplies the point's values.
        struct Read {
            std::optional<std::string> symbol;
            std::optional<double> precipitation;
        };
        auto readPeriod = [](const Json* p) {
            Read r;
            if (!p) return r;
            if (const Json* summary = optional(*p, "summary", Json::value_t::object, "period"))
                r.symbol = optionalString(*summary, "symbol_code", "period.summary");
            if (const Json* d = optional(*p, "details", Json::value_t::object, "period"))
                r.precipitation = optionalNumber(*d, "precipitation_amount", "period.details");
            return r;
        };
        const Read r1 = readPeriod(next1), r6 = readPeriod(next6), r12 = readPeriod(next12);
        if (!temperature) continue;

        ForecastPoint point;
        point.time = time;
        point.temperature = *temperature;
        point.windSpeed = wind;
        // The first period present decides, even when it lacks the value.
        point.symbol = next1 ? r1.symbol : next6 ? r6.symbol : next12 ? r12.symbol : std::nullopt;
        point.precipitation = next1 ? r1.precipitation : next6 ? r6.precipitation : std::nullopt;
        points.push_back(std::move(point));
    }
    if (points.empty()) throw MetNoFailure(MetNoError::noTimeseries);
    std::stable_sort(points.begin(), points.end(), [](const ForecastPoint& a, const ForecastPoint& b) { return a.time < b.time; });
    return MetNoForecast{updatedAt, std::move(points)};
}

MetNoForecast decode(std::string_view body) {
    std::string error;
    auto document = platform::json::parse(body, &error);
    if (!document) throw WeatherReadError("not JSON: " + error);
    return decode(*document);
}

MetNoForecast decode(const platform::Data& body) {
    std::string error;
    auto document = platform::json::parse(body, &error);
    if (!document) throw WeatherReadError("not JSON: " + error);
    return decode(*document);
}

}  // namespace MetNoDecoder

namespace SixHourPick {

std::optional<WeatherNow> pick(const std::vector<ForecastPoint>& points, platform::Date now, int count) {
    if (points.empty()) return std::nullopt;
    std::vector<const ForecastPoint*> sorted;
    sorted.reserve(points.size());
    for (const auto& p : points) sorted.push_back(&p);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ForecastPoint* a, const ForecastPoint* b) { return a->time < b->time; });

    auto latestPast = std::find_if(sorted.rbegin(), sorted.rend(), [&](const ForecastPoint* p) { return p->time <= now; });
    const ForecastPoint* current = nullptr;
    if (latestPast != sorted.rend()) {
        if (now - (*latestPast)->time < staleAfter) current = *latestPast;
    } else if (sorted.front()->time - now < 3600) {
        current = sorted.front();
    }
    if (!current) return std::nullopt;

    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    const platform::Date end = current->time + static_cast<double>(wanted) * 3600;
    WeatherNow result{*current, {}};
    for (const ForecastPoint* p : sorted) {
        if (result.hours.size() >= wanted) break;
        if (p->time > current->time && p->time <= end) result.hours.push_back(*p);
    }
    return result;
}

}  // namespace SixHourPick

}  // namespace tolvin
