#pragma once
// The Island page's own sections: the look thumbnails, the basics (size, idle wing, short notices,
// the island's pages), the "Island" rows under Advanced (display, hover delay, shape and artwork,
// notices over the player, the side volume) and the shelf. Every control writes the preferences
// or the island's appearance, which store it; nothing here keeps a setting.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Island/IslandLook.h"

namespace tolvin {

class IslandAppearance;
class Preferences;
class ShelfStore;

View IslandLookPreview(IslandLook look, bool compact);
View IslandLooksSection(std::shared_ptr<IslandAppearance> appearance);
View IslandLookExtras(std::shared_ptr<IslandAppearance> appearance);
View PlayerCoverRow(std::shared_ptr<IslandAppearance> appearance);
View IdleWingRow(std::shared_ptr<IslandAppearance> appearance);
// Whether the "Turn on Weather" note shows under the idle wing.
bool idleWingNeedsWeather(const IslandAppearance& appearance);
View IslandSizeRow(std::shared_ptr<Preferences> preferences);

View IslandBasicsSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance, bool brightnessAvailable);
namespace BrieflyShowRow {
View make(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance, bool brightnessAvailable);
// A peek's item: off while peeks as a whole are off; turning it on turns peeks on too.
Binding<bool> peek(bool (IslandAppearance::*get)() const, void (IslandAppearance::*set)(bool),
                   std::shared_ptr<IslandAppearance> appearance, std::shared_ptr<Preferences> preferences);
std::string summary(const Preferences& preferences, const IslandAppearance* appearance, bool brightnessAvailable);
}  // namespace BrieflyShowRow
View IslandPagesRow(std::shared_ptr<Preferences> preferences);
View IslandPagesList(std::shared_ptr<Preferences> preferences);
// Where a row dragged by `dy` points lands, as a list-move destination offset.
int islandPagesDestination(int from, double dy, int count);

View IslandMoreSection(std::shared_ptr<Preferences> preferences, std::shared_ptr<IslandAppearance> appearance,
                       std::function<void()> onDisplayChange);
// "instantly" for 0, else two decimals and "s" whatever the locale.
std::string hoverDelayText(double seconds);
View ShelfSection(std::shared_ptr<ShelfStore> shelf);

}  // namespace tolvin
