/*
 * Reads forecasts from JSON, converts single points to and from JSON, and picks the current
 * weather with the hours after it. An answer goes through decode, which drives a streaming reader:
 * values are placed by the stack of open containers and the last key, collect in the state of the
 * current step, and become a point when that step closes. finish then hands over the points sorted
 * by time. pick sorts for itself, so it takes points in any order, and measures them against the
 * time passed in. JSON of the wrong shape ends in an exception, whereas a step without a
 * temperature is merely left out.
 */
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

// JSON null counts as no member, so callers have one case to test. The pointer leads into object
// and must not outlive it.
const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An optional member: absent or null reads as absent, a present value of another kind fails.
const Json* optional(const Json& object, std::string_view key, Json::value_t kind, std::string_view path) {
    const Json* m = find(object, key);
    if (m && m->type() != kind) failDocument(path, std::string("\"") + std::string(key) + "\" has the wrong type");
    return m;
}

// Numbers cannot go through optional(), which wants one exact type: the library keeps signed,
// unsigned and floating values as separate types, and is_number accepts all three.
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

}  // namespace

// Absent optionals are left out rather than written as null. The time counts from the reference
// date, the base fromJSON expects, so both sides must change together.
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
    // The kind is tested before get, which would otherwise throw the library's own exception
    // instead of a WeatherReadError.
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

namespace {

// Reads the answer as it is parsed, keeping only the keys the forecast uses: building the whole
// document first costs several times more than the forecast itself.
class StreamReader final : public nlohmann::json_sax<Json> {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The order of the checks picks the error: a recorded reason first, then a root that never
    // opened, and only for a well-formed document the separate noTimeseries failure. That last one
    // also covers a list whose steps all lacked a temperature. The points are moved out, so this
    // can be called once per reader.
    MetNoForecast finish() {
        if (!error_.empty()) throw WeatherReadError(error_);
        if (!sawRoot_) throw WeatherReadError("document: not an object");
        if (points_.empty()) throw MetNoFailure(MetNoError::noTimeseries);
        // Stable, so steps with the same time keep their order in the document.
        std::stable_sort(points_.begin(), points_.end(), [](const ForecastPoint& a, const ForecastPoint& b) { return a.time < b.time; });
        return MetNoForecast{updatedAt_, std::move(points_)};
    }

    const std::string& error() const { return error_; }

    bool null() override { return scalar(Kind::null, nullptr, nullptr, nullptr); }
    bool boolean(bool) override { return scalar(Kind::other, nullptr, nullptr, nullptr); }
    bool number_integer(number_integer_t v) override {
        const double d = static_cast<double>(v);
        return scalar(Kind::number, &d, nullptr, nullptr);
    }
    bool number_unsigned(number_unsigned_t v) override {
        const double d = static_cast<double>(v);
        return scalar(Kind::number, &d, nullptr, nullptr);
    }
    bool number_float(number_float_t v, const string_t&) override {
        // Tested before the slot is taken, so such a number fails the document even under a key
        // that would be skipped.
        if (!std::isfinite(v)) return fail("a number is not finite");
        return scalar(Kind::number, &v, nullptr, nullptr);
    }
    bool string(string_t& v) override { return scalar(Kind::string, nullptr, &v, nullptr); }
    bool binary(binary_t&) override { return scalar(Kind::other, nullptr, nullptr, nullptr); }

    bool start_object(std::size_t) override {
        // Objects and arrays share this count, skipped ones included, which bounds levels_: the
        // 513th open container fails.
        if (++depth_ > 512) return fail("nesting too deep");
        const Slot slot = take();
        // A skipped container is pushed all the same, so that its end pops its own level and not
        // that of its parent.
        if (slot == Slot::skip) return push(Level::skip);
        switch (slot) {
        case Slot::root: sawRoot_ = true; return push(Level::root);
        case Slot::properties: sawProperties_ = true; return push(Level::properties);
        case Slot::meta: return push(Level::meta);
        case Slot::step:
            // Starts each step empty; otherwise a step without wind or periods would inherit those
            // of the step before it.
            step_ = StepState{};
            return push(Level::step);
        case Slot::data: step_.sawData = true; return push(Level::data);
        case Slot::instant: step_.sawInstant = true; return push(Level::instant);
        case Slot::details: step_.sawDetails = true; return push(Level::details);
        case Slot::period1: case Slot::period6: case Slot::period12:
            // Turns the slot into an index of step_.period: next_6_hours is period6, one after
            // period1, and gives 1. Later scalars of this period are stored through period_.
            period_ = static_cast<int>(slot) - static_cast<int>(Slot::period1);
            step_.period[period_].present = true;
            return push(Level::period);
        case Slot::summary: return push(Level::summary);
        case Slot::periodDetails: return push(Level::periodDetails);
        default: return fail(expected(slot));
        }
    }
    bool key(string_t& k) override {
        // Cleared first so that an unknown key leaves its value skipped. The open level decides
        // what a name means: "details" holds temperature and wind under instant, but precipitation
        // under a period.
        next_ = Slot::skip;
        switch (levels_.back()) {
        case Level::root: if (k == "properties") next_ = Slot::properties; break;
        case Level::properties:
            if (k == "meta") next_ = Slot::meta;
            else if (k == "timeseries") next_ = Slot::timeseries;
            break;
        case Level::meta: if (k == "updated_at") next_ = Slot::updatedAt; break;
        case Level::step:
            if (k == "time") next_ = Slot::time;
            else if (k == "data") next_ = Slot::data;
            break;
        case Level::data:
            if (k == "instant") next_ = Slot::instant;
            else if (k == "next_1_hours") next_ = Slot::period1;
            else if (k == "next_6_hours") next_ = Slot::period6;
            else if (k == "next_12_hours") next_ = Slot::period12;
            break;
        case Level::instant: if (k == "details") next_ = Slot::details; break;
        case Level::details:
            if (k == "air_temperature") next_ = Slot::temperature;
            else if (k == "wind_speed") next_ = Slot::wind;
            break;
        case Level::period:
            if (k == "summary") next_ = Slot::summary;
            else if (k == "details") next_ = Slot::periodDetails;
            break;
        case Level::summary: if (k == "symbol_code") next_ = Slot::symbol; break;
        case Level::periodDetails: if (k == "precipitation_amount") next_ = Slot::precipitation; break;
        default: break;
        }
        return true;
    }
    bool end_object() override {
        --depth_;
        const Level level = levels_.back();
        levels_.pop_back();
        // Required members are checked at the closing brace because JSON members may come in any
        // order. The sawTimeseries_ and similar flags therefore tell a missing member from one
        // still to come.
        switch (level) {
        case Level::root: if (!sawProperties_) return fail("document: missing \"properties\""); break;
        case Level::properties: if (!sawTimeseries_) return fail("properties: missing \"timeseries\""); break;
        case Level::step: return endStep();
        case Level::data: if (!step_.sawInstant) return fail("step.data: missing \"instant\""); break;
        case Level::instant: if (!step_.sawDetails) return fail("step.data.instant: missing \"details\""); break;
        default: break;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (++depth_ > 512) return fail("nesting too deep");
        const Slot slot = take();
        if (slot == Slot::skip) return push(Level::skip);
        if (slot != Slot::timeseries) return fail(expected(slot));
        sawTimeseries_ = true;
        return push(Level::timeseries);
    }
    bool end_array() override {
        --depth_;
        levels_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // A reason recorded earlier is kept, since it names the cause more closely than the parser
        // can.
        if (error_.empty()) error_ = std::string("not JSON: ") + e.what();
        return false;
    }

private:
    enum class Level { root, properties, meta, timeseries, step, data, instant, details, period, summary, periodDetails, skip };
    // period1, period6 and period12 must stay neighbours in this order, because start_object
    // subtracts period1 to get an array index.
    enum class Slot {
        root, properties, meta, updatedAt, timeseries, step, time, data, instant, details, temperature, wind,
        period1, period6, period12, summary, periodDetails, symbol, precipitation, skip
    };
    enum class Kind { null, number, string, other };

    struct PeriodState {
        // Kept apart from the values because endStep chooses a period by its presence, even when
        // it holds neither symbol nor precipitation.
        bool present = false;
        std::optional<std::string> symbol;
        std::optional<double> precipitation;
    };
    struct StepState {
        std::optional<platform::Date> time;
        bool sawData = false, sawInstant = false, sawDetails = false;
        std::optional<double> temperature, wind;
        PeriodState period[3];
    };

    // What the value about to come is, from its container and key.
    Slot take() {
        // Called exactly once for each value that starts, be it scalar, object or array. The root
        // and the entries of the list have no key, so their slot follows from the container alone.
        if (levels_.empty()) return Slot::root;
        const Level level = levels_.back();
        if (level == Level::skip) return Slot::skip;
        if (level == Level::timeseries) return Slot::step;
        const Slot slot = next_;
        // The slot is used up by its value, so it cannot apply to a second one.
        next_ = Slot::skip;
        return slot;
    }

    bool push(Level level) {
        levels_.push_back(level);
        return true;
    }

    bool fail(std::string why) {
        // Only the first reason is kept. The false that callers pass on makes the parser stop at
        // once.
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    static std::string expected(Slot slot) {
        switch (slot) {
        case Slot::root: return "document: not an object";
        case Slot::timeseries: return "properties: \"timeseries\" is not a list";
        case Slot::time: case Slot::updatedAt: return "a date is not text";
        case Slot::temperature: case Slot::wind: case Slot::precipitation: return "a value is not a number";
        case Slot::symbol: return "\"symbol_code\" is not text";
        case Slot::step: return "timeseries: a step is not an object";
        default: return "a value has the wrong type";
        }
    }

    bool scalar(Kind kind, const double* number, string_t* text, void*) {
        const Slot slot = take();
        // Values under unused keys pass whatever their type, so additions to the answer do not
        // break the reading.
        if (slot == Slot::skip) return true;
        if (kind == Kind::null) {
            switch (slot) {
            // Required values: null is as good as missing.
            case Slot::root: case Slot::properties: case Slot::timeseries: case Slot::step: case Slot::time:
            case Slot::data: case Slot::instant: case Slot::details:
                return fail(expected(slot) + " (null)");
            // Resetting rather than ignoring makes the last value count when a key is repeated: 5
            // followed by null leaves no temperature.
            case Slot::temperature: step_.temperature.reset(); return true;
            case Slot::wind: step_.wind.reset(); return true;
            case Slot::updatedAt: updatedAt_.reset(); return true;
            case Slot::symbol: step_.period[period_].symbol.reset(); return true;
            case Slot::precipitation: step_.period[period_].precipitation.reset(); return true;
            default: return true;  // optional objects read as absent
            }
        }
        switch (slot) {
        case Slot::time:
        case Slot::updatedAt: {
            if (kind != Kind::string) return fail(expected(slot));
            auto date = platform::Date::fromISO8601(*text, false);
            // An unreadable date fails the whole document, even for updated_at, which may
            // otherwise be absent or null.
            if (!date) return fail("unreadable date");
            if (slot == Slot::time) step_.time = date;
            else updatedAt_ = date;
            return true;
        }
        case Slot::temperature: case Slot::wind: case Slot::precipitation:
            if (kind != Kind::number) return fail(expected(slot));
            if (slot == Slot::temperature) step_.temperature = *number;
            else if (slot == Slot::wind) step_.wind = *number;
            else step_.period[period_].precipitation = *number;
            return true;
        case Slot::symbol:
            if (kind != Kind::string) return fail(expected(slot));
            // The parser hands over its string for the handler to take, so moving saves a copy.
            step_.period[period_].symbol = std::move(*text);
            return true;
        default: return fail(expected(slot));
        }
    }

    bool endStep() {
        if (!step_.time) return fail("step: missing \"time\"");
        if (!step_.sawData) return fail("step: missing \"data\"");
        // Drops the step without failing the document, as a point cannot exist without a
        // temperature. The time and data checks come first, so a step lacking those still fails.
        if (!step_.temperature) return true;
        ForecastPoint point;
        point.time = *step_.time;
        point.temperature = *step_.temperature;
        point.windSpeed = step_.wind;
        // The first period present decides, even when it lacks the value.
        const PeriodState* symbolFrom = nullptr;
        // Goes from the shortest period to the longest. With next_1_hours absent and next_6_hours
        // present, the symbol comes from the latter; if that has none, the point has none,
        // although next_12_hours might offer one.
        for (const auto& p : step_.period)
            if (p.present) {
                symbolFrom = &p;
                break;
            }
        if (symbolFrom) point.symbol = symbolFrom->symbol;
        // Precipitation stops at the six-hour period: a step with only next_12_hours gets its
        // symbol but no amount. The amount is taken as it stands, without scaling it to one hour.
        const PeriodState* rainFrom = step_.period[0].present ? &step_.period[0] : step_.period[1].present ? &step_.period[1] : nullptr;
        if (rainFrom) point.precipitation = rainFrom->precipitation;
        points_.push_back(std::move(point));
        return true;
    }

    std::vector<Level> levels_;
    Slot next_ = Slot::skip;
    int depth_ = 0;
    int period_ = 0;
    bool sawRoot_ = false, sawProperties_ = false, sawTimeseries_ = false;
    StepState step_;
    std::optional<platform::Date> updatedAt_;
    std::vector<ForecastPoint> points_;
    std::string error_;
};

}  // namespace

MetNoForecast decode(std::string_view body) {
    StreamReader reader;
    // The final true makes the parser demand the end of the input, so text after the closing brace
    // is an error.
    const bool ok = Json::sax_parse(body.begin(), body.end(), &reader, nlohmann::detail::input_format_t::json, true);
    // The reader's own reason is preferred. finish may only follow a successful parse, since a
    // broken-off one could leave points from the steps already closed.
    if (!ok) throw WeatherReadError(reader.error().empty() ? std::string("not JSON") : reader.error());
    return reader.finish();
}

MetNoForecast decode(const platform::Data& body) {
    // The view borrows the bytes without copying, which is enough because the result owns its
    // strings.
    return decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace MetNoDecoder

namespace SixHourPick {

std::optional<WeatherNow> pick(const std::vector<ForecastPoint>& points, platform::Date now, int count) {
    if (points.empty()) return std::nullopt;
    // Sorting pointers leaves the caller's list untouched and copies no points; only the chosen
    // ones are copied into the result.
    std::vector<const ForecastPoint*> sorted;
    sorted.reserve(points.size());
    for (const auto& p : points) sorted.push_back(&p);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ForecastPoint* a, const ForecastPoint* b) { return a->time < b->time; });

    // Searching from the back finds the latest point at or before now, and of several with that
    // same time the last one in the list.
    auto latestPast = std::find_if(sorted.rbegin(), sorted.rend(), [&](const ForecastPoint* p) { return p->time <= now; });
    const ForecastPoint* current = nullptr;
    if (latestPast != sorted.rend()) {
        // A latest past point that is too old ends in no result, even when future points exist:
        // the branch below is meant only for a list with no past point at all.
        if (now - (*latestPast)->time < staleAfter) current = *latestPast;
    } else if (sorted.front()->time - now < 3600) {
        // With now at 11:30, a first point at 12:00 serves as current, while one at 12:30 does
        // not, being exactly 3600 s away.
        current = sorted.front();
    }
    if (!current) return std::nullopt;

    // A count of 0 or less asks for no hours but still returns the current point. Clamping before
    // the cast keeps a negative count from becoming a huge size.
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    // The window is measured from the current point, not from now. With current at 12:00 and a
    // count of 6 it reaches 18:00 inclusive: hourly points fill it with 13:00 to 18:00, six-hourly
    // ones give 18:00 alone.
    const platform::Date end = current->time + static_cast<double>(wanted) * 3600;
    WeatherNow result{*current, {}};
    for (const ForecastPoint* p : sorted) {
        if (result.hours.size() >= wanted) break;
        // The strict comparison leaves out the current point and others of the same time. The
        // sorted order makes the hours ascend, and the size test above caps them when points lie
        // closer than an hour.
        if (p->time > current->time && p->time <= end) result.hours.push_back(*p);
    }
    return result;
}

}  // namespace SixHourPick

}  // namespace tolvin
