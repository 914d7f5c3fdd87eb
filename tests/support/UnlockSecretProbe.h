#pragma once
// What an unlock secret keeps to itself, read by tests: the whole buffer it owned, wiped or not,
// so a test sees that the zeroes landed.
#include <cstdint>
#include <span>

#include "core/FaceUnlock/FaceUnlockTyping.h"

namespace tolvin {

class UnlockSecretProbe {
public:
    static std::span<const std::uint8_t> storage(const UnlockSecret& secret) { return secret.storage_.view(); }
};

}  // namespace tolvin
