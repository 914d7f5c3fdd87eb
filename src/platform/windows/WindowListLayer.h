#pragma once
// How the on-screen window list ranks another program's window, from what its client window
// says of itself (EWMH): a desktop program's window lies under everything, a dock at 20, a window
// kept above at 3 and one kept below at -1, an override-redirect one (menus, tooltips) at 101, and
// every other at 0. The property replies are read strictly: a reply of the wrong type or format,
// or whose length disagrees with its items, counts as absent. No X11 headers here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// One GetProperty reply as the X server sends it: `type` (an atom, 0 for none), `format` (8, 16
// or 32), `items` (the value's length in format units), `bytesAfter` (what the read left), and
// the value's bytes in the client's byte order.
struct PropertyReply {
    std::uint32_t type = 0;
    int format = 0;
    std::uint32_t items = 0;
    std::uint32_t bytesAfter = 0;
    std::span<const std::uint8_t> value;
};

// The 32-bit items of a reply of type `expectedType` and format 32, at most `maxItems`; absent
// for anything else (no property, another type or format, a length that does not match the bytes,
// a value longer than asked for).
std::optional<std::vector<std::uint32_t>> decodeItems32(const PropertyReply& reply, std::uint32_t expectedType,
                                                        std::size_t maxItems);

// The atoms the ranking reads, as this display interned them.
struct WindowListAtoms {
    std::uint32_t typeDesktop = 0, typeDock = 0, typeNormal = 0, typeDialog = 0, typeUtility = 0,
                  typeToolbar = 0, typeMenu = 0, typeSplash = 0;
    std::uint32_t stateAbove = 0, stateBelow = 0;
};

namespace WindowListLayer {
inline constexpr std::int64_t desktop = -2147483628;  // the desktop picture's level
inline constexpr std::int64_t below = -1;
inline constexpr std::int64_t normal = 0;
inline constexpr std::int64_t above = 3;
inline constexpr std::int64_t dock = 20;
inline constexpr std::int64_t overrideRedirect = 101;
// The most a window's type and state lists are read for.
inline constexpr std::size_t maxAtoms = 64;

// The first type of `types` that this ranking knows decides (desktop, dock; the other known
// types rank as normal windows); without one, the state does (above before below).
std::int64_t rank(bool isOverrideRedirect, const std::optional<std::vector<std::uint32_t>>& types,
                  const std::optional<std::vector<std::uint32_t>>& states, const WindowListAtoms& atoms);
}  // namespace WindowListLayer

}  // namespace platform
