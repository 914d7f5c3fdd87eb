#pragma once
// The records of the listening log: a counted play, a liked song, the cover colour kept with
// both, the key of a calendar day, one day's summary, and the one error of the log file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Diary/PlayCounter.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"
#include "platform/text/Calendar.h"

namespace tolvin {

struct CoverColour {
    double red = 0, green = 0, blue = 0;

    CoverColour() = default;
    // Each component clamped into 0...1; a NaN component is 0.
    CoverColour(double red, double green, double blue);
    // As read from the log file: the numbers exactly as they stand.
    static CoverColour unclamped(double red, double green, double blue);

    static CoverColour neutral() { return CoverColour(0.55, 0.55, 0.6); }

    // "#RRGGBB", upper case; each component clamped into 0...1 first, then rounded.
    std::string hex() const;
    // "#RRGGBB" or "RRGGBB"; none for anything else.
    static std::optional<CoverColour> fromHex(std::string_view text);

    bool operator==(const CoverColour&) const = default;
};

struct DayKey {
    std::int64_t year = 0, month = 0, day = 0;

    DayKey() = default;
    DayKey(std::int64_t year, std::int64_t month, std::int64_t day) : year(year), month(month), day(day) {}
    // The day of `date` in `calendar` (its time zone); a component it does not give is 0.
    DayKey(platform::Date date, const platform::text::Calendar& calendar);
    // "2024-05-06", "2024-5-6", "x-2024-05-06": the three parts that read as integers.
    static std::optional<DayKey> fromString(std::string_view text);

    std::string description() const;
    // The first moment of the day in `calendar`, or none.
    std::optional<platform::Date> date(const platform::text::Calendar& calendar) const;

    bool operator==(const DayKey&) const = default;
    auto operator<=>(const DayKey&) const = default;
};

struct DiaryPlay {
    platform::UUID id;
    std::string trackID;
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;  // seconds; 0 or less when unknown
    platform::Date startedAt;
    CoverColour colour;

    DiaryPlay() = default;
    DiaryPlay(platform::UUID id, std::string trackID, std::string title, std::string artist, std::string album,
              double duration, platform::Date startedAt, CoverColour colour);
    // A counted listen, with a fresh id; a length that is not finite is kept as 0 (unknown),
    // since it could never be written to the log.
    DiaryPlay(const PlayCounter::Play& play, CoverColour colour);

    std::string coverKey() const;

    bool operator==(const DiaryPlay&) const = default;
};

struct LikedSong {
    std::string trackID;
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    CoverColour colour;
    platform::Date likedAt;

    const std::string& id() const { return trackID; }
    bool operator==(const LikedSong&) const = default;
};

struct DaySummary {
    DayKey day;
    std::int64_t plays = 0;
    double minutes = 0;
    std::vector<CoverColour> colours;
    std::vector<std::string> covers;

    bool operator==(const DaySummary&) const = default;
};

// The log file was written by a newer version than this one reads.
class DiaryError : public std::runtime_error {
public:
    enum class Kind { newerVersion };
    static DiaryError newerVersion(std::int64_t version) { return DiaryError(Kind::newerVersion, version); }
    Kind kind() const { return kind_; }
    std::int64_t version() const { return version_; }
    bool operator==(const DiaryError& other) const { return kind_ == other.kind_ && version_ == other.version_; }

private:
    DiaryError(Kind kind, std::int64_t version);
    Kind kind_;
    std::int64_t version_;
};

}  // namespace tolvin

template <>
struct std::hash<tolvin::CoverColour> {
    std::size_t operator()(const tolvin::CoverColour& c) const noexcept;
};
template <>
struct std::hash<tolvin::DayKey> {
    std::size_t operator()(const tolvin::DayKey& k) const noexcept;
};
