#pragma once
// The user's per-track lyrics offsets: tenths of a second within +-5 s, for
// up to 300 tracks, least recently set evicted first. Kept as JSON under
// "lyrics.nudges" by the nudge store.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

class LyricsNudges {
public:
    static constexpr double step = 0.1;
    static constexpr double limit = 5;
    static constexpr std::size_t capacity = 300;

    LyricsNudges() = default;
    // Never fails. Data that is not a JSON object with an "entries" array gives
    // an empty value. The document is read entry by entry: an entry that is
    // not an object with a string "id" and a numeric "offset", or that the
    // JSON reader cannot take at all (a number beyond double range, text that
    // is not UTF-8), is skipped and the others are kept. `cleaned`, when
    // given, tells whether the value differs from what the entries said (an
    // entry skipped, clamped, snapped, dropped or repeated): the store then
    // writes the cleaned form back.
    explicit LyricsNudges(const std::optional<std::vector<std::uint8_t>>& data, bool* cleaned = nullptr);

    const std::map<std::string, double, std::less<>>& offsets() const { return offsets_; }
    const std::vector<std::string>& order() const { return order_; }

    double offset(std::optional<std::string_view> key) const;
    // Returns the offset now stored (0 when none).
    double set(std::string_view key, double value);
    double nudge(std::string_view key, int steps);
    void reset(std::string_view key);

    static std::string label(double offset);

    // {"version":1,"entries":[{"id":..,"offset":..},..]}, least recently set first.
    std::vector<std::uint8_t> data() const;

    bool operator==(const LyricsNudges&) const = default;

private:
    std::map<std::string, double, std::less<>> offsets_;
    std::vector<std::string> order_;
};

}  // namespace tolvin
