#pragma once
// The settings window's chosen look, kept under "settings.look", and the backdrop painted behind
// the sidebar and the pages for each look. Main thread only.
#include <functional>
#include <memory>

#include "core/Settings/SettingsLook.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/View.h"

namespace tolvin {

class NowPlayingService;

class SettingsLookStore {
public:
    static SettingsLookStore& shared();
    explicit SettingsLookStore(std::shared_ptr<platform::UserDefaults> defaults);

    SettingsLook look() const { return look_.get(); }
    // A different look: stored, observers told, written to the defaults, then onChange.
    void setLook(SettingsLook look);
    std::function<void(SettingsLook)> onChange;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<SettingsLook> look_;
};

// The backdrop materials of the window. Linux has no behind-window material: each is a
// translucent tint of the colour the material shows (see docs/settings.md).
enum class BackdropMaterial { popover, hudWindow };

namespace SettingsBackdropColor {
inline constexpr platform::Color album{0.043, 0.031, 0.027};
inline constexpr platform::Color black{0.086, 0.086, 0.086};
inline constexpr platform::Color white{0.949, 0.949, 0.957};
inline constexpr platform::Color idle{0.28, 0.33, 0.45};
}  // namespace SettingsBackdropColor

// The window's colour scheme for a look.
platform::ui::ColorScheme settingsColorScheme(SettingsLook look);
BackdropMaterial backdropMaterial(SettingsLook look);
platform::ui::View VisualEffectBackdrop(BackdropMaterial material);
// The cover's tint glowing from the lower right over a near-black base (blue-grey with no cover).
platform::ui::View AlbumBackdrop(std::shared_ptr<NowPlayingService> nowPlaying);
platform::ui::View SettingsBackdrop(std::shared_ptr<NowPlayingService> nowPlaying, SettingsLookStore& store);

}  // namespace tolvin
