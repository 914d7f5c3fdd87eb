#pragma once
// The X keysyms of the virtual key codes (platform/ui/KeyCodes.h).
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ui/KeyCodes.h"

namespace platform::KeyCode {
// The X keysym of a virtual key code, absent for codes this layer does not map.
std::optional<unsigned long> toX11Keysym(std::uint16_t code);
// The virtual key code of an X keysym (letters in either case).
std::optional<std::uint16_t> fromX11Keysym(unsigned long keysym);
// The key's name as xdotool and the X keysym tables spell it ("Left", "l", "F5").
std::optional<std::string_view> keysymName(std::uint16_t code);
}  // namespace platform::KeyCode
