#pragma once
// On-off settings kept as plain booleans in the standard defaults, read and written by every
// settings card. Readers observe one revision counter, so any switch that changes (here, in
// another part of the app, or in another process through the defaults file watch) re-renders
// them. Keys and their defaults belong to the callers. Main thread only.
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/State.h"

namespace tolvin {

class DefaultsSwitches {
public:
    // The one instance, over the standard defaults.
    static DefaultsSwitches& shared();
    explicit DefaultsSwitches(std::shared_ptr<platform::UserDefaults> defaults);
    DefaultsSwitches(const DefaultsSwitches&) = delete;
    DefaultsSwitches& operator=(const DefaultsSwitches&) = delete;

    // An observed read: the cached value, else the stored boolean, else `fallback`.
    bool value(const std::string& key, bool fallback);
    // Writes the defaults always; readers hear of it only when the cached value changes.
    void set(const std::string& key, bool on);
    platform::ui::Binding<bool> binding(const std::string& key, bool fallback);
    // Re-reads every cached key after a change of the defaults; notifies readers at most once.
    void refresh();

    long revision() const { return revision_.peek(); }

private:
    void observeIfNeeded();

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<long> revision_{0};
    std::map<std::string, bool> cache_;
    std::map<std::string, bool> fallbacks_;
    platform::ObserverToken observer_;
    bool observing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace AppIcon {
// The application's icon (the bundle's Resources/<CFBundleIconFile>.png, "AppIcon.png" when the
// Info.plist names none) as a `size` × `size` point image; an empty (clear) image of that size
// when the icon cannot be had. `scale` is pixels per point.
platform::ImageRef image(double size, double scale = 1);
}  // namespace AppIcon

}  // namespace tolvin
