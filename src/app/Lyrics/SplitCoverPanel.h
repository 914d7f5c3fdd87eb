#pragma once
// The cover column of the split lyrics look, laid over the lyrics picture by its host: the
// cover (or a placeholder), the title, the artist and a live progress bar with its times, all
// placed by SplitLayout for the size the panel is offered (the host gives it the picture's
// size). Every part is drawn in one text colour, which hosts take from
// LyricsStageController::panelText.
#include <optional>
#include <string>

#include "core/Lock/PaletteColor.h"
#include "core/Lyrics/LyricsLook.h"
#include "core/Media/PlaybackModel.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace tolvin {

struct LockArt;

struct SplitCoverPanel {
    platform::ImageRef art;                   // none: the placeholder
    std::string title;                        // shown as given
    std::string artist;
    std::optional<PlaybackSnapshot> snapshot; // none: no bar, no times
    PaletteColor text;

    platform::ui::View body() const;

    // The bar's texts for a position and a duration (0 or less: unknown).
    struct Times {
        std::string elapsed;
        std::string remaining;  // "-m:ss", or "Live" without a duration
        std::string accessibilityValue;  // "1:05 of 3:20"
        double fraction = 0;
    };
    static Times times(double position, double duration);
};

}  // namespace tolvin
