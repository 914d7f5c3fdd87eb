/*
 * Shows a passive copy of the island on the displays that the real one is not on, and moves the
 * real one over when the user points at or clicks a copy. islandScreen() reads the displays and
 * the user's rule into a plan and must run before reconcile(), which creates, updates and removes
 * panels to match that plan. While panels exist, event monitors feed pointer(), which leads to
 * activate() at once for a click or after a delay for a hover. The fleet, its panels and their
 * views hold the controller weakly or borrow it per call.
 */
#include "app/Island/DisplayFleet.h"

#include <algorithm>
#include <array>
#include <set>

#include "app/Island/IslandController.h"
#include "app/Island/IslandRootView.h"
#include "app/Island/LiveViews.h"
#include "app/Island/NotchShape.h"
#include "app/Island/PeekViews.h"
#include "app/IslandKit/ScreenInfoFromScreen.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace ui = platform::ui;

namespace {

// Held weakly, so this doesn't keep a fleet alive. It is set in islandScreen(), and current()
// gives null before that or once the fleet is gone.
std::weak_ptr<DisplayFleet>& currentFleet() {
    static std::weak_ptr<DisplayFleet> fleet;
    return fleet;
}

}  // namespace

// --- Passive mode and view ---------------------------------------------------------------------

IslandMode::Kind passiveMode(const IslandController* island) {
    // Any one of playing media, an idle wing or info wings makes the copy live.
    // PassiveIslandContent() tests the same three to choose a face, so a new reason to be live
    // needs a face there too.
    if (!island) return IslandMode::Kind::closed;
    const auto& current = island->nowPlaying()->current();
    if (current && current->isPlaying()) return IslandMode::Kind::live;
    if (island->appearance().wing() != IdleWing::off) return IslandMode::Kind::live;
    if (island->infoWings()) return IslandMode::Kind::live;
    return IslandMode::Kind::closed;
}

ui::View PassiveIslandContent(IslandController& island, const NotchSpec& notch, IslandMode::Kind mode) {
    if (mode != IslandMode::Kind::live) return ui::ColorView(platform::Color::clear());
    // The same live face as the island's own, with this screen's notch.
    const auto& current = island.nowPlaying()->current();
    const bool playing = current && current->isPlaying();
    // A countdown wins over playing media, while other info wings give way to it: with music
    // playing, a countdown shows its wings and anything else shows the music.
    if (const auto wings = island.infoWings(); wings && (wings->isCountdown || !playing))
        return InfoWingsView(*wings, notch);
    if (playing) return LiveActivityView(island.nowPlaying(), notch);
    // Reached in live mode with nothing playing and no info wings, which leaves the idle wing as
    // the reason for being live.
    return WingView(island.appearance(), notch);
}

ui::View PassiveIslandView(std::weak_ptr<IslandController> weak, const NotchSpec& notch) {
    return ui::Component([weak, notch] {
        const Size canvas = DisplayPlanner::passiveCanvas(notch);
        const auto island = weak.lock();
        const auto mode = passiveMode(island.get());
        const IslandGeometry geometry = IslandLayout::geometry(mode, notch, 6);
        const IslandSurfaceStyle style =
            island ? island->appearance().surfaceStyle(mode, notch, geometry) : IslandSurfaceStyle{};
        // A detached body has no flared top, so it gives up the top radius on both sides and needs
        // no side inset. The content keeps its width either way: for a width of 200 and a top
        // radius of 10, detached gives 180 - 0 and attached 200 - 2 × 10.
        const bool detached = style.outline.kind == IslandSurfaceStyle::Outline::Kind::detached;
        const double r = style.outline.cornerRadius;
        // What morphs between closed and live: the body's width and height, the top inset, the
        // shape's radii, the content's side inset and the shadow.
        const std::array<double, 8> target{
            detached ? geometry.size.width - 2 * geometry.topRadius : geometry.size.width,
            geometry.size.height,
            style.gap(),
            detached ? 0.0 : geometry.topRadius,
            detached ? r : geometry.bottomRadius,
            detached ? r : 0.0,
            detached ? 0.0 : geometry.topRadius,
            style.shadowOpacity};
        const auto f = ui::animated(target, islandModeAnimation(mode, buildReducesMotion()));
        if (!island) return ui::ColorView(platform::Color::clear()).frame(canvas.width, canvas.height);
        // The names bind by position, so their order must match the target array exactly.
        const auto [width, height, gap, topRadius, bottomRadius, topCorner, sideInset, shadow] = f;
        const ui::Shape shape = NotchShape{topRadius, bottomRadius, topCorner}.shape();

        // A settled closed island is the notch itself: nothing is drawn over it. On the way there
        // the body stays, so it shrinks into the notch rather than vanishing at once.
        const bool settledClosed = mode == IslandMode::Kind::closed && f == target;
        ui::View body = settledClosed ? ui::ColorView(platform::Color::clear())
                                      : IslandBackground(style.look, shape, shadow);
        // The width and the inset animate separately, so their difference could dip below zero on
        // the way; a width of 10 with an inset of 6 would give -2. The mask uses the body's own
        // shape, so content never shows outside it while it morphs.
        ui::View content = PassiveIslandContent(*island, notch, mode)
                               .frame(std::max(0.0, width - 2 * sideInset), height, ui::Alignment::top())
                               .padding(platform::EdgeInsets{0, sideInset, 0, sideInset})
                               .mask(shape.fill(platform::Color::black()));
        ui::View stack = ui::ZStack({body, content}, ui::Alignment::top())
                             .frame(width, height)
                             .accessibilityIdentifier("passive.surface")
                             .padding(platform::EdgeInsets{gap, 0, 0, 0});
        // The canvas keeps its size while the surface morphs inside it, so the window need not be
        // resized for a change of mode.
        return ui::ZStack({stack}, ui::Alignment::top())
            .frame(canvas.width, canvas.height, ui::Alignment::top())
            .colorScheme(ui::ColorScheme::dark);
    });
}

// --- Passive panel -----------------------------------------------------------------------------

PassivePanel::PassivePanel(const std::shared_ptr<IslandController>& island, const DisplayInfo& screen)
    : notch_(screen.notch) {
    window_ = IslandPanel::make(island->windowServer(), DisplayPlanner::passiveFrame(screen));
    // One level below the island, and clicks always pass through to what lies below.
    window_->window()->setLevel(IslandPanel::passiveLevel);
    // As the panel takes no mouse events itself, the fleet learns of clicks and hovers through its
    // monitors.
    window_->setIgnoresMouseEvents(true);
    root(island);
}

void PassivePanel::root(const std::shared_ptr<IslandController>& island) {
    std::weak_ptr<IslandController> weak = island;
    // The notch is copied into the view's closure, so a changed notch needs a new host; show()
    // calls this again for that reason.
    const NotchSpec notch = notch_;
    const Size canvas = DisplayPlanner::passiveCanvas(notch);
    // The view never sizes the window: the canvas is the passive frame's size.
    hosting_ = std::make_shared<ui::ViewHost>(
        [weak, notch] { return PassiveIslandView(weak, notch); },
        canvas);
    window_->setContentHost(hosting_);
}

void PassivePanel::show(const std::shared_ptr<IslandController>& island, const DisplayInfo& screen) {
    if (!(screen.notch == notch_)) {
        notch_ = screen.notch;
        root(island);
    }
    window_->window()->setFrame(DisplayPlanner::passiveFrame(screen), true);
    window_->window()->orderFrontRegardless();
}

// The window is hidden before its content goes, so it isn't seen empty. A panel is finished after
// this: show() would rebuild the content only for a different notch.
void PassivePanel::remove() {
    window_->window()->orderOut();
    window_->setContentHost(nullptr);
    hosting_.reset();
}

// --- Fleet -------------------------------------------------------------------------------------

std::shared_ptr<DisplayFleet> DisplayFleet::make() { return std::make_shared<DisplayFleet>(Private{}); }

std::shared_ptr<DisplayFleet> DisplayFleet::current() { return currentFleet().lock(); }

std::vector<DisplayInfo> DisplayFleet::connectedScreens(const platform::WindowServer& server) {
    return connectedDisplays(server);
}

std::vector<DisplayInfo> DisplayFleet::connectedScreens() { return connectedScreens(platform::WindowServer::shared()); }

DisplayRule DisplayFleet::rule() const {
    VANTOR_CHECK_MAIN_THREAD();
    auto island = island_.lock();
    if (!island) return DisplayRule::notched();
    const auto& prefs = *island->preferences();
    // The every and picked choices depend on this feature. While it is inactive they act as
    // notched, but the stored preference isn't touched, so the choice comes back with the feature.
    const bool every = island->features()->isActive(FeatureCatalog::everyDisplay);
    switch (prefs.displayChoice()) {
        case DisplayChoice::notched: return DisplayRule::notched();
        case DisplayChoice::main: return DisplayRule::main();
        case DisplayChoice::every: return every ? DisplayRule::every() : DisplayRule::notched();
        case DisplayChoice::picked: return every ? DisplayRule::picked(prefs.pickedDisplay()) : DisplayRule::notched();
    }
    return DisplayRule::notched();
}

std::optional<DisplayInfo> DisplayFleet::islandScreen(const std::shared_ptr<IslandController>& island) {
    VANTOR_CHECK_MAIN_THREAD();
    // Stored first because rule() below reads the controller through it.
    island_ = island;
    currentFleet() = weak_from_this();
    screens_.set(connectedScreens(island->windowServer()));
    const DisplayRule r = rule();
    const bool every = r.kind == DisplayRule::Kind::every;
    // Under the other rules a display activated earlier must not steer the plan.
    if (!every) activeID_.set(std::nullopt);
    plan_.set(DisplayPlanner::plan(screens_.peek(), r, activeID_.peek(), false));
    // The island stays on the display it was moved to while that display exists, else goes home.
    if (every) activeID_.set(plan_.peek().island);
    const auto& id = plan_.peek().island;
    if (!id) return std::nullopt;
    for (const auto& s : screens_.peek())
        if (s.id == *id) return s;
    return std::nullopt;
}

void DisplayFleet::reconcile() {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& passive = plan_.peek().passive;
    // Panels that are no longer wanted go first. erase() returns the next entry, which keeps the
    // loop valid while the map shrinks.
    const std::set<std::string> wanted(passive.begin(), passive.end());
    for (auto it = panels_.begin(); it != panels_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->remove();
        it = panels_.erase(it);
    }
    if (auto island = island_.lock()) {
        for (const auto& id : passive) {
            const auto& screens = screens_.peek();
            auto screen = std::find_if(screens.begin(), screens.end(), [&](const DisplayInfo& s) { return s.id == id; });
            // This check comes before the map is indexed, since indexing would leave a null panel
            // behind for the removal loop above to dereference later.
            if (screen == screens.end()) continue;
            auto& panel = panels_[id];
            if (!panel) panel = std::make_unique<PassivePanel>(island, *screen);
            panel->show(island, *screen);
        }
    }
    // The monitors live only as long as there is a panel to point at.
    if (!panels_.empty()) installMonitors();
    else removeMonitors();
}

void DisplayFleet::installMonitors() {
    // reconcile() calls this whenever there are panels, so a second set would make each event
    // count twice.
    if (!monitors_.empty()) return;
    auto island = island_.lock();
    if (!island) return;
    using platform::EventType;
    const auto mask = platform::eventMask(EventType::leftMouseDown) | platform::eventMask(EventType::mouseMoved);
    std::weak_ptr<DisplayFleet> weak = weak_from_this();
    auto& server = island->windowServer();
    monitors_.push_back(
        server.addGlobalMonitor(mask, ui::weakAction(weak, [](DisplayFleet& self, const platform::Event& e) { self.pointer(e.type); })));
    monitors_.push_back(server.addLocalMonitor(mask, [weak](const platform::Event& e) -> std::optional<platform::Event> {
        if (auto self = weak.lock()) self->pointer(e.type);
        // The event is handed back unchanged, so watching it doesn't swallow it.
        return e;
    }));
}

void DisplayFleet::removeMonitors() {
    cancelHover();
    // Forgetting the hovered display lets the next move over it count as a fresh arrival once
    // monitors are back.
    hovered_.reset();
    monitors_.clear();
}

void DisplayFleet::cancelHover() {
    hoverTask_.cancel();
    hoverTask_ = {};
}

void DisplayFleet::pointer(platform::EventType type) {
    auto island = island_.lock();
    if (!island) return;
    auto& server = island->windowServer();
    // The mode decides which area counts as a hit, so it is worked out anew for each event.
    const auto hit = DisplayPlanner::passiveHit(server.mouseLocation(), plan_.peek(), screens_.peek(),
                                                passiveMode() == IslandMode::Kind::live ? IslandMode::live() : IslandMode::closed());
    if (type == platform::EventType::leftMouseDown) {
        if (hit) activate(*hit);
        return;
    }
    // Moves within the same display end here and don't restart the delay. With a delay of 0.3,
    // arriving at 0 and moving at 0.1 and 0.2 still activates at 0.3; leaving or changing display
    // cancels it.
    if (type != platform::EventType::mouseMoved || hit == hovered_) return;
    hovered_ = hit;
    cancelHover();
    // No hover starts while a button is held. The display is already recorded as hovered, so
    // letting go over it starts none either until the pointer has left and come back.
    if (!hit || server.pressedMouseButtons() != 0) return;
    const double delay = island->preferences()->hoverDelay();
    std::weak_ptr<DisplayFleet> weak = weak_from_this();
    const std::string id = *hit;
    hoverTask_ = platform::spawn(weak, [weak, delay, id]() -> platform::Task<> {
        co_await platform::sleepFor(delay);
        auto self = platform::lockOrEnd(weak);
        // The handle is emptied first, so cancelHover() inside activate() doesn't find and cancel
        // the very task that is running.
        self->hoverTask_ = {};
        self->activate(id);
    });
}

void DisplayFleet::activate(const std::string& id) {
    VANTOR_CHECK_MAIN_THREAD();
    cancelHover();
    // The id must not refer to the string inside hovered_, which is destroyed here; the callers
    // pass copies of their own.
    hovered_.reset();
    auto island = island_.lock();
    if (!island) return;
    const auto& passive = plan_.peek().passive;
    // The plan may have changed while the hover delay ran, so a display that no longer has a
    // passive copy is ignored.
    if (std::find(passive.begin(), passive.end(), id) == passive.end()) return;
    // Set before the island is placed, because islandScreen() reads it when it makes the plan. An
    // open island is closed before it moves and opened again on the new display.
    activeID_.set(id);
    activations_.set(activations_.peek() + 1);
    if (island->isOpen()) island->close();
    island->placeOnScreen();
    island->pointerOpen();
}

}  // namespace tolvin
