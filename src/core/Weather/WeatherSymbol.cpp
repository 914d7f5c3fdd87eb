/*
 * Maps forecast symbol codes to an image name, a title and a night flag, and reads demo weather
 * documents into forecast points. A code is lowercased and split into base and variant; the
 * variant decides day or night, and an ordered chain of tests on the base picks image and title.
 * The demo reader hands full forecast documents to MetNoDecoder and builds the points itself only
 * for the short form, with times counted from the `now` it is given.
 */
#include "core/Weather/WeatherSymbol.h"

#include <cmath>

#include "platform/foundation/JSON.h"

namespace tolvin {

namespace {

using Json = nlohmann::ordered_json;

std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Needed for titles without an intensity word: "sleet" becomes "Sleet", while "Heavy sleet"
// already starts with a capital and stays.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// `symbol` is a bare pointer, so it must point at a string literal, as the ones in lookup do.
struct Looked {
    const char* symbol;
    std::string title;
};

// The order of the tests decides, since a base can contain several of the words:
// "heavyrainandthunder" contains "rain" too but gives "Thunder". `night` changes only the image,
// and only for rain showers, clear, fair and partly cloudy.
Looked lookup(std::string_view base, bool night) {
    const bool thunder = has(base, "thunder"), showers = has(base, "showers");
    const bool heavy = startsWith(base, "heavy"), light = startsWith(base, "light");
    const std::string intensity = heavy ? "Heavy " : light ? "Light " : "";
    const std::string withShowers = showers ? " showers" : "";
    if (thunder) return {"cloud.bolt.rain.fill", "Thunder"};
    if (has(base, "sleet")) return {"cloud.sleet.fill", capitalised(intensity + "sleet" + withShowers)};
    if (has(base, "snow")) return {"cloud.snow.fill", capitalised(intensity + "snow" + withShowers)};
    if (has(base, "rain")) {
        // Showers are tested before the intensity, so the intensity appears only in the title:
        // "lightrainshowers" by day gives "cloud.sun.rain.fill" and "Light rain showers".
        if (showers) return {night ? "cloud.moon.rain.fill" : "cloud.sun.rain.fill", capitalised(intensity + "rain showers")};
        if (heavy) return {"cloud.heavyrain.fill", intensity + "rain"};
        if (light) return {"cloud.drizzle.fill", intensity + "rain"};
        return {"cloud.rain.fill", "Rain"};
    }
    if (base == "clearsky") return {night ? "moon.stars.fill" : "sun.max.fill", "Clear"};
    if (base == "fair") return {night ? "moon.fill" : "sun.max.fill", "Fair"};
    if (base == "partlycloudy") return {night ? "cloud.moon.fill" : "cloud.sun.fill", "Partly cloudy"};
    if (base == "cloudy") return {"cloud.fill", "Cloudy"};
    if (base == "fog") return {"cloud.fog.fill", "Fog"};
    return {"cloud.fill", "\u2014"};
}

[[noreturn]] void failDemo(const std::string& what) { throw WeatherReadError("demo weather: " + what); }

// Optional members of the short form: absent or null is absent, another kind fails.
const Json* optionalMember(const Json& object, std::string_view key, bool (Json::*is)() const noexcept) {
    // The returned pointer refers into `object`, which must stay alive while the pointer is used.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (!((*it).*is)()) failDemo("\"" + std::string(key) + "\" has the wrong type");
    return &*it;
}

// Accepts whole numbers as well as fractions and returns them as a double.
std::optional<double> demoNumber(const Json& object, std::string_view key) {
    const Json* m = optionalMember(object, key, &Json::is_number);
    if (!m) return std::nullopt;
    return m->get<double>();
}

}  // namespace

WeatherSymbol::WeatherSymbol(const std::optional<std::string>& code) {
    const std::string lowered = lowercasedASCII(code.value_or(""));
    // Split at the first "_" only; empty parts are dropped (leading underscores split nothing).
    std::string_view rest(lowered);
    while (!rest.empty() && rest.front() == '_') rest.remove_prefix(1);
    const auto cut = rest.find('_');
    // With no underscore left, `cut` is npos and substr takes the whole text. "partlycloudy_night"
    // gives the base "partlycloudy" and the variant "night".
    const std::string base(rest.substr(0, cut));
    const std::string variant(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));
    // Polar twilight uses the night images. Other variants, and none at all, count as day.
    isNight = variant == "night" || variant == "polartwilight";
    auto looked = lookup(base, isNight);
    sfSymbol = looked.symbol;
    title = std::move(looked.title);
}

namespace FakeWeather {

// Tries the forms in a fixed order: "properties" marks a full forecast, then "forecast" a wrapped
// one, and what remains is read as the short form. In the first two, `failing` stays false and
// decoder errors pass to the caller.
Result parse(std::string_view text, platform::Date now) {
    std::string error;
    auto document = platform::json::parse(text, &error);
    if (!document) throw WeatherReadError("demo weather: not JSON: " + error);
    // Stands in for a top level that is not an object, so the key lookups below find nothing and
    // the short form's own check reports the error.
    static const Json emptyObject = Json::object();
    const Json& top = document->is_object() ? *document : emptyObject;

    Result result;
    result.place = platform::json::string(top, "place").value_or("Oslo");
    if (top.contains("properties")) {
        result.points = MetNoDecoder::decode(text).points;
        return result;
    }
    if (auto it = top.find("forecast"); it != top.end()) {
        // Written out again and read like any answer.
        result.points = MetNoDecoder::decode(it->dump()).points;
        return result;
    }

    // The short form, read from the document itself (a top level of another kind fails here).
    if (!document->is_object()) failDemo("the short form is not an object");
    // Called only for its check: a "place" of the wrong kind fails here instead of quietly leaving
    // the default name.
    optionalMember(top, "place", &Json::is_string);
    const Json* errorFlag = optionalMember(top, "error", &Json::is_boolean);
    const Json* staleFlag = optionalMember(top, "stale", &Json::is_boolean);
    const Json* hours = optionalMember(top, "hours", &Json::is_array);
    // Rounds down to the whole UTC hour. At 10:42 the first entry stands for 10:00 and the third
    // for 12:00.
    const double start = std::floor(now.secondsSince1970 / 3600) * 3600;
    if (hours) {
        double i = 0;
        for (const Json& hour : *hours) {
            if (!hour.is_object()) failDemo("an hour is not an object");
            auto temp = demoNumber(hour, "temp");
            // The temperature is the only value an hour must have. One hour without it fails the
            // whole document.
            if (!temp) failDemo("an hour has no \"temp\"");
            ForecastPoint p;
            p.time = platform::Date::fromSeconds1970(start + i * 3600);
            p.temperature = *temp;
            if (const Json* symbol = optionalMember(hour, "symbol", &Json::is_string)) p.symbol = symbol->get<std::string>();
            p.precipitation = demoNumber(hour, "rain");
            p.windSpeed = demoNumber(hour, "wind");
            result.points.push_back(std::move(p));
            i += 1;
        }
    }
    // Either flag is enough, and a missing one counts as false. The points read above are returned
    // even when this is true.
    result.failing = (errorFlag && errorFlag->get<bool>()) || (staleFlag && staleFlag->get<bool>());
    return result;
}

}  // namespace FakeWeather

}  // namespace tolvin
