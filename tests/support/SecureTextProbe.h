#pragma once
// What a password field's buffer keeps to itself, read by tests: the whole buffer, used or not,
// so a test sees that the zeroes landed.
#include <cstdint>
#include <span>

#include "platform/ui/SecureText.h"

namespace platform::ui {

class SecureTextProbe {
public:
    static std::span<const std::uint8_t> storage(const SecureText& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.bytes_.data()), text.bytes_.size()};
    }
};

}  // namespace platform::ui
