/*
 * Orders dotted version texts by number and keeps the small schedule that says when to check for a
 * release and whether to offer it. Comparison goes through parts, which turns each text into
 * integers, so letters do not order versions. The schedule takes the current time from its caller,
 * and encode and decode carry its fields through JSON text. decode answers a failure with an empty
 * schedule, for which a check is due at once and no release is held back.
 */
#include "core/Update/VersionOrder.h"

#include <cmath>
#include <stdexcept>

#include "core/Update/UpdateManifest.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace VersionOrder {

namespace {

// The leading run of numeric characters; only ASCII digits within 64 bits read as a number.
std::int64_t componentValue(std::string_view component) {
    std::size_t end = 0;
    while (end < component.size()) {
        std::size_t next = end;
        const char32_t c = platform::unicode::decodeUTF8(component, next);
        if (!platform::unicode::isNumeric(c)) break;
        end = next;
    }
    const std::string_view run = component.substr(0, end);
    if (run.empty()) return 0;
    std::int64_t value = 0;
    for (char ch : run) {
        // A numeric character outside ASCII belongs to the run, so it turns the whole component
        // into 0 instead of ending the number before it.
        if (ch < '0' || ch > '9') return 0;
        const int digit = ch - '0';
        // Tested before multiplying, so the signed value cannot overflow: 9223372036854775807
        // still reads, and one more gives 0.
        if (value > (INT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::vector<std::int64_t> parts(std::string_view version) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) dot = version.size();
        // "1..2" gives 1 and 2: the second pass finds its dot at start and adds nothing.
        if (dot > start) out.push_back(componentValue(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

bool isNewer(std::string_view candidate, std::string_view current) {
    const auto a = parts(candidate), b = parts(current);
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // 1.10 is newer than 1.9, since 10 and 9 are compared as numbers.
        const std::int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

}  // namespace VersionOrder

bool UpdateSchedule::checkDue(platform::Date now, double interval) const {
    if (!lastCheck) return true;
    const double elapsed = now - *lastCheck;
    return elapsed >= interval || elapsed < 0;
}

bool UpdateSchedule::shouldOffer(const UpdateRelease& release, platform::Date now) const {
    // The texts are compared exactly, not by version order, so a snooze of 1.2 does not hold back
    // 1.2.0.
    if (!snoozedVersion || *snoozedVersion != release.version || !snoozedUntil) return true;
    return now >= *snoozedUntil;
}

void UpdateSchedule::later(const UpdateRelease& release, platform::Date now, double snooze) {
    snoozedVersion = release.version;
    snoozedUntil = now + snooze;
}

namespace {

std::optional<platform::Date> readDate(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw std::invalid_argument(std::string("not a date: ") + key);
    const double seconds = it->get<double>();
    // A NaN lastCheck would make both tests in checkDue false, and no further check would come
    // due.
    if (!std::isfinite(seconds)) throw std::invalid_argument("date out of range");
    return platform::Date::fromReferenceDate(seconds);
}

}  // namespace

nlohmann::json UpdateSchedule::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    if (lastCheck) json["lastCheck"] = lastCheck->sinceReferenceDate();
    if (lastSuccess) json["lastSuccess"] = lastSuccess->sinceReferenceDate();
    if (snoozedVersion) json["snoozedVersion"] = *snoozedVersion;
    if (snoozedUntil) json["snoozedUntil"] = snoozedUntil->sinceReferenceDate();
    return json;
}

UpdateSchedule UpdateSchedule::fromJSON(const nlohmann::json& json) {
    // find on an array or number just finds nothing, so without this test such a value would read
    // as an empty schedule.
    if (!json.is_object()) throw std::invalid_argument("not an object");
    UpdateSchedule s;
    s.lastCheck = readDate(json, "lastCheck");
    s.lastSuccess = readDate(json, "lastSuccess");
    if (auto it = json.find("snoozedVersion"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw std::invalid_argument("snoozedVersion is not a string");
        s.snoozedVersion = it->get<std::string>();
    }
    s.snoozedUntil = readDate(json, "snoozedUntil");
    return s;
}

UpdateSchedule UpdateSchedule::decode(std::string_view text) {
    try {
        // One unreadable field discards the others too, as fromJSON throws before it returns
        // anything.
        return fromJSON(nlohmann::json::parse(text));
    } catch (const std::exception&) {
        return {};
    }
}

std::string UpdateSchedule::encode() const { return toJSON().dump(); }

}  // namespace tolvin
