#pragma once
#include <memory>
#include <optional>

#include "core/App/DisplayChoice.h"
#include "core/App/PlayerPreference.h"
#include "core/Island/DisplayRef.h"
#include "core/Island/IslandSize.h"
#include "core/Island/PageOrder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

// The general island settings several areas share. Read from user defaults
// once, at creation; from then on this object is the source of truth and every
// assignment writes through to user defaults (also when the value is unchanged;
// observers hear only of real changes). Main thread only.
class Preferences {
public:
    // User-defaults keys.
    struct Keys {
        static constexpr const char* hoverDelay = "hoverDelay";
        static constexpr const char* showVolumeHUD = "showVolumeHUD";
        static constexpr const char* showBrightnessHUD = "showBrightnessHUD";
        static constexpr const char* display = "display";
        static constexpr const char* pickedDisplay = "pickedDisplay";
        static constexpr const char* player = "player";
        static constexpr const char* welcomed = "welcomed";
        static constexpr const char* pageOrder = "pageOrder";
        static constexpr const char* hiddenPages = "hiddenPages";
        static constexpr const char* shownPages = "shownPages";
        static constexpr const char* peeks = "peeks";
        static constexpr const char* peekWhenPlayerOpen = "peekWhenPlayerOpen";
        static constexpr const char* sideVolume = "sideVolume";
    };

    // Registers the general defaults (in memory only), then reads every setting.
    explicit Preferences(std::shared_ptr<platform::UserDefaults> defaults);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // Reads record the access for observation tracking.
    double hoverDelay() const { return hoverDelay_.get(); }
    bool showVolumeHUD() const { return showVolumeHUD_.get(); }
    bool showBrightnessHUD() const { return showBrightnessHUD_.get(); }
    DisplayChoice displayChoice() const { return displayChoice_.get(); }
    const std::optional<DisplayRef>& pickedDisplay() const { return pickedDisplay_.get(); }
    PlayerPreference playerPreference() const { return playerPreference_.get(); }
    bool hasBeenWelcomed() const { return hasBeenWelcomed_.get(); }
    const PageOrder& pageOrder() const { return pageOrder_.get(); }
    bool showPeeks() const { return showPeeks_.get(); }
    bool peekWhenPlayerOpen() const { return peekWhenPlayerOpen_.get(); }
    bool showSideVolume() const { return showSideVolume_.get(); }
    IslandSize islandSize() const { return islandSize_.get(); }
    bool islandSizeAvailable() const { return islandSizeAvailable_.get(); }

    void setHoverDelay(double seconds);
    void setShowVolumeHUD(bool on);
    void setShowBrightnessHUD(bool on);
    void setDisplayChoice(DisplayChoice choice);
    void setPickedDisplay(std::optional<DisplayRef> display);
    void setPlayerPreference(PlayerPreference preference);
    void setHasBeenWelcomed(bool welcomed);
    void setPageOrder(PageOrder order);
    void setShowPeeks(bool on);
    void setPeekWhenPlayerOpen(bool on);
    void setShowSideVolume(bool on);
    void setIslandSize(IslandSize size);
    // Set by the application once the island exists; never stored.
    void setIslandSizeAvailable(bool available) { islandSizeAvailable_.set(available); }

    // The registered fallbacks.
    static constexpr double defaultHoverDelay = 0.12;

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<double> hoverDelay_;
    platform::Observable<bool> showVolumeHUD_;
    platform::Observable<bool> showBrightnessHUD_;
    platform::Observable<DisplayChoice> displayChoice_;
    platform::Observable<std::optional<DisplayRef>> pickedDisplay_;
    platform::Observable<PlayerPreference> playerPreference_;
    platform::Observable<bool> hasBeenWelcomed_;
    platform::Observable<PageOrder> pageOrder_;
    platform::Observable<bool> showPeeks_;
    platform::Observable<bool> peekWhenPlayerOpen_;
    platform::Observable<bool> showSideVolume_;
    platform::Observable<IslandSize> islandSize_;
    platform::Observable<bool> islandSizeAvailable_;
};

}  // namespace tolvin
