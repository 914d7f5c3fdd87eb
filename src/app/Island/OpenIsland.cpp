/*
 * Builds the open island: a header row above a page area, with the whole surface taking dropped
 * files. IslandPageArea picks the output list or the current page, and PageAreaTransitions
 * animates the change and reports a page once it has settled. A drop runs through islandDropTarget
 * to accept(), which switches to the shelf before filling it. The component closures hold the
 * controller weakly and lock it on each build, drawing nothing once it is gone.
 */
#include "app/Island/TimerPage.h"
#include "app/Island/ToolsPage.h"
#include "app/Island/OpenIsland.h"
#include "app/Calendar/CalendarPage.h"

#include <optional>
#include <string>
#include <vector>

#include "app/Island/IslandController.h"
#include "app/Island/IslandRootView.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/LyricsPage.h"
#include "app/Island/OutputList.h"
#include "app/Island/PageSwitcher.h"
#include "app/Island/PeekViews.h"
#include "app/Island/PlayerPage.h"
#include "app/Island/ShelfPanel.h"
#include "app/Weather/WeatherPage.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/ui/Kit.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;

namespace {

// Key of the content shown in a page area: a page, or the output list.
struct PageAreaKey {
    bool devices = false;
    // Stays at nowPlaying while the list shows, so a page change behind the list does not make a
    // new key.
    IslandPage page = IslandPage::nowPlaying;
    friend bool operator==(const PageAreaKey&, const PageAreaKey&) = default;
};

// Has to outlive a single build, so IslandPageArea keeps one in its state. shown_ is the key of
// the last build, rested_ the last key seen standing still.
class PageAreaTransitions {
public:
    ui::View view(const PageAreaKey& key, ui::View content, PageDirection direction, bool reduceMotion) {
        const ui::Transition push =
            ui::Transition::push(direction == PageDirection::forward ? ui::Edge::trailing : ui::Edge::leading);
        ui::Transition transition = push;
        ui::Animation animation = pageAnimation;
        // Taken only in the build where the key changes to or from the output list; the first
        // build and page-to-page changes keep the push.
        if (shown_ && !(*shown_ == key) && (shown_->devices || key.devices)) {
            const ui::Transition list =
                ui::Transition::scale(0.97, ui::UnitPoint::top()).combined(ui::Transition::opacity());
            // The list's scale and fade comes first when the list arrives and second when it
            // leaves, so the list scales while the page slides.
            transition = key.devices ? ui::Transition::asymmetric(list, push) : ui::Transition::asymmetric(push, list);
            animation = ui::Animation::easeOut(0.18);
        }
        shown_ = key;
        const std::optional<ui::Animation> curve = reduceMotion ? animation.forReducedMotion() : std::optional(animation);
        ui::View view = transitioned_.view(key, std::move(content), transition, curve, ui::Alignment::center());
        // Once a page stands in place (a test clicks into it then), not the output list.
        if (!transitioned_.isAnimating() && !(rested_ == key)) {
            // The list is recorded too, though not reported, so going from lyrics to the list and
            // back reports lyrics a second time. A page replaced before it came to rest is not
            // reported.
            rested_ = key;
            if (!key.devices) emitAfterFrame("island.page.shown", {{"page", std::string(rawValue(key.page))}});
        }
        return view;
    }

private:
    ui::Transitioned<PageAreaKey> transitioned_;
    std::optional<PageAreaKey> shown_, rested_;
};

}  // namespace

ui::View IslandPageArea(std::weak_ptr<IslandController> weak, bool isDropTargeted, bool large) {
    return ui::Component([weak, isDropTargeted, large] {
        auto transitions = ui::state(std::make_shared<PageAreaTransitions>());
        const auto island = weak.lock();
        if (!island) return ui::View();
        // A large area shows the page even while showDevices() is true.
        const bool devices = !large && island->showDevices();
        const IslandPage page = island->page();
        ui::View content = devices ? OutputList(island) : IslandPageContent(island, page, isDropTargeted, large);
        return transitions.get()->view({devices, devices ? IslandPage::nowPlaying : page}, std::move(content),
                                       island->pageDirection(), buildReducesMotion());
    });
}

// Timer, calendar and weather leave the view empty when their service is missing; it still gets
// the filling frame, the identifier and the id.
ui::View IslandPageContent(std::shared_ptr<IslandController> island, IslandPage page, bool isDropTargeted, bool large) {
    ui::View view;
    switch (page) {
        case IslandPage::nowPlaying: view = large ? BigNowPlaying(island) : NowPlayingPanel(island); break;
        case IslandPage::lyrics: view = LyricsPage(island, large); break;
        case IslandPage::shelf: view = ShelfPanel(island->shelf(), isDropTargeted || island->isReceivingDrag()); break;
        case IslandPage::timer:
            if (island->tools()) view = TimerPage(island->tools()->timer(), large);
            break;
        case IslandPage::tools: view = ToolsPage(island, large); break;
        case IslandPage::calendar:
            if (island->calendar()) view = CalendarPage(island->calendar(), large);
            break;
        case IslandPage::weather:
            if (island->weather()) {
                std::weak_ptr<IslandController> weak = island;
                view = WeatherPage(island->weather(), large, ui::weakAction(weak, [](IslandController& self) {
                                       self.close();
                                       self.openSettings();
                                   }));
            }
            break;
    }
    const std::string name(rawValue(page));
    return view.frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
        .accessibilityIdentifier("island.page.content." + name)
        .id("page." + name);
}

// Returns false and changes nothing when the controller is gone, the item holds neither files nor
// addresses, or the shelf is not shown. Otherwise the drop counts as taken, even if nothing is
// added: an item with only other addresses just opens the shelf.
bool accept(const ui::DragItem& item, const std::shared_ptr<IslandController>& island) {
    if (!island || (item.filePaths.empty() && item.otherAddresses == 0) || !island->shelfIsShown()) return false;
    island->select(IslandPage::shelf);
    const auto& shelf = island->shelf();
    // Only absolute paths are added, in the item's order; an empty or relative one is skipped
    // without stopping the rest.
    for (const auto& path : item.filePaths)
        if (!path.empty() && path.front() == '/') shelf->add({platform::URL::fileURL(path)});
    island->setIsReceivingDrag(false);
    return true;
}

// Hovering writes isDropTargeted, which OpenIslandView reads and passes down to the shelf page.
// The controller is locked only when a drop lands, so the target does not keep it alive.
ui::DropTarget islandDropTarget(std::weak_ptr<IslandController> island, ui::State<bool> isDropTargeted) {
    ui::DropTarget target;
    target.kinds = ui::DropKind::files | ui::DropKind::addresses;
    target.onTargeted = isDropTargeted.setter();
    target.onDrop = [island](const ui::DragItem& item, Point) { return accept(item, island.lock()); };
    return target;
}

// Needs a live controller, though the button actions hold it weakly. Settings is added last, so it
// keeps the trailing end while the trash and size buttons come and go.
ui::View IslandHeaderButtons(const std::shared_ptr<IslandController>& island, bool big) {
    std::weak_ptr<IslandController> weak = island;
    std::vector<ui::View> buttons;
    if (island->page() == IslandPage::shelf && !island->shelf()->items.get().empty())
        buttons.push_back(HeaderButton("trash", "Clear shelf", false,
                                       ui::weakAction(weak, [](IslandController& self) { self.shelf()->clear(); }))
                              .accessibilityIdentifier("island.header.trash"));
    if (big) {
        buttons.push_back(HeaderButton("arrow.down.right.and.arrow.up.left", "Smaller island", false,
                                       ui::weakAction(weak, [](IslandController& self) {
                                           // Checked again at the tap, since the size may have
                                           // changed after the button was built.
                                           if (self.isBig()) self.setIsBig(false);
                                       }))
                              .accessibilityIdentifier("island.header.smaller"));
    } else if (island->features()->isActive(FeatureCatalog::bigIsland)) {
        buttons.push_back(HeaderButton("arrow.up.left.and.arrow.down.right", "Bigger island", false,
                                       ui::weakAction(weak, [](IslandController& self) { self.openBig(); }))
                              .accessibilityIdentifier("island.header.bigger"));
    }
    buttons.push_back(HeaderButton("gearshape", "Vantor settings", false,
                                   ui::weakAction(weak, [](IslandController& self) {
                                       self.close();
                                       self.openSettings();
                                   }))
                          .accessibilityIdentifier("island.header.settings"));
    return ui::HStack(ui::VerticalAlignment::center, 0, std::move(buttons));
}

// The width depends on how many pages are visible now, so it can change when a page is shown or
// hidden.
double islandHeaderWidth(const IslandController& island, IslandMode::Kind kind) {
    const int pages = static_cast<int>(island.visiblePages().size());
    return IslandLayout::geometry(kind, island.notch(), pages).bodyWidth();
}

ui::View OpenIslandView(std::shared_ptr<IslandController> island) {
    std::weak_ptr<IslandController> weak = island;
    return ui::Component([weak] {
        auto targeted = ui::state<bool>(false);
        const auto island = weak.lock();
        if (!island) return ui::View();
        ui::View header = IslandHeaderRow(island->notch(), islandHeaderWidth(*island, IslandMode::Kind::open),
                                          PageSwitcher(island, false), IslandHeaderButtons(island, false));
        // The clip lies between the two paddings: a page rests 22 points in from each side (16 +
        // 6) but is cut only 6 points in, so a sliding page crosses the inner margin before it
        // disappears.
        ui::View area = IslandPageArea(weak, targeted.get(), false)
                            .padding(ui::Padding{.top = 6, .leading = 16, .bottom = 14, .trailing = 16})
                            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
                            .clipped()
                            .padding(ui::Padding{.top = 0, .leading = 6, .bottom = 4, .trailing = 6})
                            .accessibilityIdentifier("island.content");
        // Its clear parts take the drop too.
        return ui::VStack(ui::HorizontalAlignment::center, 0, {header, area})
            .contentShape(ui::Rectangle())
            .onDrop(islandDropTarget(weak, targeted))
            .accessibilityIdentifier("island.open");
    });
}

}  // namespace tolvin
