#pragma once
// Pieces of the lock stage's root view that the stage controller stands on. Main thread.
#include "app/LockStage/LockStageModel.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lyrics/LyricsLook.h"

namespace tolvin {

struct LockStageView {
    // The stage's colours while it shows the song's words over the lyrics look's backdrop: a
    // black or white backdrop reads as that single colour; over the cover, the text is chosen
    // against the cover darkened as the words darken it (at least 0.57), so the clock stays
    // readable where the lyrics lay their scrim. Without processed art, the blurred background's.
    static CoverPalette palette(const LyricsLook& look, LockStageModel& model);
};

}  // namespace tolvin
