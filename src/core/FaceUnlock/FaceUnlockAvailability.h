#pragma once

namespace tolvin {

// Whether face unlock ships in this build. It is held back: its settings page announces it.
struct FaceUnlockAvailability {
    static constexpr bool isShipping = false;
};

}  // namespace tolvin
