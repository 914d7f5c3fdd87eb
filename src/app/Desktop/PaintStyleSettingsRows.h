#pragma once
// The settings rows that paint the playing song's cover on every screen in three of the painted
// kinds (swirl, watercolour, chrome), one "Paint Cover" button each. Stateless: the buttons are
// off without a cover and while the engine applies, and follow its applying state as it changes.
#include "app/Desktop/DesktopSceneController.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View PaintStyleSettingsRows(const DesktopWallpapers& wallpapers, bool hasCover);

}  // namespace tolvin
