/*
 * Checks a raw property reply and copies out its 32-bit values, then reduces a window's type and
 * state lists to one level, with an absent list simply having no say.
 */
#include "platform/windows/WindowListLayer.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::optional<std::vector<std::uint32_t>> decodeItems32(const PropertyReply& reply, std::uint32_t expectedType,
                                                        std::size_t maxItems) {
    if (reply.type == 0 || reply.type != expectedType || reply.format != 32 || reply.bytesAfter != 0) return std::nullopt;
    // The byte count must match exactly: 3 items need 12 bytes.
    if (reply.items > maxItems || std::size_t(reply.items) * 4 != reply.value.size()) return std::nullopt;
    std::vector<std::uint32_t> out(reply.items);
    // An empty value is a valid empty list, and its data pointer may be null.
    if (!out.empty()) std::memcpy(out.data(), reply.value.data(), reply.value.size());
    return out;
}

namespace WindowListLayer {

std::int64_t rank(bool isOverrideRedirect, const std::optional<std::vector<std::uint32_t>>& types,
                  const std::optional<std::vector<std::uint32_t>>& states, const WindowListAtoms& atoms) {
    if (isOverrideRedirect) return overrideRedirect;
    // Atom 0 means none, so an atom left unset matches nothing, not even a 0 in the list.
    auto is = [](std::uint32_t value, std::uint32_t atom) { return atom != 0 && value == atom; };
    if (types) {
        for (std::uint32_t t : *types) {
            if (is(t, atoms.typeDesktop)) return desktop;
            if (is(t, atoms.typeDock)) return dock;
            if (is(t, atoms.typeNormal) || is(t, atoms.typeDialog) || is(t, atoms.typeUtility) ||
                is(t, atoms.typeToolbar) || is(t, atoms.typeMenu) || is(t, atoms.typeSplash))
                break;
        }
    }
    if (states) {
        auto has = [&](std::uint32_t atom) {
            return atom != 0 && std::find(states->begin(), states->end(), atom) != states->end();
        };
        if (has(atoms.stateAbove)) return above;
        if (has(atoms.stateBelow)) return below;
    }
    return normal;
}

}  // namespace WindowListLayer
}  // namespace platform
