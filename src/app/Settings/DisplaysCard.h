#pragma once
// The settings row that chooses where the island shows: the built-in display with the notch, the
// main display, every display, or one connected display picked by name. The choice goes into the
// preferences; each accepted change then runs `onChange`, which the host uses to place the island
// anew. The card keeps no state: every rendering reads the fleet's screens (or the system's), the
// preferences and the every-display switch afresh.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App/Preferences.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "core/Island/DisplayPlan.h"
#include "platform/ui/View.h"

namespace tolvin {

class DisplaysCard {
public:
    // The picker's selection: a general choice or one display by id.
    struct Target {
        enum class Kind { choice, screen };
        Kind kind = Kind::choice;
        DisplayChoice choice = DisplayChoice::notched;
        std::string screen;

        static Target of(DisplayChoice c) { return {Kind::choice, c, {}}; }
        static Target display(std::string id) { return {Kind::screen, DisplayChoice::notched, std::move(id)}; }
        friend bool operator==(const Target& a, const Target& b) {
            return a.kind == b.kind && (a.kind == Kind::choice ? a.choice == b.choice : a.screen == b.screen);
        }
    };
    // One entry of the menu, in order.
    struct Option {
        Target target;
        std::string label;
    };

    std::shared_ptr<Preferences> preferences;
    std::function<void()> onChange;
    std::string title;
    std::string identifier;
    // The switches the every-display feature is read and written through; the shared ones when null.
    DefaultsSwitches* switches = nullptr;

    // The defaults key of the every-display feature switch.
    static std::string everyDisplayKey();

    // The screens this rendering lists: the placing fleet's, else the system's.
    static std::vector<DisplayInfo> listedScreens();
    // The menu for these screens, and the index before which a divider goes (absent: none).
    std::vector<Option> options(const std::vector<DisplayInfo>& screens, std::optional<std::size_t>* divider = nullptr) const;
    // What the stored preferences select.
    Target current(const std::optional<DisplayInfo>& matched) const;
    // Writes a selection; false (and no `onChange`) when it names a display not listed.
    bool select(const Target& target, const std::vector<DisplayInfo>& screens) const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); }

private:
    DefaultsSwitches& switchStore() const { return switches ? *switches : DefaultsSwitches::shared(); }
    bool everyDisplayOn() const { return switchStore().value(everyDisplayKey(), true); }
};

}  // namespace tolvin
