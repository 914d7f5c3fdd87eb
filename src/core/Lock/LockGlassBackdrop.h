#pragma once
// The two colours that stand for what lies behind the lock screen's glass card: a dark and a
// light representative, the samples at 5 % and 95 % of their luminance order, so a few extreme
// pixels do not decide the card's look. No samples give the neutral dark grey.
#include <vector>

#include "core/Lock/PaletteColor.h"

namespace tolvin {

struct LockGlassBackdrop {
    PaletteColor low;
    PaletteColor high;

    LockGlassBackdrop() : low(0.18, 0.18, 0.2), high(0.18, 0.18, 0.2) {}
    LockGlassBackdrop(PaletteColor low_, PaletteColor high_) : low(low_), high(high_) {}
    explicit LockGlassBackdrop(const std::vector<PaletteColor>& samples);

    static const LockGlassBackdrop neutral;

    bool operator==(const LockGlassBackdrop&) const = default;
};

}  // namespace tolvin
