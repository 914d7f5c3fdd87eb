/*
 * Shows the app's status item and keeps its menu matched to the app's state. state() takes a
 * snapshot of the player, features, island and lyrics stage, StatusMenuPlan turns it into rows,
 * and rebuild() makes menu items from them and remembers the rows in shown_. That happens at
 * creation, whenever the menu asks for an update, and from stateChanged() when the rows on show
 * would differ. A chosen row comes back through perform(). The island and the stage are held
 * weakly and looked up at each use, so either may go first.
 */
#include "app/Extras/LyricCardController.h"
#include "app/Island/IslandLyricCard.h"
#include "app/Shell/StatusItemController.h"

#include "core/App/ProductIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Island/PageCatalog.h"
#include "core/Media/PlayerScripts.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/WeakAction.h"
#include "platform/windows/Event.h"
#include "platform/windows/WindowServer.h"
#include "platform/foundation/TestEvents.h"

namespace tolvin {

std::shared_ptr<StatusItemController> StatusItemController::make(std::shared_ptr<NowPlayingService> nowPlaying,
                                                                  std::shared_ptr<FeatureRegistry> features,
                                                                  Callbacks callbacks,
                                                                  std::shared_ptr<platform::WindowServer> server,
                                                                  std::weak_ptr<IslandController> island) {
    if (!server) server = platform::WindowServer::sharedPointer();
    auto controller = std::make_shared<StatusItemController>(Private{}, std::move(nowPlaying), std::move(features),
                                                             std::move(callbacks), std::move(server));
    // The rest of the wiring waits for the shared_ptr: makeItem() binds its actions through
    // weak_from_this(), which is still empty inside the constructor.
    controller->island_ = std::move(island);
    controller->menu_->menuNeedsUpdate = platform::weakAction(controller, [](StatusItemController& self, platform::Menu&) {
        // Each opening may ask for shuffle and repeat afresh. The rows are then built from what is
        // known now; an answer that comes later arrives through the extras subscription below.
        self.extrasAsked_ = false;
        self.refreshPlayerExtras();
        self.rebuild();
    });
    // Fills the menu before its first opening and gives stateChanged() a plan in shown_ to compare
    // with.
    controller->rebuild();
    // The playing song and its shuffle and repeat may come in while the menu is on show (the
    // extras read as it opened, say): an open menu, or a tray's copy, shows them.
    if (controller->nowPlaying_) {
        auto changed = platform::weakAction(controller, &StatusItemController::stateChanged);
        controller->watches_.push_back(controller->nowPlaying_->currentProperty().subscribe(changed));
        controller->watches_.push_back(controller->nowPlaying_->extrasProperty().subscribe(changed));
    }
    return controller;
}

StatusItemController::StatusItemController(Private, std::shared_ptr<NowPlayingService> nowPlaying,
                                           std::shared_ptr<FeatureRegistry> features, Callbacks callbacks,
                                           std::shared_ptr<platform::WindowServer> server)
    : nowPlaying_(std::move(nowPlaying)),
      features_(std::move(features)),
      callbacks_(std::move(callbacks)),
      server_(std::move(server)),
      menu_(std::make_shared<platform::Menu>()) {
    statusItem_ = server_->makeStatusItem(-2);  // square
    statusItem_->symbolName = symbolName;
    statusItem_->accessibilityDescription = ProductInfo::name;
    statusItem_->isTemplate = true;
    statusItem_->menu = menu_;
    statusItem_->update();
}

StatusItemController::~StatusItemController() {
    // Ends the subscriptions first, so no state change reaches the item while it is taken down.
    watches_.clear();
    tray_.reset();  // leaves the tray before the item goes
    if (server_ && statusItem_) server_->removeStatusItem(statusItem_);
}

void StatusItemController::setLyricsStage(std::weak_ptr<LyricsStageController> stage) {
    lyricsStage_ = std::move(stage);
    // The old stage's watch is dropped even when the new pointer is empty, so a replaced stage no
    // longer triggers updates.
    stageWatch_ = {};
    // A tray keeps the rows on show: the stage's item follows it opening and closing.
    if (auto s = lyricsStage_.lock())
        stageWatch_ = s->stateProperty().subscribe(platform::weakAction(weak_from_this(), &StatusItemController::stateChanged));
}

bool StatusItemController::serveTray(std::shared_ptr<platform::dbus::BusConnection> bus, std::filesystem::path iconFolder) {
    // The tray works on the same status item, and so on the same menu. False means that no tray
    // item was started.
    tray_ = platform::tray::StatusNotifierItem::start(std::move(bus), server_, statusItem_,
                                                      {.iconFolder = std::move(iconFolder)});
    return static_cast<bool>(tray_);
}

void StatusItemController::refreshPlayerExtras() {
    // Shuffle and repeat are otherwise read only while the island is open: the menu reads them
    // itself, and shows what comes back.
    if (!nowPlaying_ || (features_ && !features_->isActive(FeatureCatalog::playerExtras))) return;
    // Stays false when no song is playing. If the menu opens with no song and one turns up while
    // it is open, stateChanged() finds false and asks again; with the song present, the flag
    // becomes true and further changes do not repeat the request.
    extrasAsked_ = nowPlaying_->current().has_value();
    nowPlaying_->refreshExtras();
}

void StatusItemController::stateChanged() {
    // A tray keeps the rows on show between openings; the menu window only while it is open.
    if (!statusItem_->isHostedOutside() && !statusItem_->isMenuOpen()) return;
    // A song that turns up while the menu is open (the first reading after launch, say) has its
    // shuffle and repeat read too, once.
    if (statusItem_->isMenuOpen() && !extrasAsked_ && nowPlaying_ && nowPlaying_->current() && !nowPlaying_->extras())
        refreshPlayerExtras();
    // Both properties can change without altering a row. Comparing plans first keeps an open menu
    // from being cleared and refilled for nothing.
    if (StatusMenuPlan::build(state()) == shown_) return;
    rebuild();
    statusItem_->menuDidChange();
}

// Collects all that the plan depends on, without changing anything, so stateChanged() can call it
// just to compare. A source that is absent leaves its fields at their defaults.
StatusMenuState StatusItemController::state() const {
    StatusMenuState s;
    if (nowPlaying_) {
        s.current = nowPlaying_->current();
        s.extras = nowPlaying_->extras();
        // Capabilities belong to the app that plays the current song, so they are asked for only
        // when there is one.
        if (s.current) s.capabilities = nowPlaying_->capabilities(s.current->app);
    }
    if (features_) {
        s.menuBarExtras = features_->isActive(FeatureCatalog::menuBarExtras);
        s.playerExtras = features_->isActive(FeatureCatalog::playerExtras);
        s.bigIsland = features_->isActive(FeatureCatalog::bigIsland);
    }
    if (auto island = island_.lock()) {
        std::vector<StatusMenuState::Page> pages;
        for (IslandPage page : island->visiblePages()) {
            const auto descriptor = PageCatalog::descriptor(page);
            pages.push_back({page, descriptor.title(), descriptor.symbol()});
        }
        // Assigned whenever the island exists, even if it has no visible pages; without an island
        // the field is left untouched.
        s.islandPages = std::move(pages);
    }
    // Set only while a stage exists and both the stage and the lyrics features are active. Without
    // a feature registry the stage alone is enough.
    if (auto stage = lyricsStage_.lock())
        if (!features_ || (features_->isActive(FeatureCatalog::lyricsStage) && features_->isActive(FeatureCatalog::lyrics)))
            s.lyricsStageOpen = stage->state().isOpen();
    if (auto island = island_.lock()) s.canOpenLyricCard = LyricCardController::canOpen(lyricCardSource(*island));
    // The updater hands in its check; without one the entry stays out of the menu.
    s.updater = static_cast<bool>(callbacks_.checkForUpdates);
    return s;
}

// Turns one planned row into a menu item, and calls itself for the rows of a submenu.
std::shared_ptr<platform::MenuItem> StatusItemController::makeItem(const StatusMenuItem& item) {
    if (item.isSeparator) return platform::MenuItem::separator();
    std::function<void()> action;
    // A row of kind none gets an empty action, not one that would call perform() for nothing.
    if (item.action.kind != StatusMenuAction::Kind::none) {
        // The action is copied into the handler because the planned row it came from is replaced
        // at the next rebuild, while the menu item may still be held elsewhere.
        action = platform::weakAction(weak_from_this(), [a = item.action](StatusItemController& self) { self.perform(a); });
    }
    auto out = platform::MenuItem::make(item.title, std::move(action), item.keyEquivalent);
    // The plan has modifier flags of its own, so each is translated by name and not by copying the
    // bits: command with option sets the platform's command and option flags.
    std::uint32_t modifiers = 0;
    if (item.modifiers & StatusMenuItem::command) modifiers |= platform::ModifierFlags::command;
    if (item.modifiers & StatusMenuItem::option) modifiers |= platform::ModifierFlags::option;
    if (item.modifiers & StatusMenuItem::control) modifiers |= platform::ModifierFlags::control;
    out->keyEquivalentModifiers = modifiers;
    out->isEnabled = item.enabled;
    out->isChecked = item.checked;
    out->symbolName = item.symbol;
    if (!item.submenu.empty()) {
        out->submenu = std::make_shared<platform::Menu>(item.title);
        for (const auto& sub : item.submenu) out->submenu->addItem(makeItem(sub));
    }
    return out;
}

void StatusItemController::rebuild() {
    static const platform::Logger log(ProductInfo::bundleID, "status-item");
    // The same Menu object is emptied and refilled, since the status item holds a pointer to it.
    menu_->removeAllItems();
    const StatusMenuState now = state();
    auto items = StatusMenuPlan::build(now);
    for (const auto& item : items) menu_->addItem(makeItem(item));
    // shown_ must describe exactly what menu_ now holds, because stateChanged() decides by it.
    // items has been moved from after this, so the code below reads shown_.
    shown_ = std::move(items);
    std::string extras;
    if (now.extras)
        extras = std::string(", shuffle ") + (now.extras->shuffle ? "on" : "off") + ", repeat " +
                 std::string(rawValue(now.extras->repeatMode));
    // front() requires the plan to hold at least one row.
    log.debug("status menu rebuilt: ", shown_.size(), " items, ", platform::priv(shown_.front().title), extras);
    // With test events on, the titles of the top-level rows are reported, with shuffle and repeat
    // only when they are known. Submenu rows are not included.
    if (platform::testEvents::enabled()) {
        nlohmann::json titles = nlohmann::json::array();
        for (const auto& item : shown_) titles.push_back(item.title);
        nlohmann::json fields{{"titles", titles}};
        if (now.extras) {
            fields["shuffle"] = now.extras->shuffle;
            fields["repeat"] = std::string(rawValue(now.extras->repeatMode));
        }
        platform::testEvents::emit("menu.rebuilt", fields);
    }
}

// Carries out a chosen row. The app may have changed since the row was built, so each target is
// checked again here, and a choice whose target has gone does nothing.
void StatusItemController::perform(const StatusMenuAction& action) {
    using K = StatusMenuAction::Kind;
    switch (action.kind) {
        case K::none: return;
        case K::send:
            if (nowPlaying_ && action.command) nowPlaying_->send(*action.command);
            return;
        case K::sendIfExtras:
            // The feature can be switched off while the row is still on show, so it is tested
            // again at the moment of choice.
            if (features_ && !features_->isActive(FeatureCatalog::playerExtras)) return;
            if (nowPlaying_ && action.command) nowPlaying_->send(*action.command);
            return;
        case K::sendExtra:
            // Through the island where there is one: it adds the like peek.
            if (!action.command) return;
            // The command goes one way or the other: straight to the player only when the island
            // is gone, so it is not sent twice.
            if (auto island = island_.lock()) island->sendExtra(*action.command);
            else if (nowPlaying_) nowPlaying_->send(*action.command);
            return;
        case K::openBigIsland:
            if (auto island = island_.lock()) island->openBig();
            return;
        case K::openIsland:
            if (auto island = island_.lock()) island->open(action.page);
            return;
        case K::openSettings:
            if (callbacks_.openSettings) callbacks_.openSettings();
            return;
        case K::checkForUpdates:
            if (callbacks_.checkForUpdates) callbacks_.checkForUpdates();
            return;
        case K::about:
            if (callbacks_.about) callbacks_.about();
            return;
        case K::quit:
            if (callbacks_.quit) callbacks_.quit();
            return;
        case K::toggleLyricsStage:
            if (auto stage = lyricsStage_.lock()) stage->perform(LyricsStageAction::toggle());
            return;
        case K::openLyricCard:
            // The card's source is taken from the island at the moment of choice, not when the
            // menu was built.
            if (auto island = island_.lock()) LyricCardController::shared()->open(lyricCardSource(*island));
            return;
    }
}

}  // namespace tolvin
