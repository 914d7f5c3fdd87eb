/*
 * Combines the shipping flag with the registry's answers, and decides how a lock is met; without
 * shipping every answer is negative.
 */
#include "core/FaceUnlock/FaceUnlockAvailability.h"

#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin {

namespace FaceUnlockAvailability {

bool isActive(const FeatureRegistry& registry, bool shipping) {
    return shipping && registry.isActive(FeatureCatalog::faceUnlock);
}

bool isPresent(const FeatureRegistry& registry, bool shipping) {
    return shipping && registry.isPresent(FeatureCatalog::faceUnlock);
}

LockResponse lockResponse(bool featureActive, bool setupReady, bool scanOnLock, bool shipping) {
    if (!featureActive || !shipping) return LockResponse::nothing();
    // `scanOnLock` matters only once setup is complete; before that an active feature yields the
    // hint.
    return setupReady ? LockResponse::ready(scanOnLock) : LockResponse::setupHint();
}

}  // namespace FaceUnlockAvailability

}  // namespace tolvin
