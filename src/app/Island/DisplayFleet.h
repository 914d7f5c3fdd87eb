#pragma once
// The keeper of the island's display plan. At every placement the controller asks the fleet which
// connected screen hosts the island (from the user's display choice and the feature switch); the
// fleet then keeps a passive island on every other screen the plan names, and moves the island to
// such a screen when the pointer rests on its passive island for the hover delay, or clicks it.
//
// Main thread only. The fleet observes nothing itself: screen changes and display choices reach it
// through the controller's placements. Its pointer monitors exist only while a passive island is
// shown, and the pointer path is one hit test over the passive screens.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Island/IslandPanel.h"
#include "core/Island/DisplayPlan.h"
#include "core/Island/IslandModel.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class IslandController;

// What a passive island shows: the mode it mirrors and the body drawn for it. The content inside
// the body is one view (`PassiveIslandContent`): the island's own live face or idle wing.
IslandMode::Kind passiveMode(const IslandController* island);
platform::ui::View PassiveIslandContent(IslandController& island, const NotchSpec& notch, IslandMode::Kind mode);
// Mode changes morph the body with the island's own curve for the mode entered (reduce motion is
// read from the view environment). Holds the controller weakly: a gone island draws nothing.
platform::ui::View PassiveIslandView(std::weak_ptr<IslandController> island, const NotchSpec& notch);

// One passive island: a click-through panel one level below the island's, hosting a passive view.
class PassivePanel {
public:
    PassivePanel(const std::shared_ptr<IslandController>& island, const DisplayInfo& screen);
    PassivePanel(const PassivePanel&) = delete;
    PassivePanel& operator=(const PassivePanel&) = delete;

    // Re-roots the view when the screen's notch changed, then frames and fronts the window.
    void show(const std::shared_ptr<IslandController>& island, const DisplayInfo& screen);
    // Orders the window out and drops its content.
    void remove();

    const std::shared_ptr<IslandPanel>& window() const { return window_; }
    const std::shared_ptr<platform::ui::ViewHost>& hosting() const { return hosting_; }
    const NotchSpec& notch() const { return notch_; }

private:
    void root(const std::shared_ptr<IslandController>& island);

    std::shared_ptr<IslandPanel> window_;
    std::shared_ptr<platform::ui::ViewHost> hosting_;
    NotchSpec notch_;
};

class DisplayFleet : public std::enable_shared_from_this<DisplayFleet> {
public:
    static std::shared_ptr<DisplayFleet> make();
    // The fleet that placed the island last; none before the first placement.
    static std::shared_ptr<DisplayFleet> current();
    // One description per screen of the server, in its order, ids made unique.
    static std::vector<DisplayInfo> connectedScreens(const platform::WindowServer& server);
    static std::vector<DisplayInfo> connectedScreens();

    DisplayFleet(const DisplayFleet&) = delete;
    DisplayFleet& operator=(const DisplayFleet&) = delete;

    // --- Observable state ---------------------------------------------------------------------
    const std::vector<DisplayInfo>& screens() const { return screens_.get(); }
    const DisplayPlan& plan() const { return plan_.get(); }
    const std::optional<std::string>& activeID() const { return activeID_.get(); }
    std::int64_t activations() const { return activations_.get(); }

    // The screen that hosts the island, or none; records the island and the screens and plans.
    std::optional<DisplayInfo> islandScreen(const std::shared_ptr<IslandController>& island);
    // Shows, moves and removes passive islands to match the plan; monitors follow them.
    void reconcile();
    // Moves the island to that passive display and opens it.
    void activate(const std::string& id);

    // --- Diagnostics ------------------------------------------------------------------------------
    const std::map<std::string, std::unique_ptr<PassivePanel>>& panels() const { return panels_; }
    bool hasMonitors() const { return !monitors_.empty(); }
    const std::optional<std::string>& hovered() const { return hovered_; }
    bool hasPendingMove() const { return static_cast<bool>(hoverTask_); }
    DisplayRule rule() const;

    struct Private {};
    explicit DisplayFleet(Private) {}

private:
    IslandMode::Kind passiveMode() const { return tolvin::passiveMode(island_.lock().get()); }
    void pointer(platform::EventType type);
    void installMonitors();
    void removeMonitors();
    void cancelHover();

    std::weak_ptr<IslandController> island_;
    platform::Observable<std::vector<DisplayInfo>> screens_;
    platform::Observable<DisplayPlan> plan_{DisplayPlan::empty()};
    platform::Observable<std::optional<std::string>> activeID_;
    platform::Observable<std::int64_t> activations_{0};
    std::map<std::string, std::unique_ptr<PassivePanel>> panels_;
    std::vector<platform::ObserverToken> monitors_;
    std::optional<std::string> hovered_;
    platform::TaskHandle hoverTask_;
};

}  // namespace tolvin
