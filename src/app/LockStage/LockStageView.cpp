#include "app/LockStage/LockStageView.h"

#include "core/Lyrics/LyricsColours.h"

namespace tolvin {

CoverPalette LockStageView::palette(const LyricsLook& look, LockStageModel& model) {
    switch (look.backdrop) {
    case LyricsBackdrop::black: return CoverPalette({PaletteColor::black}, std::nullopt, 0);
    case LyricsBackdrop::white: return CoverPalette({PaletteColor::white}, std::nullopt, 0);
    case LyricsBackdrop::cover: break;
    }
    const auto art = model.cover->art();
    if (!art) return model.palette(LockBackground::blurred);
    const CoverPalette trial(art->samples, art->clockSamples, 0.25);
    const double x = LyricsColours::scrimFor(trial, LyricsBackdrop::cover);
    return CoverPalette(art->samples, art->clockSamples, 1 - 0.7 * (1 - x));
}

}  // namespace tolvin
