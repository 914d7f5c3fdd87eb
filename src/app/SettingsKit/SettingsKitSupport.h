#pragma once
// Helpers shared by the kit's sources (not for callers of the kit).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "platform/ui/PopoverToggle.h"

namespace tolvin {

// The kit's sources speak the view layer's vocabulary unqualified.
using namespace platform::ui;
using platform::Color;
using platform::kInfinity;
using platform::Point;
using platform::Rect;
using platform::RoundedCornerStyle;
using platform::Size;
using platform::Font;
using platform::FontWeight;

}  // namespace tolvin

namespace tolvin::kit {

// A card row's record of whether a tile sits in it (for the divider's inset).
struct TileReport {
    bool hasTile = false;
};
extern const platform::ui::EnvironmentKey<std::shared_ptr<TileReport>> tileReportKey;
// The tint settingsControls() installs.
extern const platform::ui::EnvironmentKey<platform::Color> tintKey;

// The environment of the body being built (a plain one outside a build).
const platform::ui::Environment& environment();
// The animation a change made by the user gets: the control spring, none under reduce motion.
std::optional<platform::ui::Animation> userChange(const platform::ui::Environment& e);
// Runs `write` inside the control spring's transaction (plainly under reduce motion), so the
// control's implicit values animate only for changes the user made.
void changeByUser(bool reduceMotion, const std::function<void()>& write);
platform::Color mix(platform::Color a, platform::Color b, double t);
std::string upper(std::string s);
// A button whose look comes from `look(label, pressed)`; it adds no dimming of its own.
View pressable(const View& label, std::function<void()> action, std::function<View(const View&, bool)> look);
// The label scaled to 0.97 while pressed, eased over 0.12 s; still under reduce motion.
View pressScaled(const View& label, bool pressed);
using platform::ui::PopoverToggle;
using platform::ui::popoverToggle;
// Opacity 0.4 when the environment disables it.
View dimmedWhenDisabled(const View& v);

}  // namespace tolvin::kit
