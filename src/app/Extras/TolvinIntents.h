#pragma once
// The actions run against the application from outside it, all alike: gather the world from the
// services, decide, apply the effect through one service, answer with the decided message. On
// Linux they are reached as `Vantor intent <action>` over the instance socket, and the launcher's
// actions of the desktop entry run that command.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Extras/IntentLogic.h"

namespace tolvin {

// A failure with the sentence the user is told.
struct TolvinIntentError : std::runtime_error {
    explicit TolvinIntentError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

enum class GlowSwitch { toggle, on, off };

namespace GlowSwitches {
const std::vector<GlowSwitch>& allCases();
inline constexpr std::string_view typeDisplayName = "Diduv Switch";
}  // namespace GlowSwitches
std::string_view rawValue(GlowSwitch mode);
std::string_view displayName(GlowSwitch mode);  // "Toggle", "On", "Off"
TolvinIntent intentOf(GlowSwitch mode);

// One action with its title; the glow's action takes its mode.
struct IntentAction {
    std::string_view type;   // "NextTrackIntent"
    std::string_view title;  // "Next Track"
    bool returnsValue = false;  // the answer is also a text value (the current song)
};
namespace IntentActions {
// The six actions, in their order.
const std::vector<IntentAction>& all();
// The action that runs this intent (the three glow intents share "Set Diduv").
const IntentAction& of(TolvinIntent intent);
}  // namespace IntentActions

// The launcher's ready-made actions, in their order.
struct IntentShortcut {
    TolvinIntent intent;  // the action, the glow's with its default mode
    std::vector<std::string> phrases;  // "%app%" stands for the application's name
    std::string_view shortTitle;
    std::string_view systemImage;
};
namespace TolvinShortcuts {
const std::vector<IntentShortcut>& all();
// The freedesktop icon of a shortcut: its symbol's theme icon, else the application's own.
std::string iconName(const IntentShortcut& shortcut);
}  // namespace TolvinShortcuts

struct IntentResult {
    std::string dialog;
    std::optional<std::string> value;  // the current song's text
};

// Runs one action on the main loop against the published bridge. Throws TolvinIntentError with
// the user's sentence when it did not succeed (nothing was changed then).
IntentResult perform(TolvinIntent intent);

}  // namespace tolvin
