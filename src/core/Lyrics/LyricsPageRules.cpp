/*
 * Works out from a playback snapshot when timed lyrics next change line and which line is current.
 * Both apply the same nudge, so a redraw and the line it shows agree. The row helpers give
 * brightness by distance and gather pictures for a line's words.
 */
#include "core/Lyrics/LyricsPageRules.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

std::vector<platform::Date> LineChanges::entries(platform::Date from) const {
    std::vector<platform::Date> out{from};
    if (!lyrics || !snapshot.isPlaying() || !lyrics->isTimed()) return out;
    // Track time 0 (plus a millisecond, so a redraw lands inside the line) on the wall clock.
    const double base = snapshot.capturedAt.secondsSince1970 - snapshot.position - nudge + 0.001;
    if (!std::isfinite(base)) return out;
    std::vector<platform::Date> later;
    later.reserve(lyrics->lines.size() * 2);
    for (const auto& line : lyrics->lines)
        for (double t : {line.start, line.end}) {
            // With position 30 captured at second 1000 and a nudge of 0.5, base is 969.501, so a
            // line starting at 40 falls due at 1009.501.
            const double d = base + t;
            if (std::isfinite(d) && d > from.secondsSince1970) later.push_back(platform::Date{d});
        }
    std::sort(later.begin(), later.end());
    out.insert(out.end(), later.begin(), later.end());
    return out;
}

std::optional<int> LineChanges::current(platform::Date at) const {
    if (!lyrics || !lyrics->isTimed()) return std::nullopt;
    const double t = snapshot.positionAt(at) + nudge;
    if (!std::isfinite(t)) return std::nullopt;
    return lyrics->lineIndex(t);
}

namespace LyricsPageRows {

double opacity(double distance) {
    const double d = std::abs(distance);
    if (!std::isfinite(d)) return 0.12;
    // Both branches give 0.42 at distance 1, so a sliding row does not jump; 0.5 gives 0.71, and
    // the floor is reached near 2.67.
    if (d < 1) return 1 - 0.58 * d;
    return std::max(0.42 - 0.18 * (d - 1), 0.12);
}

std::vector<std::string> lineSymbols(std::string_view text,
                                     std::optional<std::string> (*lookup)(std::string_view word)) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // After the last space find gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        if (end > i)
            if (auto name = lookup(text.substr(i, end - i)); name && std::find(out.begin(), out.end(), *name) == out.end())
                out.push_back(*name);
        i = end + 1;
    }
    return out;
}

}  // namespace LyricsPageRows

}  // namespace tolvin
