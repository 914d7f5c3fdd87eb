/*
 * Converts the log's records to and from text, calendar dates and hash values. The ordinary
 * CoverColour constructor clamps its components while unclamped() keeps them as given, and hex()
 * clamps again so that both kinds print as two digits a channel. A DayKey is three plain integers
 * that a calendar may or may not be able to turn into a date. The hashes at the end share mix()
 * and must agree with the records' equality.
 */
#include "core/Diary/DiaryRecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Diary/DiaryCovers.h"

namespace tolvin {

namespace {

double clampUnit(double v) {
    // std::clamp would return NaN unchanged.
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0, 1.0);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A signed decimal integer that fits 64 bits, with an optional sign; anything else is none.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reading must also reach the end of the text: "12x" parses as 12 but stops early, so it is
    // none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The seed is shifted before it is added, so the order of the parts matters and swapping month and
// day normally changes the hash.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

CoverColour::CoverColour(double r, double g, double b) : red(clampUnit(r)), green(clampUnit(g)), blue(clampUnit(b)) {}

CoverColour CoverColour::unclamped(double r, double g, double b) {
    // Starts from the default constructor, as the one with three arguments would clamp.
    CoverColour c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

std::string CoverColour::hex() const {
    // Halves round up: 0.5 * 255 = 127.5 becomes 128, written as 80.
    auto byte = [](double v) { return static_cast<int>(std::round(clampUnit(v) * 255)); };
    // Seven characters and the terminating zero; the clamp above keeps each channel to two digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    return buf;
}

std::optional<CoverColour> CoverColour::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The length is checked with a sign still in place, so "+12345" passes and reads as 0x012345:
    // red 0x01, green 0x23, blue 0x45.
    if (text.size() != 6) return std::nullopt;
    // The number reading takes one sign: "+" before digits, "-" only before zeros.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    if (negative && value != 0) return std::nullopt;
    return CoverColour(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
}

DayKey::DayKey(platform::Date date, const platform::text::Calendar& calendar) {
    const auto c = calendar.components(date);
    year = c.year.value_or(0);
    month = c.month.value_or(0);
    day = c.day.value_or(0);
}

// A dash only separates here and is not read as a sign. Empty pieces and pieces that are not
// integers are dropped, so "2024--5-6" still gives three numbers. Nothing checks the ranges:
// "2024-13-1" makes a key too, and it is left to date() and its callers to deal with it.
std::optional<DayKey> DayKey::fromString(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) dash = text.size();
        const auto part = text.substr(start, dash - start);
        if (!part.empty()) {
            if (auto n = decimal(part)) numbers.push_back(*n);
        }
        // After the last piece `dash` is the text's size, so this steps past the end and stops the
        // loop.
        start = dash + 1;
    }
    if (numbers.size() != 3) return std::nullopt;
    return DayKey(numbers[0], numbers[1], numbers[2]);
}

std::string DayKey::description() const {
    // Room for three 64-bit numbers of up to 20 characters, two dashes and the terminating zero,
    // 63 bytes in all.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return buf;
}

std::optional<platform::Date> DayKey::date(const platform::text::Calendar& calendar) const {
    constexpr auto lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // The calendar takes int components; a larger value would change in the cast and name some
    // other day.
    if (year < lo || year > hi || month < lo || month > hi || day < lo || day > hi) return std::nullopt;
    platform::text::DateComponents c;
    c.year = static_cast<int>(year);
    c.month = static_cast<int>(month);
    c.day = static_cast<int>(day);
    return calendar.date(c);
}

DiaryPlay::DiaryPlay(platform::UUID id, std::string trackID, std::string title, std::string artist, std::string album,
                     double duration, platform::Date startedAt, CoverColour colour)
    : id(id), trackID(std::move(trackID)), title(std::move(title)), artist(std::move(artist)), album(std::move(album)),
      duration(duration), startedAt(startedAt), colour(colour) {}

// Each call draws a new id, so two records made from the same listen do not compare equal.
DiaryPlay::DiaryPlay(const PlayCounter::Play& play, CoverColour colour)
    : id(platform::UUID::random()), trackID(play.track.id), title(play.track.title), artist(play.track.artist),
      album(play.track.album), duration(std::isfinite(play.track.duration) ? play.track.duration : 0),
      startedAt(play.startedAt), colour(colour) {}

std::string DiaryPlay::coverKey() const { return DiaryCovers::key(artist, album, trackID); }

DiaryError::DiaryError(Kind kind, std::int64_t version)
    : std::runtime_error("newerVersion(" + std::to_string(version) + ")"), kind_(kind), version_(version) {}

}  // namespace tolvin

std::size_t std::hash<tolvin::CoverColour>::operator()(const tolvin::CoverColour& c) const noexcept {
    // + 0.0 turns -0 into 0, so that equal colours hash alike.
    std::hash<double> h;
    std::size_t seed = h(c.red + 0.0);
    seed = tolvin::mix(seed, h(c.green + 0.0));
    return tolvin::mix(seed, h(c.blue + 0.0));
}

std::size_t std::hash<tolvin::DayKey>::operator()(const tolvin::DayKey& k) const noexcept {
    std::hash<std::int64_t> h;
    return tolvin::mix(tolvin::mix(h(k.year), h(k.month)), h(k.day));
}
