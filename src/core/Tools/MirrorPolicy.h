#pragma once
// When the camera mirror runs: only while the user asked for it, the island is open and the
// camera may be used. Closing the island withdraws the request, so the camera never comes back
// on by itself.
#include <optional>
#include <string_view>

#include "core/App/InitialValues.h"

namespace tolvin {

struct MirrorPolicy {
    // The camera permission as last known.
    enum class Access { unknown, allowed, denied };
    static std::string_view rawValue(Access access);
    static std::optional<Access> fromRawValue(std::string_view raw);

    bool requested = InitialValues::MirrorPolicy::requested;
    bool islandOpen = InitialValues::MirrorPolicy::islandOpen;
    Access access = *fromRawValue(InitialValues::MirrorPolicy::access);

    bool shouldRun() const { return requested && islandOpen && access == Access::allowed; }
    // The tile shows itself switched on (the preview, or a waiting or refused notice).
    bool isVisible() const { return requested && islandOpen; }

    // Flips the request, only while the island is open.
    void toggle() {
        if (islandOpen) requested = !requested;
    }
    void dismiss() { requested = false; }
    void setIslandOpen(bool open) {
        islandOpen = open;
        if (!open) requested = false;
    }

    friend bool operator==(const MirrorPolicy&, const MirrorPolicy&) = default;
};

inline std::string_view MirrorPolicy::rawValue(Access access) {
    switch (access) {
        case Access::unknown: return "unknown";
        case Access::allowed: return "allowed";
        case Access::denied: return "denied";
    }
    return "unknown";
}

inline std::optional<MirrorPolicy::Access> MirrorPolicy::fromRawValue(std::string_view raw) {
    if (raw == "unknown") return Access::unknown;
    if (raw == "allowed") return Access::allowed;
    if (raw == "denied") return Access::denied;
    return std::nullopt;
}

}  // namespace tolvin
