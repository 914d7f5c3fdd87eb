#pragma once
// The views every notch sheet is drawn from: the frame that turns the sheet's animation state
// into a black notch-shaped card growing out of the notch, the common arrangement of the
// updater's sheets, and the look of their buttons.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Update/NotchSheet.h"
#include "platform/ui/Kit.h"
#include "platform/ui/View.h"

namespace tolvin {

// The root view of a sheet's panel: the content in a card of the notch's size (closed) or the
// sheet's (open), clipped to the notch shape, over a dark backdrop and a gradient that casts the
// shadow while open. On a screen without a physical notch nothing shows while closed.
platform::ui::View NotchSheetFrame(std::shared_ptr<NotchSheetModel> model, platform::ui::View content);

// The figures the frame draws for a given growth (0 closed, 1 open; springs pass beyond).
struct NotchSheetShapeAt {
    Rect card;            // inside the window, y down
    double topRadius = 0, bottomRadius = 0;
    double gradientStop = 1;  // where the solid black ends, as a fraction of the card's height
    double shadowOpacity = 0;
    double visibility = 1;    // 1 on a physical notch; else the growth, clamped
};
NotchSheetShapeAt notchSheetShape(const WelcomeGrowth& growth, bool physical, double grown, double openBottomRadius = 28);

// Symbol, title, message, an optional detail and the buttons, centred in a column.
platform::ui::View NotchSheetLayout(const std::string& symbol, const std::string& title, const std::string& message,
                                    platform::ui::View detail, platform::ui::View buttons);

// The sheets' capsule buttons: white and black text for the main action, faint white otherwise;
// 0.4 opacity when disabled, 0.97 scale while pressed.
platform::ui::ButtonStyle NotchSheetButtonStyle(bool prominent);

// A sheet button in that style. `shortcut`: the key command that presses it (Return for the
// default action, Escape for cancel); a disabled button takes neither clicks nor its key.
platform::ui::View NotchSheetButton(const std::string& title, bool prominent, std::optional<platform::ui::Command> shortcut,
                                    bool enabled, std::function<void()> action, const std::string& identifier);

}  // namespace tolvin
