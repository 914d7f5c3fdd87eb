#pragma once
// The lyrics stage's rules: its two presentations, open and closed states, the actions every
// entry point sends and the reducer over them, and the window, chrome, style and inset rules the
// stage's controller and view apply. Rectangles are in screen points, origin at the lower left.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/LyricsLook.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

enum class LyricsStagePresentation { fullScreen, window };

namespace lyrics_stage_presentation {
const std::vector<LyricsStagePresentation>& allCases();
std::string rawValue(LyricsStagePresentation p);
std::optional<LyricsStagePresentation> fromRawValue(std::string_view raw);
std::string title(LyricsStagePresentation p);
LyricsStagePresentation toggled(LyricsStagePresentation p);
// A loosely typed name: letters only, any case ("Full-Screen", "win", "Windowed").
std::optional<LyricsStagePresentation> fromName(std::string_view name);
}  // namespace lyrics_stage_presentation

struct LyricsStageState {
    std::optional<LyricsStagePresentation> openAs;  // none: closed

    static LyricsStageState open(LyricsStagePresentation p) { return {p}; }
    static LyricsStageState closed() { return {}; }
    bool isOpen() const { return openAs.has_value(); }
    std::optional<LyricsStagePresentation> presentation() const { return openAs; }
    bool operator==(const LyricsStageState&) const = default;
};

struct LyricsStageAction {
    enum class Kind { open, toggle, close, switchPresentation };
    Kind kind = Kind::toggle;
    std::optional<LyricsStagePresentation> presentation;  // open only; none: the default

    static LyricsStageAction open(std::optional<LyricsStagePresentation> p = std::nullopt) { return {Kind::open, p}; }
    static LyricsStageAction toggle() { return {Kind::toggle, std::nullopt}; }
    static LyricsStageAction close() { return {Kind::close, std::nullopt}; }
    static LyricsStageAction switchPresentation() { return {Kind::switchPresentation, std::nullopt}; }
    bool operator==(const LyricsStageAction&) const = default;
};

struct LyricsStageInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const LyricsStageInsets&) const = default;
};

namespace LyricsStagePolicy {
inline constexpr platform::Size minimumSize{480, 300};
inline constexpr platform::Size defaultWindowSize{960, 600};
inline constexpr double chromeDelay = 2;
inline constexpr platform::Size minimumVisible{120, 80};

LyricsStageState reduce(const LyricsStageState& state, const LyricsStageAction& action,
                        LyricsStagePresentation defaultPresentation);
platform::Rect windowFrame(const std::optional<platform::Rect>& saved, const std::vector<platform::Rect>& screens,
                           const platform::Rect& preferred);
platform::Rect fit(const platform::Rect& rect, const platform::Rect& bounds);
bool showsChrome(std::optional<double> lastMove, double now, bool overStrip);
LyricsStyle nextStyle(LyricsStyle after);
LyricsStageInsets contentInsets(const platform::Size& size);
double captionY(const platform::Size& size, double titleBar);
}  // namespace LyricsStagePolicy

}  // namespace tolvin
