#pragma once
// One screen's lock-stage geometry around the desktop's own lock-screen clock (top) and password
// field (bottom): the stage's clock, the free content area and the music in it. Points, origin
// at the top left, y down.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace tolvin {

// How the player is drawn: the glass card alone, or a record above a smaller card.
enum class LockCardStyle { card, vinyl };
std::string_view rawValue(LockCardStyle style);
std::optional<LockCardStyle> lockCardStyleFromRawValue(std::string_view raw);
namespace LockCardStyles {
inline constexpr std::array<LockCardStyle, 2> allCases{LockCardStyle::card, LockCardStyle::vinyl};
}

struct LockLayout {
    // Only the primary screen gets music.
    enum class Role { primary, secondary };

    static constexpr double clearance = 24;
    static constexpr double minimumVinyl = 120;

    platform::Size screen;
    Role role = Role::primary;
    LockCardStyle style = LockCardStyle::card;  // a record that does not fit is laid out as card
    platform::Rect systemClock;
    platform::Rect passwordZone;
    platform::Rect clock;
    platform::Rect content;
    std::optional<platform::Rect> card;
    std::optional<platform::Rect> vinyl;

    LockLayout(platform::Size screen, double topInset, Role role, LockCardStyle style);

    // card, then vinyl, each when present.
    std::vector<platform::Rect> musicRects() const;
    // Every music rectangle inside the screen and clear of both system areas.
    bool isClear() const;

    bool operator==(const LockLayout&) const = default;
};

std::string_view rawValue(LockLayout::Role role);
std::optional<LockLayout::Role> lockLayoutRoleFromRawValue(std::string_view raw);

}  // namespace tolvin
