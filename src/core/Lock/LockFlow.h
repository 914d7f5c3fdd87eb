#pragma once
// The walk between the lock stage's three steps (card, big cover, lyrics), the motion of each
// change, and each step's geometry inside the layout's content rectangle.
#include <optional>
#include <string_view>

#include "core/Lock/LockFlowStep.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

class LockFlow {
public:
    explicit LockFlow(LockFlowStep start = LockFlowStep::card) : step_(start) {}

    LockFlowStep step() const { return step_; }
    // lyrics is drawn as cover while no lyrics are available.
    LockFlowStep shown(bool lyricsAvailable) const;
    // A click on the cover; true when the step changed.
    bool tapCover(bool lyricsAvailable);
    // A click on the stage outside the music; true when the step changed.
    bool back(bool lyricsAvailable);
    void go(LockFlowStep to) { step_ = to; }

    // The line under the card for a drawn step; none under the lyrics.
    static std::optional<std::string_view> hint(LockFlowStep shown, bool lyricsAvailable);

    bool operator==(const LockFlow&) const = default;

private:
    LockFlowStep step_;
};

struct LockFlowMotion {
    double duration = 0;  // seconds; 0: no animation
    double blur = 0;      // points
    double scale = 1;
    bool movesGeometry = false;  // false: a plain crossfade

    static const LockFlowMotion none;
    static constexpr double intoLyrics = 0.8;
    static constexpr double outOfLyrics = 0.5;
    static constexpr double grow = 0.45;
    static constexpr double crossfade = 0.25;

    // From the old drawn step to the new one.
    static LockFlowMotion between(LockFlowStep from, LockFlowStep to, bool reduceMotion);

    bool operator==(const LockFlowMotion&) const = default;
};

struct LockFlowLayout {
    static constexpr platform::Size baseCard{330, 138};
    static constexpr double cardAspect = 138.0 / 330.0;
    static constexpr double minimumCover = 64;

    platform::Rect content;
    double scale = 1;
    platform::Rect card;
    platform::Rect hint;
    std::optional<platform::Rect> smallCover;  // absent when smaller than minimumCover
    platform::Rect bigCover;
    platform::Rect coverCard;
    platform::Rect coverHint;

    // Allocation-free: the stage builds one per view update.
    LockFlowLayout(const platform::Rect& content, double screenWidth);

    platform::Rect cardFor(LockFlowStep step) const { return step == LockFlowStep::card ? card : coverCard; }
    platform::Rect hintFor(LockFlowStep step) const { return step == LockFlowStep::card ? hint : coverHint; }
    std::optional<platform::Rect> coverFor(LockFlowStep step) const {
        return step == LockFlowStep::card ? smallCover : std::optional<platform::Rect>(bigCover);
    }

    bool operator==(const LockFlowLayout&) const = default;
};

}  // namespace tolvin
