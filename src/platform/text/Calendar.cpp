/*
 * Turns moments into calendar fields, spans and text through ICU, and fields back into moments.
 * Locale and zone names are resolved to ICU objects, and build() hands out a shared Impl for the
 * pair, holding one ICU calendar, its mutex and two format caches. A method that computes fields
 * takes the mutex, loads the moment or fields into that calendar and reads the answer before
 * letting go. The mutex is not recursive, so methods built on others, such as nextDate() and
 * formatSkeleton(), call them without holding it.
 */
#include "platform/text/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

namespace platform::text {

// The ICU calendar's time and fields are scratch space: a call sets what it needs under `lock` and
// relies on nothing left by an earlier one. Locale, zone and options stay as makeImpl() set them.
struct Calendar::Impl {
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> calendar;  // guarded by `lock`: ICU computes fields in place
    mutable std::mutex lock;
    // Made once per skeleton and pattern: a pattern generator costs milliseconds, a formatter
    // tenths of one, and a page formats a few dozen dates a minute. Guarded by `lock`.
    mutable std::map<std::string, std::string, std::less<>> patterns;
    // Keyed by the ICU pattern alone, because locale and zone are fixed for an Impl. The
    // transparent comparison lets a string_view look up without a copy.
    mutable std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> formats;

    // The pattern kept under `key`, else the one `make` gives (kept unless empty).
    std::string pattern(const std::string& key, const std::function<std::string()>& make) const {
        {
            std::lock_guard guard(lock);
            if (const auto it = patterns.find(key); it != patterns.end()) return it->second;
        }
        // Runs unlocked, so a slow make does not hold up other threads. Two threads that miss
        // together both make the pattern; emplace keeps the first, and each returns its own copy.
        std::string made = make();
        // Empty stands for a failed make; leaving it out lets the next call try again.
        if (made.empty()) return {};
        std::lock_guard guard(lock);
        // The keys are the program's own; the bound only keeps a runaway caller finite.
        if (patterns.size() >= 64) patterns.clear();
        patterns.emplace(key, made);
        return made;
    }
};

namespace {

// ICU's own bounds on a calendar's time, in milliseconds, kept a little inside.
constexpr double maxMillis = 1.8e17;

// Date counts seconds and ICU milliseconds, so 1.5 becomes 1500. NaN and infinities fail the
// isfinite test, and the bound lies about 5.7 million years either side of 1970.
std::optional<double> millis(Date date) {
    const double ms = date.secondsSince1970 * 1000.0;
    if (!std::isfinite(ms) || std::fabs(ms) > maxMillis) return std::nullopt;
    return ms;
}

// Far beyond any calendar's years: ICU would overflow its day arithmetic.
constexpr int dateFieldLimit = 5'000'000;

Date fromMillis(UDate ms) { return Date::fromSeconds1970(ms / 1000.0); }

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::Locale localeFor(std::string_view identifier) {
    std::string id(identifier);
    if (id.find('-') != std::string::npos) {
        // A BCP 47 tag, which may carry a calendar ("-u-ca-japanese").
        UErrorCode error = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(id, error);
        // "nb_NO.UTF-8" holds a hyphen too but is no language tag, so a rejected tag falls through
        // to the POSIX reading instead of failing.
        if (U_SUCCESS(error) && !tagged.isBogus()) return tagged;
    }
    // POSIX: drop ".codeset" and "@modifier" (a modifier names a script or currency, not a calendar).
    id = id.substr(0, id.find_first_of(".@"));
    // "nb_NO.UTF-8" is now "nb_NO", and "C.UTF-8" is "C", which ends here together with the empty
    // name of an unset environment.
    if (id.empty() || id == "C" || id == "POSIX" || id.size() > 100) return icu::Locale("en_US_POSIX");
    icu::Locale locale = icu::Locale::createCanonical(id.c_str());
    if (locale.isBogus()) return icu::Locale("en_US_POSIX");
    return locale;
}

// Takes the zone name from what follows the last "zoneinfo/":
// "/usr/share/zoneinfo/posix/Europe/Oslo" gives "Europe/Oslo". A relative link target works as
// well, since the start of the path is ignored. Empty when the folder is not in the path.
std::string zoneNameFromPath(std::string_view path) {
    const auto at = path.rfind("zoneinfo/");
    if (at == std::string_view::npos) return {};
    // 9 is the length of "zoneinfo/".
    std::string_view name = path.substr(at + 9);
    for (std::string_view prefix : {"posix/", "right/"})
        if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return std::string(name);
}

std::unique_ptr<icu::TimeZone> knownZone(std::string_view name) {
    if (name.empty() || name.size() > 200) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
    if (!zone) return nullptr;
    // ICU answers a name it does not know with a placeholder zone instead of null, so the id has
    // to be compared to tell the two apart.
    icu::UnicodeString id;
    zone->getID(id);
    if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
    return zone;
}

// The zone TZ names: "Europe/Oslo", ":Europe/Oslo", a path into a zoneinfo folder; empty is UTC
// as the C library reads it. Nothing when TZ is unset or names a zone ICU does not know.
std::string zoneFromTZ(const std::string& tz) {
    std::string_view name = tz;
    if (name.empty()) return "UTC";
    if (name.front() == ':') name.remove_prefix(1);
    if (name.empty()) return "UTC";
    // ":/usr/share/zoneinfo/Europe/Oslo" arrives here without its colon and gives "Europe/Oslo". A
    // path outside a zoneinfo folder gives an empty name, which knownZone() turns down, and
    // current() then goes on to the localtime link.
    if (name.front() == '/') return zoneNameFromPath(name);
    return std::string(name);
}

std::string zoneFromLocaltime(const std::filesystem::path& localtime) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(localtime, error);
    // A link that can be read decides alone, even when its target names no zone. The timezone file
    // is tried only when localtime is not a readable link.
    if (!error) return zoneNameFromPath(target.string());
    // A copied zone file: Debian keeps the zone's name beside it.
    std::ifstream named(localtime.parent_path() / "timezone");
    std::string line;
    if (named && std::getline(named, line)) {
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
                   line.end());
        return line;
    }
    return {};
}

std::shared_ptr<Calendar::Impl> makeImpl(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
    auto impl = std::make_shared<Calendar::Impl>();
    impl->locale = locale;
    UErrorCode error = U_ZERO_ERROR;
    // createInstance adopts the zone, so ownership is released to it and must not be kept here.
    impl->calendar.reset(icu::Calendar::createInstance(zone.release(), locale, error));
    if (U_FAILURE(error) || !impl->calendar) {
        // ICU calls do nothing while the error code holds a failure, so it is cleared before
        // falling back to a GMT calendar of the root locale. impl->locale keeps the requested
        // locale, which the patterns still follow.
        error = U_ZERO_ERROR;
        impl->calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), error));
    }
    // Lenient mode lets out-of-range fields roll over. date() and nextDate() depend on it: day 32
    // of January becomes 1 February, and hour 24 becomes 00:00 of the next day.
    impl->calendar->setLenient(true);
    // When clocks jump from 02:00 to 03:00, a wall time of 02:30 gives 03:00, not 03:30 as ICU
    // would by default.
    impl->calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // When 02:00 to 03:00 happens twice, 02:30 means the earlier of the two; ICU's default is the
    // later.
    impl->calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return impl;
}

// One calendar per locale and zone for the process: pages ask for the user's calendar on every
// build, and a fresh one would make its pattern generator and formatters again (milliseconds).
// A calendar is immutable, so sharing it is safe.
std::shared_ptr<Calendar::Impl> build(const icu::Locale& locale, std::unique_ptr<icu::TimeZone> zone) {
    // A null zone from any caller becomes UTC here, so the callers pass on knownZone()'s answer
    // unchecked.
    if (!zone) zone = knownZone("UTC");
    icu::UnicodeString zoneID;
    if (zone) zone->getID(zoneID);
    // The key must be complete before the zone is moved into makeImpl(). The newline keeps locale
    // name and zone id apart.
    std::string key = locale.getName();
    key += '\n';
    key += utf8(zoneID);
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<Calendar::Impl>, std::less<>> made;
    {
        std::lock_guard guard(lock);
        if (const auto it = made.find(key); it != made.end()) return it->second;
    }
    // Made outside the lock, so two threads may build the same calendar at once.
    auto impl = makeImpl(locale, std::move(zone));
    std::lock_guard guard(lock);
    // Locales and zones come from the user's settings and the program; the bound keeps a caller
    // cycling through zones finite.
    if (made.size() >= 32) made.clear();
    // If another thread got here first, emplace keeps its entry and this one is dropped, so both
    // callers share one Impl. Calendars handed out before a clear() keep theirs alive through
    // their own pointers.
    return made.emplace(std::move(key), std::move(impl)).first->second;
}

UCalendarDateFields field(CalendarUnit unit) {
    switch (unit) {
    case CalendarUnit::era: return UCAL_ERA;
    case CalendarUnit::year: return UCAL_YEAR;
    case CalendarUnit::month: return UCAL_MONTH;
    case CalendarUnit::day: return UCAL_DATE;
    case CalendarUnit::hour: return UCAL_HOUR_OF_DAY;
    case CalendarUnit::minute: return UCAL_MINUTE;
    case CalendarUnit::second: return UCAL_SECOND;
    case CalendarUnit::weekday: return UCAL_DAY_OF_WEEK;
    case CalendarUnit::weekOfYear: return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::yearForWeekOfYear: return UCAL_YEAR_WOY;
    }
    // Reached only by a value outside the enum; the switch has no default, which lets the compiler
    // warn when a unit is added.
    return UCAL_DATE;
}

// Sets the wall time of the day `cal` holds to 00:00:00.000 and answers the moment.
std::optional<UDate> midnightOf(icu::Calendar& cal) {
    UErrorCode error = U_ZERO_ERROR;
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    // The fields set above are resolved together here. Where a zone jumps from 00:00 to 01:00, the
    // skipped-time option makes the answer 01:00.
    const UDate out = cal.getTime(error);
    if (U_FAILURE(error)) return std::nullopt;
    return out;
}

}  // namespace

Calendar Calendar::current() {
    // Unset and empty are kept apart, because an empty TZ means UTC while an unset one leads to
    // the localtime file.
    return current([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

Calendar Calendar::current(const Environment& environment, const std::filesystem::path& localtime) {
    std::string locale;
    // The first non-empty variable wins, so an empty LC_ALL does not hide LC_TIME or LANG.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        auto value = environment(name);
        if (value && !value->empty()) {
            locale = *value;
            break;
        }
    }
    std::unique_ptr<icu::TimeZone> zone;
    // A TZ value ICU does not know leaves the zone null, so it is treated like an unset one and
    // localtime is read next. If that fails too, build() settles on UTC.
    if (auto tz = environment("TZ")) zone = knownZone(zoneFromTZ(*tz));
    if (!zone) zone = knownZone(zoneFromLocaltime(localtime));
    return Calendar(build(localeFor(locale), std::move(zone)));
}

Calendar Calendar::make(std::string_view locale, std::string_view timeZone) {
    return Calendar(build(localeFor(locale), knownZone(timeZone)));
}

bool Calendar::knowsTimeZone(std::string_view timeZone) { return knownZone(timeZone) != nullptr; }

// An unknown name gives UTC, not this calendar's present zone. The locale, with any calendar it
// carries, is taken over.
Calendar Calendar::withTimeZone(std::string_view timeZone) const {
    return Calendar(build(impl_->locale, knownZone(timeZone)));
}

// The type is fixed when the calendar is made, so this reads no computed field and takes no lock.
std::string Calendar::identifier() const { return impl_->calendar->getType(); }

std::string Calendar::localeIdentifier() const { return impl_->locale.getName(); }

std::string Calendar::timeZoneIdentifier() const {
    std::lock_guard guard(impl_->lock);
    icu::UnicodeString id;
    impl_->calendar->getTimeZone().getID(id);
    return utf8(id);
}

int Calendar::firstWeekday() const {
    std::lock_guard guard(impl_->lock);
    UErrorCode error = U_ZERO_ERROR;
    const int day = impl_->calendar->getFirstDayOfWeek(error);
    // ICU counts weekdays from Sunday as 1, the same numbering as DateComponents, so no shift is
    // needed.
    return U_SUCCESS(error) ? day : 1;
}

int Calendar::minimumDaysInFirstWeek() const {
    std::lock_guard guard(impl_->lock);
    return impl_->calendar->getMinimalDaysInFirstWeek();
}

int Calendar::secondsFromGMT(Date date) const {
    auto ms = millis(date);
    if (!ms) return 0;
    std::lock_guard guard(impl_->lock);
    int32_t raw = 0, dst = 0;
    UErrorCode error = U_ZERO_ERROR;
    // The false says that the time is UTC, not wall time. ICU gives standard offset and daylight
    // saving apart, in milliseconds: a summer day in Oslo has 3600000 + 3600000, which makes 7200
    // seconds.
    impl_->calendar->getTimeZone().getOffset(*ms, false, raw, dst, error);
    return U_SUCCESS(error) ? (raw + dst) / 1000 : 0;
}

DateComponents Calendar::components(Date date) const {
    auto ms = millis(date);
    if (!ms) return {};
    std::lock_guard guard(impl_->lock);
    icu::Calendar& cal = *impl_->calendar;
    UErrorCode error = U_ZERO_ERROR;
    cal.setTime(*ms, error);
    DateComponents out;
    auto get = [&](UCalendarDateFields f) -> std::optional<int> {
        UErrorCode e = U_ZERO_ERROR;
        const int v = cal.get(f, e);
        if (U_FAILURE(e)) return std::nullopt;
        return v;
    };
    out.era = get(UCAL_ERA);
    out.year = get(UCAL_YEAR);
    // ICU counts months from 0, DateComponents from 1; date() takes the 1 off again.
    if (auto m = get(UCAL_MONTH)) out.month = *m + 1;
    out.day = get(UCAL_DATE);
    out.hour = get(UCAL_HOUR_OF_DAY);
    out.minute = get(UCAL_MINUTE);
    out.second = get(UCAL_SECOND);
    out.weekday = get(UCAL_DAY_OF_WEEK);
    out.weekOfYear = get(UCAL_WEEK_OF_YEAR);
    out.yearForWeekOfYear = get(UCAL_YEAR_WOY);
    // A failed setTime leaves the calendar on an earlier moment, so whatever was read above is
    // thrown away.
    if (U_FAILURE(error)) return {};
    return out;
}

// Computes all fields and picks one; a caller that needs several does better with a single
// components() call.
std::optional<int> Calendar::component(CalendarUnit unit, Date date) const {
    const DateComponents c = components(date);
    switch (unit) {
    case CalendarUnit::era: return c.era;
    case CalendarUnit::year: return c.year;
    case CalendarUnit::month: return c.month;
    case CalendarUnit::day: return c.day;
    case CalendarUnit::hour: return c.hour;
    case CalendarUnit::minute: return c.minute;
    case CalendarUnit::second: return c.second;
    case CalendarUnit::weekday: return c.weekday;
    case CalendarUnit::weekOfYear: return c.weekOfYear;
    case CalendarUnit::yearForWeekOfYear: return c.yearForWeekOfYear;
    }
    return std::nullopt;
}

// Reads the era and the fields from year to second; weekday and the two week fields have no
// influence on the result.
std::optional<Date> Calendar::date(const DateComponents& c) const {
    if (!c.year) return std::nullopt;
    // Checked before ICU sees the values, since a wrapped result could still look like a plausible
    // date. The week fields are left out because they are not used below.
    for (const auto& v : {c.year, c.month, c.day, c.hour, c.minute, c.second})
        if (v && (*v > dateFieldLimit || *v < -dateFieldLimit)) return std::nullopt;
    std::lock_guard guard(impl_->lock);
    icu::Calendar& cal = *impl_->calendar;
    // Without this, fields left by an earlier call would mix with the ones set here and could win
    // over them.
    cal.clear();
    if (c.era) cal.set(UCAL_ERA, *c.era);
    cal.set(UCAL_YEAR, *c.year);
    // Month 13 becomes ICU's 12, one past December, which lenient mode rolls into January of the
    // next year.
    cal.set(UCAL_MONTH, c.month.value_or(1) - 1);
    cal.set(UCAL_DATE, c.day.value_or(1));
    cal.set(UCAL_HOUR_OF_DAY, c.hour.value_or(0));
    cal.set(UCAL_MINUTE, c.minute.value_or(0));
    cal.set(UCAL_SECOND, c.second.value_or(0));
    cal.set(UCAL_MILLISECOND, 0);
    UErrorCode error = U_ZERO_ERROR;
    const UDate out = cal.getTime(error);
    if (U_FAILURE(error) || !std::isfinite(out) || std::fabs(out) > maxMillis) return std::nullopt;
    return fromMillis(out);
}

std::optional<Date> Calendar::dateByAdding(CalendarUnit unit, int value, Date date) const {
    auto ms = millis(date);
    // ICU's field arithmetic wraps around on amounts this large.
    if (!ms || value > dateFieldLimit || value < -dateFieldLimit) return std::nullopt;
    std::lock_guard guard(impl_->lock);
    icu::Calendar& cal = *impl_->calendar;
    UErrorCode error = U_ZERO_ERROR;
    cal.setTime(*ms, error);
    // Adding a weekday or a weekOfYear moves by whole weeks: one weekday from a Tuesday is the
    // next Tuesday. The other units use their own ICU field.
    const UCalendarDateFields f = unit == CalendarUnit::weekday || unit == CalendarUnit::weekOfYear
                                      ? UCAL_WEEK_OF_YEAR
                                      : field(unit);
    cal.add(f, value, error);
    const UDate out = cal.getTime(error);
    if (U_FAILURE(error) || !std::isfinite(out) || std::fabs(out) > maxMillis) return std::nullopt;
    // Keep the fraction of a second ICU's milliseconds cut.
    const double fraction = *ms - std::floor(*ms);
    return fromMillis(out + fraction);
}

// When dateInterval() has no answer, the given date comes back, so callers need no failure case.
Date Calendar::startOfDay(Date date) const {
    auto day = dateInterval(CalendarUnit::day, date);
    return day ? day->start : date;
}

// Moves the calendar to the first day of the unit, takes its midnight as start, then steps one
// unit on and takes that midnight as end.
std::optional<DateInterval> Calendar::dateInterval(CalendarUnit unit, Date date) const {
    auto ms = millis(date);
    if (!ms) return std::nullopt;
    std::lock_guard guard(impl_->lock);
    icu::Calendar& cal = *impl_->calendar;
    UErrorCode error = U_ZERO_ERROR;
    cal.setTime(*ms, error);
    if (U_FAILURE(error)) return std::nullopt;
    UCalendarDateFields step;
    switch (unit) {
    case CalendarUnit::day: step = UCAL_DATE; break;
    case CalendarUnit::weekOfYear: {
        const int weekday = cal.get(UCAL_DAY_OF_WEEK, error);
        const int first = cal.getFirstDayOfWeek(error);
        if (U_FAILURE(error)) return std::nullopt;
        // Goes back to the first weekday. With Monday first (2), a Sunday (1) gives (1 - 2 + 7) %
        // 7 = 6 days back; the + 7 keeps the remainder from going negative.
        cal.add(UCAL_DATE, -((weekday - first + 7) % 7), error);
        step = UCAL_WEEK_OF_YEAR;
        break;
    }
    case CalendarUnit::month: cal.set(UCAL_DATE, 1); step = UCAL_MONTH; break;
    // ICU lets the field set last decide the date, so day-of-year 1 overrides the month and day
    // that setTime loaded.
    case CalendarUnit::year: cal.set(UCAL_DAY_OF_YEAR, 1); step = UCAL_YEAR; break;
    default: return std::nullopt;
    }
    if (U_FAILURE(error)) return std::nullopt;
    const auto start = midnightOf(cal);
    if (!start) return std::nullopt;
    // Step from the first day's noon, which no zone skips, then settle on the next day's midnight.
    cal.set(UCAL_HOUR_OF_DAY, 12);
    cal.add(step, 1, error);
    if (U_FAILURE(error)) return std::nullopt;
    const auto end = midnightOf(cal);
    // The length is the distance between two real midnights, not a multiple of 24 hours: a day
    // that loses an hour gives 82800 seconds. An empty or backward span counts as failure.
    if (!end || !std::isfinite(*end) || *end <= *start) return std::nullopt;
    return DateInterval{fromMillis(*start), (*end - *start) / 1000.0};
}

// The interval is half-open, so the next midnight already belongs to another day. False as well
// when `a` has no day interval.
bool Calendar::isDateInSameDay(Date a, Date b) const {
    auto day = dateInterval(CalendarUnit::day, a);
    return day && day->contains(b);
}

// Builds candidate wall times from the fields of `after`, one step further in each round, and
// returns the first that lies strictly later. Asked for 07:00 at exactly 07:00, it gives the next
// day's.
std::optional<Date> Calendar::nextDate(Date after, const DateComponents& matching) const {
    // Only the time fields of `matching` are read; a day or weekday in it neither restricts the
    // search nor counts as a given field.
    if (!matching.hour && !matching.minute && !matching.second) return std::nullopt;
    if (matching.hour && (*matching.hour < 0 || *matching.hour > 23)) return std::nullopt;
    if (matching.minute && (*matching.minute < 0 || *matching.minute > 59)) return std::nullopt;
    if (matching.second && (*matching.second < 0 || *matching.second > 59)) return std::nullopt;
    const DateComponents now = components(after);
    if (!now.year) return std::nullopt;
    // Walk the wall clock in steps of the unit above the largest field given.
    const CalendarUnit stepUnit = matching.hour ? CalendarUnit::day
                                  : matching.minute ? CalendarUnit::hour
                                                    : CalendarUnit::minute;
    // Step 0 is the current day, hour or minute, so 9 day steps reach eight days ahead. The finer
    // units cover the same eight days plus two steps.
    const int steps = stepUnit == CalendarUnit::day ? 9 : stepUnit == CalendarUnit::hour ? 8 * 24 + 2 : 8 * 24 * 60 + 2;
    for (int i = 0; i < steps; ++i) {
        DateComponents want{.era = now.era, .year = now.year, .month = now.month, .day = now.day};
        want.hour = matching.hour ? *matching.hour : now.hour;
        // A minute left out is 0 under a given hour, but the current minute when only the second
        // is given, since the minute is then what the loop steps.
        want.minute = matching.minute ? *matching.minute : matching.hour ? 0 : now.minute;
        want.second = matching.second.value_or(0);
        if (stepUnit == CalendarUnit::day) want.day = *want.day + i;
        // The hour may pass 23, and date() rolls it into the next day. For minute 5 after 17:10,
        // step 0 gives 17:05, which is too early, and step 1 gives 18:05.
        if (stepUnit == CalendarUnit::hour) want.hour = *want.hour + i;
        if (stepUnit == CalendarUnit::minute) want.minute = *want.minute + i;
        auto candidate = date(want);
        if (!candidate) return std::nullopt;
        // A repeated wall time forms its first occurrence only, so the second is never met.
        if (*candidate > after) return candidate;
    }
    return std::nullopt;
}

std::string Calendar::formatSkeleton(Date date, std::string_view skeleton) const {
    return formatSkeleton(date, skeleton, false);
}

std::string Calendar::formatSkeleton(Date date, std::string_view skeleton, bool hourWidthAsWritten) const {
    // The cache keys the two kinds apart; a skeleton never holds a NUL.
    const std::string key = hourWidthAsWritten ? std::string(skeleton) + '\0' : std::string(skeleton);
    const std::string pattern = impl_->pattern(key, [&]() -> std::string {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(impl_->locale, error));
        if (U_FAILURE(error) || !generator) return {};
        // The generator reorders the fields and adds the separators the locale uses, so the result
        // is a full pattern that formatPattern() can take.
        const icu::UnicodeString best = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
            hourWidthAsWritten ? UDATPG_MATCH_HOUR_FIELD_LENGTH : UDATPG_MATCH_NO_OPTIONS, error);
        if (U_FAILURE(error)) return {};
        return utf8(best);
    });
    if (pattern.empty()) return {};
    // pattern() has let go of the lock by now; formatPattern() takes it again itself.
    return formatPattern(date, pattern);
}

std::string Calendar::formatPattern(Date date, std::string_view pattern) const {
    auto ms = millis(date);
    if (!ms) return {};
    std::lock_guard guard(impl_->lock);
    auto it = impl_->formats.find(pattern);
    if (it == impl_->formats.end()) {
        UErrorCode error = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            impl_->locale, error);
        if (U_FAILURE(error)) return {};
        // Gives the formatter this calendar's zone and type; a new SimpleDateFormat would
        // otherwise write times in the process's default zone.
        format->setCalendar(*impl_->calendar);  // copies it
        // Clearing comes before the emplace, so `it` points at an entry that stays while the lock
        // is held.
        if (impl_->formats.size() >= 64) impl_->formats.clear();
        it = impl_->formats.emplace(std::string(pattern), std::move(format)).first;
    }
    icu::UnicodeString out;
    it->second->format(*ms, out);
    return utf8(out);
}

std::string Calendar::formatShortTime(Date date) const {
    // The locale's pattern, kept with the skeletons' (under a key no skeleton is): a list of
    // times would otherwise make a formatter for each.
    const std::string pattern = impl_->pattern("\x01shortTime", [&]() -> std::string {
        std::unique_ptr<icu::DateFormat> style(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, impl_->locale));
        // The pattern can be read only from a SimpleDateFormat. A null or other kind of formatter
        // gives an empty pattern, and with it an empty text.
        auto* simple = dynamic_cast<icu::SimpleDateFormat*>(style.get());
        if (!simple) return {};
        icu::UnicodeString written;
        simple->toPattern(written);
        return utf8(written);
    });
    if (pattern.empty()) return {};
    return formatPattern(date, pattern);
}

bool operator==(const Calendar& a, const Calendar& b) {
    // Equal locale and zone usually share one Impl, which settles the question without locking.
    if (a.impl_ == b.impl_) return true;
    // Calendars made before and after the cache in build() was cleared have different Impls yet
    // may be equal, so what they show is compared. Each accessor locks for itself, so the two
    // mutexes are not held together and the order of a and b cannot cause a deadlock.
    return a.identifier() == b.identifier() && a.localeIdentifier() == b.localeIdentifier() &&
           a.timeZoneIdentifier() == b.timeZoneIdentifier() && a.firstWeekday() == b.firstWeekday() &&
           a.minimumDaysInFirstWeek() == b.minimumDaysInFirstWeek();
}

}  // namespace platform::text
