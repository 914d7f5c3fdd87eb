#pragma once
// The modifier keys of a key or mouse event, as bits.
#include <cstdint>

namespace platform {

namespace ModifierFlags {
constexpr std::uint32_t shift = 1u << 17;
constexpr std::uint32_t control = 1u << 18;
constexpr std::uint32_t option = 1u << 19;
constexpr std::uint32_t command = 1u << 20;
constexpr std::uint32_t capsLock = 1u << 16;
constexpr std::uint32_t deviceIndependentMask = shift | control | option | command | capsLock;
// On Linux the command modifier of shortcuts is Ctrl; only in a combination that also names
// control does command stand for the Super key. This gives the keys a combination really means.
constexpr std::uint32_t onLinux(std::uint32_t m) {
    return ((m & command) && !(m & control)) ? ((m & ~command) | control) : m;
}
}  // namespace ModifierFlags

}  // namespace platform
