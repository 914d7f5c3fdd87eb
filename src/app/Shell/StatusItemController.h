#pragma once
// The application's one permanent presence on the desktop: the status item and its menu, rebuilt
// from the current state each time the menu is about to open. The island entries act on the island
// it is given, the lyrics stage item follows the stage's state and toggles it; the lyric card joins
// the menu when that part exists.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/Island/IslandController.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Media/NowPlayingService.h"
#include "core/App/StatusMenuPlan.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/dbus/BusConnection.h"
#include "platform/tray/StatusNotifierItem.h"
#include "platform/windows/Menu.h"

namespace platform {
class WindowServer;
}

namespace tolvin {

class StatusItemController : public std::enable_shared_from_this<StatusItemController> {
public:
    static constexpr const char* symbolName = "rectangle.topthird.inset.filled";

    struct Callbacks {
        std::function<void()> openSettings;
        std::function<void()> checkForUpdates;  // empty until there is an updater: no menu entry
        std::function<void()> about;  // activates the application and shows what it is
        std::function<void()> quit;   // the application's terminate
    };

    // Creates the item on `server` (the shared window server when null) and builds the menu once.
    // The island (held weakly; its owner keeps it) is the target of the island entries and of a
    // like, which it turns into a like peek; without one the menu has no island entries.
    static std::shared_ptr<StatusItemController> make(std::shared_ptr<NowPlayingService> nowPlaying,
                                                      std::shared_ptr<FeatureRegistry> features, Callbacks callbacks,
                                                      std::shared_ptr<platform::WindowServer> server = nullptr,
                                                      std::weak_ptr<IslandController> island = {});
    ~StatusItemController();

    // The state the menu shows now.
    StatusMenuState state() const;
    void rebuild();
    void perform(const StatusMenuAction& action);

    // The lyrics stage the menu's stage item shows and toggles (held weakly); none: no such item.
    void setLyricsStage(std::weak_ptr<LyricsStageController> stage);

    const std::shared_ptr<platform::StatusItem>& statusItem() const { return statusItem_; }
    const std::shared_ptr<platform::Menu>& menu() const { return menu_; }

    // Offers the item to the desktop's StatusNotifierItem tray on `bus` (its named icon written
    // into `iconFolder`). While a tray shows it, what plays and the player's extras update the
    // rows it shows as they change. False when the item could not be served there.
    bool serveTray(std::shared_ptr<platform::dbus::BusConnection> bus, std::filesystem::path iconFolder);
    const std::shared_ptr<platform::tray::StatusNotifierItem>& tray() const { return tray_; }

    struct Private {};
    StatusItemController(Private, std::shared_ptr<NowPlayingService> nowPlaying, std::shared_ptr<FeatureRegistry> features,
                         Callbacks callbacks, std::shared_ptr<platform::WindowServer> server);

private:
    std::shared_ptr<platform::MenuItem> makeItem(const StatusMenuItem& item);
    // A change of what plays: rebuilds the rows a tray or the open menu shows when they differ.
    void stateChanged();
    // Asks the player for its shuffle, repeat and like state as the menu opens.
    void refreshPlayerExtras();

    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<FeatureRegistry> features_;
    Callbacks callbacks_;
    std::shared_ptr<platform::WindowServer> server_;
    std::weak_ptr<IslandController> island_;
    std::weak_ptr<LyricsStageController> lyricsStage_;
    platform::ObserverToken stageWatch_;
    std::shared_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<platform::Menu> menu_;
    std::vector<StatusMenuItem> shown_;  // the plan the menu holds now
    std::shared_ptr<platform::tray::StatusNotifierItem> tray_;
    std::vector<platform::ObserverToken> watches_;
    bool extrasAsked_ = false;  // this opening asked the player for its extras
};

}  // namespace tolvin
