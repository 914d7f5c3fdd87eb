#pragma once
#include <limits>
#include <optional>

#include "core/App/InitialValues.h"
#include "core/App/IslandPage.h"

namespace tolvin {

// Turns scroll input over the open island into at most one page step per gesture.
struct SwipePager {
    enum class Phase { began, changed, ended, cancelled, momentum, none };

    struct Input {
        double dx = 0;  // positive: the fingers moved right, whatever the scrolling setting
        double dy = 0;
        Phase phase = Phase::none;  // `none`: a wheel tick outside any gesture
        bool isPrecise = false;     // trackpad deltas
        double time = 0;            // seconds
        friend bool operator==(const Input&, const Input&) = default;
    };

    double threshold;
    double wheelCooldown;
    double travelX = InitialValues::SwipePager::travelX;
    double travelY = InitialValues::SwipePager::travelY;
    bool firedThisGesture = InitialValues::SwipePager::firedThisGesture;
    // So the first wheel tick is never held back.
    double lastWheelStep = InitialValues::SwipePager::lastWheelStep;

    SwipePager(double threshold, double wheelCooldown) : threshold(threshold), wheelCooldown(wheelCooldown) {}

    std::optional<PageDirection> feed(const Input& input);
    // The horizontal travel so far, or 0 once the gesture has fired.
    double travel() const { return firedThisGesture ? 0 : travelX; }
};

// What a click on the player's cover does.
struct CoverClickAction {
    enum class Kind { openBig, showPage };
    Kind kind = Kind::openBig;
    IslandPage page = IslandPage::nowPlaying;

    static CoverClickAction openBig(IslandPage page) { return {Kind::openBig, page}; }
    static CoverClickAction showPage(IslandPage page) { return {Kind::showPage, page}; }
    friend bool operator==(const CoverClickAction&, const CoverClickAction&) = default;
};

struct CoverClicks {
    // Closed or compact: open big on the player. Big: toggle player and lyrics.
    static CoverClickAction action(bool isBig, IslandPage page, bool lyricsAvailable);
};

}  // namespace tolvin
