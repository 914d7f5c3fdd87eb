/*
 * Drives the lock stage from card to big cover to lyrics and back, and works out how each change
 * moves and where things sit. The stored step may be lyrics while none are available, so clicks
 * are decided on the step that shown() reports and only then written to the stored one. The motion
 * table compares two drawn steps, and the layout computes the rectangles of both arrangements at
 * once, so switching steps needs no new layout.
 */
#include "core/Lock/LockFlow.h"

#include <algorithm>

namespace tolvin {

using platform::Rect;

// ---- LockFlowStep ---------------------------------------------------------------------------

std::string_view rawValue(LockFlowStep step) {
    switch (step) {
    case LockFlowStep::card: return "card";
    case LockFlowStep::cover: return "cover";
    case LockFlowStep::lyrics: return "lyrics";
    }
    return "card";
}

std::optional<LockFlowStep> lockFlowStepFromRawValue(std::string_view raw) {
    for (auto s : LockFlowSteps::allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

namespace LockFlowSteps {
std::string_view title(LockFlowStep step) {
    switch (step) {
    case LockFlowStep::card: return "Card";
    case LockFlowStep::cover: return "Big cover";
    case LockFlowStep::lyrics: return "Lyrics";
    }
    return "";
}
}  // namespace LockFlowSteps

// ---- LockFlow -------------------------------------------------------------------------------

LockFlowStep LockFlow::shown(bool lyricsAvailable) const {
    // The stored step is left alone, so the lyrics come back by themselves once they are available
    // again.
    return step_ == LockFlowStep::lyrics && !lyricsAvailable ? LockFlowStep::cover : step_;
}

bool LockFlow::tapCover(bool lyricsAvailable) {
    const LockFlowStep before = step_;
    // Switching on the drawn step matters when lyrics are stored but unavailable: the user sees
    // the cover, so the click leads to the card and returns true. On drawn lyrics a click changes
    // nothing.
    switch (shown(lyricsAvailable)) {
    case LockFlowStep::card: step_ = LockFlowStep::cover; break;
    case LockFlowStep::cover: step_ = lyricsAvailable ? LockFlowStep::lyrics : LockFlowStep::card; break;
    case LockFlowStep::lyrics: break;
    }
    return step_ != before;
}

bool LockFlow::back(bool lyricsAvailable) {
    const LockFlowStep before = step_;
    switch (shown(lyricsAvailable)) {
    case LockFlowStep::card: break;
    // Also reached from stored lyrics drawn as the cover, so one click is enough to get to the
    // card.
    case LockFlowStep::cover: step_ = LockFlowStep::card; break;
    case LockFlowStep::lyrics: step_ = LockFlowStep::cover; break;
    }
    return step_ != before;
}

std::optional<std::string_view> LockFlow::hint(LockFlowStep shown, bool lyricsAvailable) {
    switch (shown) {
    case LockFlowStep::card: return "Click the cover to enlarge it";
    case LockFlowStep::cover: return lyricsAvailable ? "Click the cover for the lyrics" : "No timed lyrics for this song";
    case LockFlowStep::lyrics: return std::nullopt;
    }
    return std::nullopt;
}

// ---- LockFlowMotion -------------------------------------------------------------------------

const LockFlowMotion LockFlowMotion::none{0, 0, 1, false};

LockFlowMotion LockFlowMotion::between(LockFlowStep from, LockFlowStep to, bool reduceMotion) {
    // The order of these tests counts: an unchanged step gets no animation even with reduced
    // motion, and reduced motion wins over the lyrics transitions.
    if (from == to) return none;
    if (reduceMotion) return {crossfade, 0, 1, false};
    if (to == LockFlowStep::lyrics) return {intoLyrics, 28, 1.3, true};
    if (from == LockFlowStep::lyrics) return {outOfLyrics, 28, 1.3, true};
    return {grow, 0, 1, true};
}

// ---- LockFlowLayout -------------------------------------------------------------------------

LockFlowLayout::LockFlowLayout(const Rect& content_, double sw) : content(content_) {
    const double x = content.minX(), y = content.minY(), w = content.width(), h = content.height();
    const double cap = std::clamp(0.2 * sw, 330.0, 420.0);
    double s = std::min(w, cap) / baseCard.width;
    double m = 166 * s;  // card 138, gap 10, hint 18
    // Too little height shrinks the card block to fit, but not below 0.7: a height of 150 gives
    // about 0.90, while 100 gives 0.7 and a block of 116.2 that overflows.
    if (h < m) {
        s = std::max(h / 166, 0.7);
        m = 166 * s;
    }
    scale = s;
    // Height left for a cover after the card block and the 22 gap. With sw 1500, a wide content
    // and h 600, s is 1 and room is 412, so small is 112.5 and big is 390.
    const double room = std::max(h - m - 22 * s, 0.0);
    const double small = std::min(0.62 * room, std::min(std::max(0.075 * sw, 96.0), 180.0));
    const bool drawsSmall = small >= minimumCover;
    const double midX = x + w / 2;
    const double cardW = baseCard.width * s, cardH = baseCard.height * s;

    const double stack = m + (drawsSmall ? small + 22 * s : 0);
    // Clamped at 0 so that a stack taller than the content starts at its top and runs over at the
    // bottom only.
    const double top = y + std::max((h - stack) / 2, 0.0);
    if (drawsSmall) smallCover = Rect(midX - small / 2, top, small, small);
    card = Rect(midX - 165 * s, top + (drawsSmall ? small + 22 * s : 0), cardW, cardH);
    hint = Rect(card.minX(), card.maxY() + 10 * s, cardW, 18 * s);

    const double target = std::min({w, 0.26 * sw, room, 560.0});
    // Keeps the big cover from being smaller than the small one on narrow screens: at sw 300 the
    // target is at most 78, while small can be 96.
    const double big = std::max(target, small);
    // Without room big is 0 and its gap is dropped, so the card stays where the card step has it
    // and bigCover is an empty rectangle.
    const double stack2 = m + (big > 0 ? 22 * s + big : 0);
    const double top2 = y + std::max((h - stack2) / 2, 0.0);
    bigCover = Rect(midX - big / 2, top2, big, big);
    coverCard = Rect(card.minX(), big > 0 ? top2 + big + 22 * s : top2, cardW, cardH);
    coverHint = Rect(card.minX(), coverCard.maxY() + 10 * s, cardW, 18 * s);
}

}  // namespace tolvin
