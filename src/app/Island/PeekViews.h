#pragma once
// The small pieces system peeks, HUDs and the idle wing are drawn from: the round peek icon,
// the accessory on a peek's right (battery ring or Focus capsule), the battery ring, the
// 16-step level bar and the wing beside the notch when nothing plays.
//
// A peek's one-off animations (the ring filling and counting up, the headphone icon's turn)
// belong to that peek's id: a replacing peek of the same kind starts from its own beginning and
// never shows the level of the peek before it.
#include <cstdint>
#include <optional>
#include <string>

#include "app/Island/IslandAppearance.h"
#include "core/Island/Notch.h"
#include "core/Island/PeekQueue.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace tolvin {

// Whether the view being built is under Reduce Motion (false outside a build).
bool buildReducesMotion();

// What the idle wing shows, from the wing that shows and its sources.
struct WingContent {
    std::string symbol;
    std::string value;
    platform::Color valueTint = platform::Color::white();
    std::string accessibilityLabel;
    friend bool operator==(const WingContent&, const WingContent&) = default;
};
WingContent wingContent(IdleWing wing, const std::optional<HeadphoneDevice>& headphones,
                        const std::optional<WingTemperature>& temperature);

// The colour a peek's icon is drawn in.
platform::Color systemPeekIconColor(const Peek& peek);
// The ring's tint: green while charging, else red at 20 % or less, else white.
platform::Color batteryRingTint(const Peek& peek);

// A peek's symbol that bounces once when the peek with this id shows it: each new peek bounces
// again (even of the same kind), and a replacing peek starts from rest.
platform::ui::View PeekBounce(platform::ui::View symbol, std::int64_t peekID);
// The round icon of a peek. `modelAllowed` says whether the 3D headphone model may be used;
// until that model exists the symbol is always drawn.
platform::ui::View SystemPeekIcon(const Peek& peek, bool modelAllowed);
// The battery ring or Focus state capsule on a peek's right; empty for other peeks.
platform::ui::View SystemPeekAccessory(const Peek& peek);
// A ring that fills to `level` when it appears (at once under Reduce Motion).
platform::ui::View BatteryRing(double level, platform::Color tint, double size = 24);
// 16 steps, lit by LevelSteps; the caller frames it.
platform::ui::View SegmentedLevel(double level);
// The idle wing: symbol left of the notch, value right of it, the row as high as the notch.
platform::ui::View WingView(const IslandAppearance& appearance, const NotchSpec& notch);

}  // namespace tolvin
