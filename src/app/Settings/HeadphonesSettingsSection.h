#pragma once
// The headphones page's choice of how the player's sound button shows headphones: the turning
// model or the symbol, kept under "headphones.look". Main thread.
#include "core/Headphones/HeadphoneModel.h"
#include "platform/ui/View.h"

namespace tolvin {

class HeadphoneLookStore;

// The picture of one choice: the symbol, or the model at rest that loops while the pointer is
// over it (a still model with animations off; the symbol when the model is not allowed).
struct HeadphoneLookThumb {
    HeadphoneLook look = HeadphoneLook::symbol;
    bool modelAllowed = false;
    HeadphoneModelKind kind = HeadphoneModelKind::earbudsWithTips;

    platform::ui::View body() const;
    static const char* accessibilityLabel(HeadphoneLook look);
};

struct HeadphonesSettingsSection {
    HeadphoneLookStore& store;

    platform::ui::View body() const;
    // Whether the model may show: the bridge is published and the feature is on there.
    static bool modelActive();
    static const char* footnote(bool active);
};

}  // namespace tolvin
