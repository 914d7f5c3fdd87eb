/*
 * Keeps the script twice, as lines and as one flat word list, with the flat index of each line's
 * first word linking the two. Queries search these by time; the static helpers turn a word's times
 * into 0 to 1 animation values.
 */
#include "core/Lyrics/LyricsTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Lyrics/LayoutMath.h"

namespace tolvin {

LyricsTimeline::LyricsTimeline(std::vector<std::vector<ScriptWord>> lines) {
    for (auto& l : lines) {
        // Skipping empty lines lets later code call `front()` and `back()` freely; line indices
        // therefore count only the kept lines.
        if (l.empty()) continue;
        lineStarts_.push_back(static_cast<int>(words_.size()));
        words_.insert(words_.end(), l.begin(), l.end());
        lines_.push_back(std::move(l));
    }
}

// The binary search needs word starts in ascending order across all lines. With starts 1 and 2, a
// time of 0.97 already gives word 0.
std::optional<int> LyricsTimeline::lastStarted(double t) const {
    const double limit = t + onset;
    const auto it = std::upper_bound(words_.begin(), words_.end(), limit,
                                     [](double v, const ScriptWord& w) { return v < w.start; });
    if (it == words_.begin()) return std::nullopt;
    return static_cast<int>(it - words_.begin()) - 1;
}

std::optional<int> LyricsTimeline::line(double t, double lead) const {
    const double limit = t + lead;
    if (lines_.empty() || !(limit >= lines_.front().front().start)) return std::nullopt;
    std::size_t i = 0;
    while (i + 1 < lines_.size() && lines_[i + 1].front().start <= limit) ++i;
    return static_cast<int>(i);
}

int LyricsTimeline::line(int ofWord) const {
    if (lineStarts_.empty() || ofWord < 0) return 0;
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), ofWord);
    return std::max(static_cast<int>(it - lineStarts_.begin()) - 1, 0);
}

double LyricsTimeline::lineVisibility(int index, double t) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return 0;
    const auto i = static_cast<std::size_t>(index);
    const double lastEnd = lines_[i].back().end;
    const double nextStart =
        i + 1 < lines_.size() ? lines_[i + 1].front().start : std::numeric_limits<double>::infinity();
    if (nextStart - lastEnd <= 5) return 1;
    // Fades over one second once the linger ends: with a last word ending at 10 and the next line
    // at 20, visibility is 1 at 14, 0.5 at 14.5 and 0 at 15. The final line has an infinite gap,
    // so it fades too.
    const double x = layout_math::clamp01(t - (lastEnd + linger));
    return 1 - x * x * (3 - 2 * x);
}

double LyricsTimeline::progress(const ScriptWord& word, double t) {
    return layout_math::clamp01((t - word.start) / std::max(word.end - word.start, 0.05));
}

double LyricsTimeline::typed(const ScriptWord& word, double t, double typingTime) {
    // Typing never outlasts the word unless the 0.05 floor applies, which also prevents division
    // by zero.
    const double d = std::max(std::min(typingTime, word.end - word.start), 0.05);
    return layout_math::clamp01((t - word.start + onset) / d);
}

double LyricsTimeline::ease(double elapsed, double duration) {
    const double c = layout_math::clamp01(elapsed / std::max(duration, 0.001));
    return c * c * (3 - 2 * c);
}

}  // namespace tolvin
