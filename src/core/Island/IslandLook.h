#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "core/Geometry/Geometry.h"
#include "core/Island/IslandModel.h"
#include "core/Island/IslandSize.h"
#include "core/Island/Notch.h"

namespace tolvin {

// How the island is painted. Stored under "island.look" as the case name.
enum class IslandLook { classic, floating, liquid, frosted };
inline constexpr std::array<IslandLook, 4> allIslandLooks = {IslandLook::classic, IslandLook::floating,
                                                             IslandLook::liquid, IslandLook::frosted};
inline constexpr std::string_view islandLookDefaultsKey = "island.look";
std::string_view rawValue(IslandLook look);
std::optional<IslandLook> islandLookFromRawValue(std::string_view raw);
std::string_view title(IslandLook look);
std::string_view summary(IslandLook look);
bool isGlass(IslandLook look);
// Case-blind, hyphens and spaces ignored; "liquidglass" and "glass" also name `liquid`.
std::optional<IslandLook> islandLookNamed(std::string_view name);

// The island's shape on a display without a camera notch. Stored under "island.notchlessShape".
enum class NotchlessShape { pill, tab };
inline constexpr std::array<NotchlessShape, 2> allNotchlessShapes = {NotchlessShape::pill, NotchlessShape::tab};
inline constexpr std::string_view notchlessShapeDefaultsKey = "island.notchlessShape";
std::string_view rawValue(NotchlessShape shape);
std::optional<NotchlessShape> notchlessShapeFromRawValue(std::string_view raw);
std::string_view title(NotchlessShape shape);

// What the closed island shows beside the notch while nothing plays. Stored under "island.idleWing".
enum class IdleWing { off, headphones, weather };
inline constexpr std::array<IdleWing, 3> allIdleWings = {IdleWing::off, IdleWing::headphones, IdleWing::weather};
inline constexpr std::string_view idleWingDefaultsKey = "island.idleWing";
std::string_view rawValue(IdleWing wing);
std::optional<IdleWing> idleWingFromRawValue(std::string_view raw);
std::string_view title(IdleWing wing);

// How the island body meets the screen's top edge, and its shadow.
struct IslandSurfaceStyle {
    struct Outline {
        enum class Kind { attached, detached };
        Kind kind = Kind::attached;
        double gap = 0;           // detached: the body's top lies this far below the top edge
        double cornerRadius = 0;  // detached only

        static Outline attached() { return {}; }
        static Outline detached(double gap, double cornerRadius) { return {Kind::detached, gap, cornerRadius}; }
        friend bool operator==(const Outline&, const Outline&) = default;
    };

    Outline outline;
    IslandLook look = IslandLook::classic;
    double shadowOpacity = 0;

    static constexpr double floatGap = 6;
    // The largest gap `resolve` gives.
    static double maxGap(const NotchSpec& notch) { return notch.size.height + floatGap; }

    static IslandSurfaceStyle resolve(IslandMode::Kind mode, IslandLook look, const NotchSpec& notch,
                                      NotchlessShape notchless, const IslandGeometry& geometry);
    static IslandSurfaceStyle resolve(const IslandMode& mode, IslandLook look, const NotchSpec& notch,
                                      NotchlessShape notchless, const IslandGeometry& geometry) {
        return resolve(mode.kind(), look, notch, notchless, geometry);
    }

    double gap() const { return outline.kind == Outline::Kind::detached ? outline.gap : 0; }
    // A detached body has no flared top corners.
    Size bodySize(const IslandGeometry& geometry) const;
    // A hanging body's rectangle reaches down by the gap, the strip above it included.
    Rect hotRect(const Rect& rect) const;

    friend bool operator==(const IslandSurfaceStyle&, const IslandSurfaceStyle&) = default;
};

// Segments of the HUD's level bar.
struct LevelSteps {
    static constexpr int count = 16;
    // 0 … 16; any positive level lights at least one. A level that is not a number lights none.
    static int lit(double level);
    // A whole percentage 0 … 100.
    static int percent(double level);
};

// The turning record of the player page.
struct RecordSpin {
    static constexpr double degreesPerSecond = 200;
    static constexpr double maxStep = 0.1;  // a stalled frame never jumps the record more than 20 degrees

    // The angle after dt seconds, within 0 … 360.
    static double advanced(double angle, double dt);
    // Only the record turns, while the song plays in the open island and motion is not reduced.
    static bool shouldTurn(IslandPlayerCover cover, bool isPlaying, bool isOpen, bool reduceMotion) {
        return cover == IslandPlayerCover::vinyl && isPlaying && isOpen && !reduceMotion;
    }
};

}  // namespace tolvin
