#pragma once
// Whether the beat glow is waiting for the sound it needs: switched on, in beat mode, and never
// asked for the system's audio, refused it, or failed to start hearing.
#include "core/Glow/GlowHearing.h"
#include "core/Glow/GlowSettings.h"

namespace tolvin {

inline bool glowNeedsAudio(bool isEnabled, GlowMode mode, GlowHearing hearing) {
    if (!isEnabled || mode != GlowMode::beat) return false;
    return hearing == GlowHearing::notAsked || hearing == GlowHearing::cannotHear || hearing == GlowHearing::failed;
}

}  // namespace tolvin
