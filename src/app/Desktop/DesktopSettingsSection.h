#pragma once
// The Desktop settings page's sections: the Scenes card (the desktop scene's switch, its look, and
// putting it on or taking it off the desktop) and the Wallpapers card (the wallpaper engine's
// switch, cover wallpapers, the transition between songs, the user's photos, the gallery and undo).
// Everything goes through the desktop scene controller, its wallpaper side and the feature registry;
// the transition style is stored under "wallpaper.transition".
#include <memory>

#include "platform/ui/View.h"

namespace tolvin {

class DesktopSceneController;

struct DesktopSettingsSection {
    enum class Part { scenes, wallpapers };

    std::shared_ptr<DesktopSceneController> desktop;
    Part part = Part::scenes;

    platform::ui::View body() const;
};

}  // namespace tolvin
