#pragma once
// The lock screen page's two sections: the "Lock screen player" card (where the flow starts and
// the stage's background) and the "Card" section (what stands above the card and its glass).
// Both read the lock settings while they are built, so a change made anywhere shows at once, and
// write each choice straight to them.
#include <string>

#include "app/LockStage/LockSettings.h"
#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

struct LockFlowSettingsSection {
    LockSettings& lock;
    View body() const;
};

struct LockFlowMoreSection {
    LockSettings& lock;
    View body() const;
    // The note under the glass choice, ending with a full stop.
    static std::string glassNote(LockCardGlass glass);
};

}  // namespace tolvin
