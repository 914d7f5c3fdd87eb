/*
 * Does the arithmetic of the wheels and turns the timer's state into a JSON record and back. The
 * public constructors normalise what they are given, while decoding goes through the stored form,
 * which keeps the wheels untouched. Both directions refuse rather than repair: encoding gives
 * nothing for a number that is not finite, and decoding gives nothing as soon as one part fails
 * its check. The small readers at the top supply those checks, and the overflow-checked sum is
 * shared by the constructor, the totals and the decoder.
 */
#include "core/Tools/TimerState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tolvin {

namespace {

using Json = nlohmann::json;

// The builtins return true on overflow. An overflow at an intermediate step counts as well, even
// if a later negative term would bring the sum back into range.
std::optional<std::int64_t> checkedTotal(std::int64_t h, std::int64_t m, std::int64_t s) {
    std::int64_t a = 0, b = 0, sum = 0;
    if (__builtin_mul_overflow(h, std::int64_t{3600}, &a)) return std::nullopt;
    if (__builtin_mul_overflow(m, std::int64_t{60}, &b)) return std::nullopt;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    if (__builtin_add_overflow(sum, s, &sum)) return std::nullopt;
    return sum;
}

// Expects a total that is not negative, since the remainder of a negative number is negative; both
// constructors see to that. 5400 splits into 1, 30 and 0.
TimerDuration split(std::int64_t s) {
    return TimerDuration::stored(s / 3600, (s % 3600) / 60, s % 60);
}

// Integers of the record: a JSON integer, or a number with no fraction that fits 64 bits.
std::optional<std::int64_t> integer(const Json& j) {
    if (j.is_number_integer()) {
        // The library keeps large positive integers as unsigned; above the signed maximum they
        // have no counterpart here.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return j.get<std::int64_t>();
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // The bounds lie just inside the 64-bit range of about 9.22e18, so the cast below is
        // defined. 5.0 is read as 5, while 5.5 is refused.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> number(const Json& j) {
    // Integers pass here too, so a total written as 300 or as 300.0 reads the same.
    if (!j.is_number()) return std::nullopt;
    const double d = j.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<double> member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return number(*it);
}

// Exactly one of the four known keys must be present, and its value must be an object, even the
// empty one of idle.
std::optional<TimerPhase> decodePhase(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    static constexpr const char* keys[] = {"idle", "running", "paused", "ringing"};
    const char* found = nullptr;
    for (const char* key : keys) {
        if (!j.contains(key)) continue;
        if (found) return std::nullopt;  // more than one case
        found = key;
    }
    if (!found) return std::nullopt;
    const Json& body = j.at(found);
    if (!body.is_object()) return std::nullopt;
    const std::string_view name = found;
    if (name == "idle") return TimerPhase::idle();
    if (name == "running") {
        auto endsAt = member(body, "endsAt");
        auto total = member(body, "total");
        if (!endsAt || !total) return std::nullopt;
        return TimerPhase::running(platform::Date::fromReferenceDate(*endsAt), *total);
    }
    if (name == "paused") {
        auto remaining = member(body, "remaining");
        auto total = member(body, "total");
        if (!remaining || !total) return std::nullopt;
        return TimerPhase::paused(*remaining, *total);
    }
    // Ringing is the one key left at this point.
    auto since = member(body, "since");
    if (!since) return std::nullopt;
    return TimerPhase::ringing(platform::Date::fromReferenceDate(*since));
}

}  // namespace

TimerDuration::TimerDuration(std::int64_t h, std::int64_t m, std::int64_t s) {
    // Sums beyond 64 bits are clamped by the sign of what overflowed, like any other total.
    auto total = checkedTotal(h, m, s);
    if (!total) {
        // Floating point has room for the sum that overflowed, and only its sign matters: the
        // largest possible hours give 23:59:59, the most negative ones 0:00:00.
        const long double wide = static_cast<long double>(h) * 3600 + static_cast<long double>(m) * 60 + s;
        *this = wide > 0 ? TimerDuration(maximum) : TimerDuration();
        return;
    }
    *this = split(std::clamp<std::int64_t>(*total, 0, static_cast<std::int64_t>(maximum)));
}

TimerDuration::TimerDuration(double total) {
    if (std::isnan(total)) return;  // no duration at all: 0:00:00
    const double rounded = std::round(total);
    // Zero and negatives keep the default 0:00:00: 0.4 rounds to 0 and stops here, 0.5 becomes 1.
    // The next line compares with the maximum before casting, because casting an infinite or huge
    // double is undefined.
    if (rounded <= 0) return;
    *this = split(rounded >= maximum ? static_cast<std::int64_t>(maximum) : static_cast<std::int64_t>(rounded));
}

// Fills the fields directly, because the three-argument constructor would turn 90 minutes into
// 1:30:00.
TimerDuration TimerDuration::stored(std::int64_t h, std::int64_t m, std::int64_t s) {
    TimerDuration d;
    d.hours = h;
    d.minutes = m;
    d.seconds = s;
    return d;
}

std::optional<std::int64_t> TimerDuration::wholeTotal() const { return checkedTotal(hours, minutes, seconds); }

double TimerDuration::total() const {
    if (auto whole = wholeTotal()) return static_cast<double>(*whole);
    // Reached when the integer sum overflows; the result is then approximate but keeps its size
    // and sign.
    return static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + static_cast<double>(seconds);
}

std::string_view TimerPhase::name() const {
    // The numbers follow the order of the alternatives in the variant, so reordering those means
    // changing this switch and with it the names.
    switch (value.index()) {
        case 0: return "idle";
        case 1: return "running";
        case 2: return "paused";
        default: return "ringing";
    }
}

std::optional<platform::Data> TimerState::encoded() const {
    Json phaseJson = Json::object();
    bool finite = true;
    // Passes the value through and notes whether it was finite. JSON has no NaN or infinity, and
    // the library would write null, which decoding refuses.
    auto num = [&](double v) {
        finite = finite && std::isfinite(v);
        return v;
    };
    // The key written for each case must match the ones decodePhase looks for, and dates go out as
    // seconds from the reference date, the same base it reads them with.
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, TimerPhase::Idle>) {
                phaseJson["idle"] = Json::object();
            } else if constexpr (std::is_same_v<T, TimerPhase::Running>) {
                phaseJson["running"] = {{"endsAt", num(p.endsAt.sinceReferenceDate())}, {"total", num(p.total)}};
            } else if constexpr (std::is_same_v<T, TimerPhase::Paused>) {
                phaseJson["paused"] = {{"remaining", num(p.remaining)}, {"total", num(p.total)}};
            } else {
                phaseJson["ringing"] = {{"since", num(p.since.sinceReferenceDate())}};
            }
        },
        phase.value);
    // The flag is complete only after the visit, so it is checked here, before anything is
    // serialised.
    if (!finite) return std::nullopt;
    Json j = {{"version", version},
              {"wheels", {{"hours", wheels.hours}, {"minutes", wheels.minutes}, {"seconds", wheels.seconds}}},
              {"phase", std::move(phaseJson)}};
    return platform::dataFromString(j.dump());
}

std::optional<TimerState> TimerState::decode(const std::optional<platform::Data>& bytes) {
    if (!bytes) return std::nullopt;
    // Malformed text yields a discarded value here, not an exception, and the next line turns it
    // into no record.
    Json j = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto version = j.contains("version") ? integer(j.at("version")) : std::nullopt;
    if (!j.contains("wheels") || !j.contains("phase") || !version) return std::nullopt;
    const Json& w = j.at("wheels");
    if (!w.is_object() || !w.contains("hours") || !w.contains("minutes") || !w.contains("seconds")) return std::nullopt;
    auto h = integer(w.at("hours"));
    auto m = integer(w.at("minutes"));
    auto s = integer(w.at("seconds"));
    if (!h || !m || !s) return std::nullopt;
    auto phase = decodePhase(j.at("phase"));
    if (!phase) return std::nullopt;
    // The wheels stay as recorded, even out of range; they are not clamped to 23:59:59.
    TimerState state(TimerDuration::stored(*h, *m, *s), std::move(*phase));
    state.version = *version;
    if (state.version != currentVersion) return std::nullopt;
    // Wheels no arithmetic can total are not a record we could ever have written.
    if (!state.wheels.wholeTotal()) return std::nullopt;
    return state;
}

}  // namespace tolvin
