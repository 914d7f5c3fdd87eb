#pragma once
// Whether the desktop asks for less motion, kept current for the view layer
// (platform::ui::setSystemReducesMotion) from launch on.
//
// GNOME and GTK keep it as org.gnome.desktop.interface "enable-animations" (false: reduce motion).
// It is read through the desktop portal layer (platform::portal::DesktopPortal's Settings.Read)
// and followed through its SettingChanged, taken only from the portal's current owner; it is read
// again whenever a portal comes (back). Without a portal it is read once through the view layer's
// reader (gsettings), and not followed. Where no source answers, our
// preference "reduceMotion" in the user defaults stands in, and is followed. The lyrics look store,
// when given, hears what the desktop says. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsLookStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/portal/DesktopPortal.h"

namespace tolvin {

class ReduceMotionWatch : public std::enable_shared_from_this<ReduceMotionWatch> {
public:
    static constexpr const char* preferenceKey = "reduceMotion";

    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;  // the standard ones when null
        std::optional<std::string> busAddress;              // absent: the session bus
        // Reads the desktop's value off the main thread when the portal does not answer; the view
        // layer's readDesktopEnableAnimations when empty.
        std::function<std::optional<bool>()> fallbackRead;
        // Told the desktop's setting whenever a source answers or it changes; none when null.
        LyricsLookStore* lyricsLook = nullptr;
    };

    static std::shared_ptr<ReduceMotionWatch> make(Environment environment);
    static std::shared_ptr<ReduceMotionWatch> make();
    ~ReduceMotionWatch();

    // Applies the preference at once, then asks the desktop.
    void start();

    // The desktop's "enable-animations", absent until a source answered.
    const std::optional<bool>& desktopEnablesAnimations() const { return desktop_; }
    // What the view layer was last told.
    bool reducesMotion() const { return reduces_; }
    // Runs after each change of reducesMotion().
    std::function<void()> onChange;

    struct Private {};
    ReduceMotionWatch(Private, Environment environment);

private:
    void apply();
    void desktopAnswered(bool enablesAnimations);
    void askPortal();
    void portalAnswered(platform::portal::PortalStatus status, const platform::portal::BusValue& value);
    void fallBack();

    Environment env_;
    std::optional<bool> desktop_;
    bool preference_ = false;
    bool reduces_ = false;
    std::shared_ptr<platform::portal::DesktopPortal> portal_;
    platform::dbus::SlotPtr changed_;
    platform::ObserverToken defaultsToken_;
    bool fellBack_ = false;
};

}  // namespace tolvin
