/*
 * Stateless rules for the lyrics stage: text forms of a presentation, a reducer that turns a state
 * and an action into the next state, and geometry and style helpers. For window placement,
 * `windowFrame` chooses a screen for the saved frame or falls back to a centred default, and `fit`
 * settles the final size and position either way. `captionY` builds on the top share from
 * `contentInsets`.
 */
#include "core/Lyrics/LyricsStage.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace lyrics_stage_presentation {

const std::vector<LyricsStagePresentation>& allCases() {
    static const std::vector<LyricsStagePresentation> all{LyricsStagePresentation::fullScreen,
                                                          LyricsStagePresentation::window};
    return all;
}

std::string rawValue(LyricsStagePresentation p) {
    return p == LyricsStagePresentation::fullScreen ? "full-screen" : "window";
}

std::optional<LyricsStagePresentation> fromRawValue(std::string_view raw) {
    if (raw == "full-screen") return LyricsStagePresentation::fullScreen;
    if (raw == "window") return LyricsStagePresentation::window;
    return std::nullopt;
}

std::string title(LyricsStagePresentation p) {
    return p == LyricsStagePresentation::fullScreen ? "Full screen" : "Window";
}

LyricsStagePresentation toggled(LyricsStagePresentation p) {
    return p == LyricsStagePresentation::fullScreen ? LyricsStagePresentation::window
                                                    : LyricsStagePresentation::fullScreen;
}

// Drops everything but ASCII letters before matching, so "Full-Screen" and "full screen" both
// become "fullscreen"; `fromRawValue` needs the exact spelling.
std::optional<LyricsStagePresentation> fromName(std::string_view name) {
    std::string letters;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') letters += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z') letters += c;
    }
    if (letters == "fullscreen" || letters == "full") return LyricsStagePresentation::fullScreen;
    if (letters == "window" || letters == "win" || letters == "windowed") return LyricsStagePresentation::window;
    return std::nullopt;
}

}  // namespace lyrics_stage_presentation

namespace LyricsStagePolicy {

using platform::Rect;

LyricsStageState reduce(const LyricsStageState& state, const LyricsStageAction& action,
                        LyricsStagePresentation defaultPresentation) {
    using Kind = LyricsStageAction::Kind;
    switch (action.kind) {
    case Kind::open:
        // A named presentation wins even when the stage is already open. Without one, an open
        // stage keeps what it has; the default counts only when opening from closed.
        if (action.presentation) return LyricsStageState::open(*action.presentation);
        return state.isOpen() ? state : LyricsStageState::open(defaultPresentation);
    case Kind::toggle:
        return state.isOpen() ? LyricsStageState::closed() : LyricsStageState::open(defaultPresentation);
    case Kind::close:
        return LyricsStageState::closed();
    case Kind::switchPresentation:
        return state.isOpen() ? LyricsStageState::open(lyrics_stage_presentation::toggled(*state.openAs))
                              : LyricsStageState::closed();
    }
    return state;
}

// Size is settled first because the position limits depend on it. With bounds 1440 wide from 0, a
// rect at x 1000 and 960 wide keeps its width and moves to x 480. On an axis where the bounds are
// below `minimumSize`, the minimum wins and the window runs past the far edge.
Rect fit(const Rect& rect, const Rect& bounds) {
    const double w = std::min(std::max(bounds.width(), minimumSize.width), std::max(rect.width(), minimumSize.width));
    const double h =
        std::min(std::max(bounds.height(), minimumSize.height), std::max(rect.height(), minimumSize.height));
    const double x = std::min(std::max(bounds.maxX() - w, bounds.minX()), std::max(rect.minX(), bounds.minX()));
    const double y = std::min(std::max(bounds.maxY() - h, bounds.minY()), std::max(rect.minY(), bounds.minY()));
    return {std::floor(x), std::floor(y), std::round(w), std::round(h)};
}

Rect windowFrame(const std::optional<Rect>& saved, const std::vector<Rect>& screens, const Rect& preferred) {
    if (saved && saved->width() > 0 && saved->height() > 0 && !screens.empty()) {
        std::size_t best = 0;
        // Below any real area, so the first screen is taken even without overlap; the strict
        // comparison leaves ties with the earlier screen.
        double bestArea = -1;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const Rect overlap = saved->intersection(screens[i]);
            const double area = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
        const Rect overlap = saved->intersection(screens[best]);
        // At least 120 by 80 points must show on that screen, or the full side where the saved
        // frame is smaller; otherwise the default is used.
        if (overlap.width() >= std::min(saved->width(), minimumVisible.width) &&
            overlap.height() >= std::min(saved->height(), minimumVisible.height) && !overlap.isEmpty())
            return fit(*saved, screens[best]);
    }
    const Rect centred{preferred.midX() - defaultWindowSize.width / 2, preferred.midY() - defaultWindowSize.height / 2,
                       defaultWindowSize.width, defaultWindowSize.height};
    return fit(centred, preferred);
}

bool showsChrome(std::optional<double> lastMove, double now, bool overStrip) {
    if (overStrip) return true;
    if (!lastMove) return false;
    return now - *lastMove < chromeDelay;
}

LyricsStyle nextStyle(LyricsStyle after) {
    const auto& all = lyrics_style::allCases();
    auto at = std::find(all.begin(), all.end(), after);
    // The last style wraps to the first, and a style missing from the list starts there too. The
    // end test comes first because `std::next` of the end is undefined.
    if (at == all.end() || std::next(at) == all.end()) return all.front();
    return *std::next(at);
}

LyricsStageInsets contentInsets(const platform::Size& size) {
    const double w = size.width, h = size.height;
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {};
    // Insets are shares of the size, not points. A height of 600 gives 72 points at the top, 0.12;
    // a height of 300 asks for 64 points, about 0.213, and is capped at 0.2.
    const double side = std::min(std::max(0.06 * w, 24.0) / w, 0.1);
    return {std::min(std::max(0.12 * h, 64.0) / h, 0.2), side, std::min(std::max(0.07 * h, 24.0) / h, 0.12), side};
}

double captionY(const platform::Size& size, double titleBar) {
    const double top = contentInsets(size).top;
    // An infinite height gets a zero top inset, and infinity times zero would be NaN.
    const double h = std::isfinite(size.height) ? size.height : 0;
    return std::max(titleBar + 12, 0.55 * h * top);
}

}  // namespace LyricsStagePolicy

}  // namespace tolvin
