#pragma once
// The General page's own sections: the window's look, opening at login, the displays, saving
// battery, about and quit. Each carries its search anchor ("general.look", "general.login",
// "general.displays", "general.energy", "general.about", "general.quit").
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Island/DisplayPlan.h"
#include "core/Rendering/SaveBattery.h"
#include "core/Settings/SettingsLook.h"

namespace tolvin {

class LoginItem;
class Preferences;
class SettingsLookStore;
class SettingsNavigator;

// The four window looks as thumbnails, bound to the store.
View SettingsLookSection(SettingsLookStore& store);
// One look's thumbnail: its backdrop with two bars of ink (black on Day, white on the others).
View LookSwatch(SettingsLook look);
// The open-at-login hero, with the last registration failure under it.
View LoginSection(std::shared_ptr<LoginItem> loginItem);
// "Save battery": read from the defaults once when the section first shows, then changed only by
// its own menu, which writes the choice and has the frame scheduler re-evaluate when it differs.
View SaveBatterySection();
// The choice a stored "energy.saveBattery" gives.
SaveBattery storedSaveBattery();
// Picks a choice the way the menu does: true when it changed anything.
bool chooseSaveBattery(SaveBattery& mode, SaveBattery choice);
View AboutSection();
// The About section's "Replay" menu: the setup from its first step, or the tour (its first stop,
// then the setup's last step, which shows it).
void replaySetup(const std::shared_ptr<SettingsNavigator>& navigator);
void replayTour(const std::shared_ptr<SettingsNavigator>& navigator);
View QuitSection();

// What the program shows on each listed display, recomputed at every render.
struct Shows {
    std::optional<std::string> island;
    std::set<std::string> copies;
    std::optional<std::set<std::string>> lyrics;  // absent: lyrics unavailable or desktop lyrics off
    std::optional<std::string> scene;
    std::vector<DisplayInfo> screens;

    Shows(std::vector<DisplayInfo> screens, const Preferences& preferences, bool lyricsAvailable);
    // The same from parts already known (tests, and the section above).
    Shows(std::vector<DisplayInfo> screens, const DisplayPlan& plan, std::optional<std::set<std::string>> lyrics,
          std::optional<std::string> scene);

    // The island's rule: "Every display" and a picked display need the every-display switch on.
    static DisplayRule rule(const Preferences& preferences);
    std::string summary(const DisplayInfo& display) const;
    std::string lyricsValue() const;
    std::string sceneValue() const;
};

// The "Displays" section: one line with a single display; with more, what shows on each, the
// island's picker ("Island shows on") and links to the settings of the rest.
View DisplaysSection(std::shared_ptr<Preferences> preferences, std::function<void()> onDisplayChange, bool lyricsAvailable);
namespace DisplaysSectionText {
std::string oneDisplay(const std::optional<DisplayInfo>& display);
}
// The displays the section lists: the fleet's, else the connected ones, without fakes.
std::vector<DisplayInfo> listedDisplays(const std::vector<DisplayInfo>& connected);

}  // namespace tolvin
