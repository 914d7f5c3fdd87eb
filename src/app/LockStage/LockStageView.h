#pragma once
// The lock stage's root view for one screen and its clock and caption. Main thread.
//
// Back to front: the cover backdrop, the lyrics picture with its second line (lyrics step,
// primary screen), the clock, the player flow (primary screen) and, under the clock on the lyrics
// step, the split look's cover panel or a one-line caption of the song.
//
//   ViewHost host([=] { return LockStageView{model, layout}.body(); }, layout.screen, scale);
#include <memory>
#include <optional>
#include <string>

#include "app/LockStage/LockStageModel.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lock/LockLayout.h"
#include "core/Lyrics/LyricsLook.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"

namespace platform {
class Window;
}

namespace tolvin {

struct LockStageView {
    std::shared_ptr<LockStageModel> model;
    LockLayout layout;
    bool liveLyrics = true;
    bool showsBackdrop = true;
    // The window the lyrics picture draws in (none in a render).
    std::weak_ptr<platform::Window> window{};

    platform::ui::View body() const;

    // The stage's colours while it shows the song's words over the lyrics look's backdrop: a
    // black or white backdrop reads as that single colour; over the cover, the text is chosen
    // against the cover darkened as the words darken it (at least 0.57), so the clock stays
    // readable where the lyrics lay their scrim. Without processed art, the blurred background's.
    static CoverPalette palette(const LyricsLook& look, LockStageModel& model);
    // How the stage's pieces come and go with a step change; none for an immediate one. The
    // clock runs linearly over the change's duration and the opacity follows the step's own curve
    // (the player's: LockFlowGeometry::curve), so the pieces fade in step with the player.
    struct FlowFade {
        platform::ui::Animation clock;
        platform::ui::Transition transition;
    };
    static std::optional<FlowFade> flowFade(const LockFlowMotion& motion);
};

// The stage's own clock in `rect` (view points, y down): the abbreviated date over the time in
// the locale's hour cycle, serif, redrawn each minute.
platform::ui::View LockClockView(const CoverPalette& palette, const platform::Rect& rect);

namespace LockClock {
inline constexpr const char* dateSkeleton = "EEEMMMd";
inline constexpr const char* timeSkeleton = "JJmm";
inline constexpr double minimumDateSize = 13;
double dateSize(const platform::Rect& rect);
double timeSize(const platform::Rect& rect);
}  // namespace LockClock

// The caption under the clock: title and artist of the song the cover shows, one line, centred
// at `at`; empty without a track.
platform::ui::View LockLyricsCaption(std::shared_ptr<LockStageModel> model, const CoverPalette& palette, double width,
                                     platform::Point at);
// The caption's text: the non-empty of title and artist, joined by " · ".
std::string lockCaptionText(const std::optional<PlaybackSnapshot>& snapshot);

}  // namespace tolvin
