/*
 * Turns swipes and wheel ticks into page steps and picks what a cover click does. Gesture phases
 * add up travel and page at most once, while ticks outside a gesture ignore travel and are spaced
 * by a cooldown. In both, rightward means backward.
 */
#include "core/Island/SwipePager.h"

#include <cmath>

namespace tolvin {

std::optional<PageDirection> SwipePager::feed(const Input& input) {
    // With a threshold of 50, travel of 60 across and 30 down fires, as 45 < 60; with 40 down it
    // does not, as 60 is not below 60.
    auto fires = [this]() -> std::optional<PageDirection> {
        // Only a clearly horizontal swipe pages.
        if (std::abs(travelX) >= threshold && 1.5 * std::abs(travelY) < std::abs(travelX)) {
            firedThisGesture = true;
            return travelX >= 0 ? PageDirection::backward : PageDirection::forward;
        }
        return std::nullopt;
    };
    switch (input.phase) {
        case Phase::ended:
        case Phase::cancelled:
            travelX = 0;
            travelY = 0;
            firedThisGesture = false;
            return std::nullopt;
        case Phase::began:
            firedThisGesture = false;
            travelX = input.dx;
            travelY = input.dy;
            return fires();
        case Phase::changed:
            travelX += input.dx;
            travelY += input.dy;
            // Travel keeps adding up after a step, but the flag blocks another until the gesture
            // ends or a new one begins.
            if (firedThisGesture) return std::nullopt;
            return fires();
        case Phase::momentum:
            // Coasting after the fingers lift never pages.
            return std::nullopt;
        case Phase::none:
            // A vertical wheel never pages; written so NaN deltas page neither.
            if (input.isPrecise || !(std::abs(input.dx) > std::abs(input.dy))) return std::nullopt;
            // A tick held back here does not restart the cooldown, so steady scrolling still pages
            // at intervals.
            if (input.time - lastWheelStep < wheelCooldown) return std::nullopt;
            lastWheelStep = input.time;
            return input.dx >= 0 ? PageDirection::backward : PageDirection::forward;
    }
    return std::nullopt;
}

CoverClickAction CoverClicks::action(bool isBig, IslandPage page, bool lyricsAvailable) {
    if (!isBig) return CoverClickAction::openBig(IslandPage::nowPlaying);
    if (page == IslandPage::nowPlaying && lyricsAvailable) return CoverClickAction::showPage(IslandPage::lyrics);
    return CoverClickAction::showPage(IslandPage::nowPlaying);
}

}  // namespace tolvin
