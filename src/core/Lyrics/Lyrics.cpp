/*
 * Maps lyrics kinds to and from their raw names, makes a line's estimated words when they are
 * first read, and finds the line and word for a track time. A pending word list is claimed by one
 * reader, who moves the state to filling, writes the list and publishes it as ready while other
 * readers wait. The time lookups bisect on line starts, so lines must be sorted by start.
 */
#include "core/Lyrics/Lyrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "core/Lyrics/LayoutMath.h"
#include "core/Lyrics/WordTiming.h"

namespace tolvin {

std::string_view rawValue(LyricsKind kind) {
    switch (kind) {
        case LyricsKind::synced: return "synced";
        case LyricsKind::plain: return "plain";
        case LyricsKind::instrumental: return "instrumental";
    }
    return "plain";
}

std::optional<LyricsKind> lyricsKindFromRawValue(std::string_view raw) {
    if (raw == "synced") return LyricsKind::synced;
    if (raw == "plain") return LyricsKind::plain;
    if (raw == "instrumental") return LyricsKind::instrumental;
    return std::nullopt;
}

// A line's words find their line from where they sit in it.
static_assert(std::is_standard_layout_v<LyricLine>);
// A growing vector moves its elements only if that cannot throw; otherwise it would copy each line
// with its words.
static_assert(std::is_nothrow_move_constructible_v<LyricLine>);

// Steps back from the address of the words member to the line around it. This holds only for a
// LyricWords inside a LyricLine, so one standing alone must never be pending.
const LyricLine& LyricWords::line() const {
    return *reinterpret_cast<const LyricLine*>(reinterpret_cast<const char*>(this) - offsetof(LyricLine, words));
}

// Returns ready or pending. The acquire load pairs with the release store in fill, so whoever sees
// ready also sees the finished list.
std::uint8_t LyricWords::settled() const {
    std::uint8_t s = state_.load(std::memory_order_acquire);
    while (s == filling) {
        state_.wait(s, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
    }
    return s;
}

void LyricWords::copy(const LyricWords& other) {
    if (other.settled() == ready) {
        list_ = other.list_;
        state_.store(ready, std::memory_order_release);
    } else {
        list_.clear();
        state_.store(pending, std::memory_order_release);
    }
}

void LyricWords::fill() const {
    std::uint8_t s = pending;
    // One thread wins the change from pending to filling and writes the list. For the others the
    // exchange fails, and settled waits for the winner or returns at once if the list is already
    // ready.
    if (state_.compare_exchange_strong(s, filling, std::memory_order_acq_rel)) {
        const LyricLine& owner = line();
        list_.clear();
        WordTiming::estimateInto(owner.text, owner.start, owner.end, list_);
        state_.store(ready, std::memory_order_release);
        state_.notify_all();
        return;
    }
    settled();
}

bool LyricWords::operator==(const LyricWords& other) const {
    // Two estimates still to make agree when their lines' text and times do.
    if (state_.load(std::memory_order_acquire) == pending && other.state_.load(std::memory_order_acquire) == pending) {
        const LyricLine& a = line();
        const LyricLine& b = other.line();
        if (a.text == b.text && a.start == b.start && a.end == b.end) return true;
    }
    // Reading both lists here makes any estimate that is still pending.
    return list() == other.list();
}

const Lyrics& Lyrics::instrumental() {
    static const Lyrics value{LyricsKind::instrumental, {}, {}, 0};
    return value;
}

bool Lyrics::hasWordTags() const {
    return std::any_of(lines.begin(), lines.end(), [](const LyricLine& l) { return l.wordsAreTimed; });
}

namespace {

// Index of the first line whose start is greater than t.
std::size_t firstStartAfter(const std::vector<LyricLine>& lines, double t) {
    // Starts of 0, 5, 5 and 9 with t = 5 give 3, so of lines that start together the last one is
    // taken.
    return static_cast<std::size_t>(
        std::upper_bound(lines.begin(), lines.end(), t, [](double v, const LyricLine& l) { return v < l.start; }) -
        lines.begin());
}

}  // namespace

std::optional<int> Lyrics::lineIndex(double t) const {
    if (kind != LyricsKind::synced || std::isnan(t)) return std::nullopt;
    const std::size_t after = firstStartAfter(lines, t);
    if (after == 0) return std::nullopt;
    const std::size_t candidate = after - 1;
    // Only the last line started is considered. With lines at 0 to 4 and 5 to 8, t = 4.5 lies in
    // the gap and gives none.
    if (t < lines[candidate].end) return static_cast<int>(candidate);
    return std::nullopt;
}

LyricsPosition Lyrics::position(double t) const {
    LyricsPosition p;
    if (kind != LyricsKind::synced || std::isnan(t)) return p;
    const std::size_t after = firstStartAfter(lines, t);
    // The next line is set whether or not a line is being sung, and stays empty once the last line
    // has started.
    if (after == 0) {
        if (!lines.empty()) p.nextLineIndex = 0;
    } else if (after < lines.size()) {
        p.nextLineIndex = static_cast<int>(after);
    }
    p.lineIndex = lineIndex(t);
    if (!p.lineIndex) return p;
    const LyricLine& line = lines[static_cast<std::size_t>(*p.lineIndex)];
    if (line.start < line.end) {
        p.lineProgress = layout_math::clamp01((t - line.start) / (line.end - line.start));
    } else {
        p.lineProgress = t >= line.start ? 1 : 0;
    }
    // The last word in line order that has started; word tags may come out of
    // order, so this walks rather than bisects (a line holds a few words).
    for (std::size_t i = line.words.size(); i > 0; --i) {
        const LyricWord& w = line.words[i - 1];
        if (w.start <= t) {
            p.wordIndex = static_cast<int>(i - 1);
            // A word without length counts as complete, which also avoids a division by zero. A
            // finished word stays at 1 until another takes over.
            p.wordProgress = w.start < w.end ? layout_math::clamp01((t - w.start) / (w.end - w.start)) : 1;
            break;
        }
    }
    return p;
}

}  // namespace tolvin
