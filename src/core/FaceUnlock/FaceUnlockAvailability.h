#pragma once
// The switch that holds face unlock back in this build, the texts that announce it as coming,
// and the gates every caller asks (always with isShipping as the shipping flag).
#include <string_view>

namespace tolvin {

class FeatureRegistry;

namespace FaceUnlockAvailability {

inline constexpr bool isShipping = false;
inline constexpr std::string_view badge = "Coming soon";
inline constexpr std::string_view comingSoonLine = "Face Unlock is coming in a later update.";
inline constexpr std::string_view sidebarStatus = "Soon";

// Shipping, and the registry reports the feature active (the scan path, the settings page).
bool isActive(const FeatureRegistry& registry, bool shipping);
// Shipping, and the feature switched on and available (the readiness and the gate's conditions).
bool isPresent(const FeatureRegistry& registry, bool shipping);

// How a lock is met.
struct LockResponse {
    enum class Kind { ready, nothing, setupHint };
    Kind kind = Kind::nothing;
    bool scanAtOnce = false;  // ready only

    static LockResponse ready(bool scanAtOnce) { return {Kind::ready, scanAtOnce}; }
    static LockResponse nothing() { return {}; }
    static LockResponse setupHint() { return {Kind::setupHint, false}; }
    friend bool operator==(const LockResponse&, const LockResponse&) = default;
};
LockResponse lockResponse(bool featureActive, bool setupReady, bool scanOnLock, bool shipping);

}  // namespace FaceUnlockAvailability

}  // namespace tolvin
