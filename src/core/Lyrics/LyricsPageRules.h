#pragma once
// The island lyrics page's rules without views: when its rows can change (the wall-clock
// moments of line boundaries), which line is current then, how bright each row is, and the
// pictures that follow the current line's words.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/Lyrics.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Date.h"

namespace tolvin {

// The schedule the page redraws on: nothing moves between two boundaries, so nothing is drawn.
struct LineChanges {
    PlaybackSnapshot snapshot;
    std::shared_ptr<const Lyrics> lyrics;  // shared with the rows drawn at each entry
    double nudge = 0;                      // seconds this track's words are moved sooner

    // `from`, then (while playing synced lyrics) the dates 1 ms after each line's start and end
    // at the snapshot's pace, later than `from`, ascending. Otherwise `from` alone.
    std::vector<platform::Date> entries(platform::Date from) const;
    // The line sung at `at` (synced lyrics only, the nudge applied); none before the first
    // line, after the last one ends, or for lyrics without timing.
    std::optional<int> current(platform::Date at) const;
};

namespace LyricsPageRows {
// Rows on each side of the current one: 2 in the large form, 1 in the compact one.
inline int reach(bool large) { return large ? 2 : 1; }
// White's opacity for a row `distance` rows from the current one: 1 for the current row, 0.42
// next to it, 0.18 less per further row, never below 0.12. Fractions (rows on their way during
// a slide) lie on the line between the neighbouring whole distances.
double opacity(double distance);
// The symbol names that follow a line: the first symbol of each word (split at spaces) that
// `lookup` knows, each name once, in the order of the words.
std::vector<std::string> lineSymbols(std::string_view text,
                                     std::optional<std::string> (*lookup)(std::string_view word));
}  // namespace LyricsPageRows

}  // namespace tolvin
