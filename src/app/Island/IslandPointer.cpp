// The controller's pointer handling: the whole screen's mouse events arrive through monitors and
// are compared with the island's hot rectangle, so the island opens on hover or click, closes a
// moment after the pointer leaves, takes file drags toward the notch and pages on swipes, while
// the application stays inactive.
#include "app/Desktop/CoverDragOut.h"
#include "app/Island/IslandController.h"
#include "core/App/ProductIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {
using platform::EventType;
// One mask serves both the global and the local monitor, so the two feed handle() the same kinds
// of event.
constexpr auto mouseEvents = EventType::leftMouseDown | EventType::leftMouseUp | EventType::rightMouseDown |
                             EventType::mouseMoved | EventType::leftMouseDragged;
const platform::Logger& pointerLog() {
    static const platform::Logger logger(ProductInfo::bundleID, "island");
    return logger;
}
}  // namespace

// Needs the controller to be owned by a shared_ptr already: weak_from_this() gives an empty
// pointer otherwise, and the callbacks would do nothing.
void IslandController::installEventMonitors() {
    std::weak_ptr<IslandController> weak = weak_from_this();
    // Scrolls only reach the island when aimed at our own windows (the panel while it takes the
    // mouse); pointer events are seen everywhere.
    monitors_.push_back(server_->addLocalMonitor(platform::eventMask(EventType::scrollWheel),
                                                 [weak](const platform::Event& e) -> std::optional<platform::Event> {
                                                     if (auto self = weak.lock()) self->handleScroll(e);
                                                     return e;
                                                 }));
    monitors_.push_back(server_->addGlobalMonitor(
        mouseEvents, platform::weakAction(weak, [](IslandController& self, const platform::Event& e) { self.handle(e.type); })));
    monitors_.push_back(
        server_->addLocalMonitor(mouseEvents, [weak](const platform::Event& e) -> std::optional<platform::Event> {
            if (auto self = weak.lock()) self->handle(e.type);
            return e;
        }));
}

void IslandController::setPanelIgnoresMouse(bool ignores) {
    if (panel_) panel_->setIgnoresMouseEvents(ignores);
}

// Shared by the click and the hover delay, so both open the island in the same size.
void IslandController::pointerOpen() {
    if (opensBig()) openBig(defaultPage());
    else open();
}

void IslandController::handle(platform::EventType type) {
    // The pointer's location now, not the event's.
    const Point location = server_->mouseLocation();
    switch (type) {
        case EventType::leftMouseDown:
        case EventType::rightMouseDown: {
            // Remembers the drag pasteboard's change count at the press. A drag that puts new
            // content there raises it, so handleDrag() can tell this drag from leftovers: with a
            // baseline of 7, a count of 8 is new content and 7 is an old drag's.
            dragPasteboardBaseline_ = server_->pasteboard(platform::PasteboardName::drag)->changeCount();
            pressBeganOnIsland_ = hotRect().contains(location);
            // Either button closes the island when pressed outside it, but only the left one opens
            // it.
            if (isOpen_.peek() && !pressBeganOnIsland_) close();
            else if (!isOpen_.peek() && pressBeganOnIsland_ && type == EventType::leftMouseDown) pointerOpen();
            break;
        }
        case EventType::leftMouseDragged: handleDrag(location); break;
        case EventType::leftMouseUp:
        case EventType::mouseMoved: pointerMoved(location); break;
        default: break;
    }
}

// Decides from the present location and buttons alone whether to let the mouse in and which timer
// should run. Inside the hot rectangle a pending close is dropped, outside it a pending open, so
// the two delays don't compete.
void IslandController::pointerMoved(Point location) {
    const bool buttonDown = server_->pressedMouseButtons() != 0;
    if (isReceivingDrag_.peek() && !buttonDown) isReceivingDrag_.set(false);  // the drag ended elsewhere
    // openedAt_ holds where the pointer was when the island opened. Until the pointer leaves that
    // spot, the check further down keeps an island opened with the pointer elsewhere from closing.
    if (openedAt_ && *openedAt_ != location) openedAt_.reset();
    const bool inside = hotRect().contains(location);
    setPanelIgnoresMouse(!inside);
    if (inside) {
        cancel(closeTask_);
        // A pending openTask_ is left alone, so the hover delay counts from entry and is not
        // restarted by each small movement. A held button prevents hover opening.
        if (!isOpen_.peek() && !buttonDown && !openTask_) scheduleOpen();
        return;
    }
    cancel(openTask_);
    if (openedAt_) return;  // not moved since the island opened
    // A drag that began on the island may wander outside without closing it, and so may a file
    // drag being received. A running closeTask_ is not restarted either, so moving about outside
    // doesn't postpone the close.
    if (isOpen_.peek() && !closeTask_ && !(buttonDown && pressBeganOnIsland_) && !isReceivingDrag_.peek())
        scheduleClose();
}

void IslandController::scheduleOpen() {
    const double delay = preferences_->hoverDelay();
    std::weak_ptr<IslandController> weak = weak_from_this();
    openTask_ = platform::spawn(weak, [weak, delay]() -> platform::Task<> {
        co_await platform::sleepFor(delay);
        auto self = platform::lockOrEnd(weak);
        // Cleared once the wait is over, so that a later pointerMoved() can schedule another
        // opening even if this one comes to nothing.
        self->openTask_ = {};
        // Asked again after the delay, since the pointer may have left in the meantime.
        if (self->pointerInside()) self->pointerOpen();
    });
}

void IslandController::scheduleClose() {
    std::weak_ptr<IslandController> weak = weak_from_this();
    closeTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(closeDelay);
        auto self = platform::lockOrEnd(weak);
        // Must come before the scheduleClose() calls below: they store a new task in this field,
        // and clearing it afterwards would lose that handle.
        self->closeTask_ = {};
        // The island stays while the user types in the note.
        const auto& tools = self->tools();
        // While typing is more recent than typingHold, the close is put off by another closeDelay
        // and everything is checked afresh, so the island closes by itself later without needing a
        // pointer movement.
        if (tools && tools->lastTyping &&
            platform::currentClock()->now().timeIntervalSince(*tools->lastTyping) < typingHold) {
            self->scheduleClose();
            co_return;
        }
        if (CoverDragOut::shared().isDragging.peek()) {
            self->scheduleClose();  // a cover on its way out keeps the island open
            co_return;
        }
        if (!self->pointerInside()) self->close();
    });
}

bool IslandController::dragHoldsFiles() const {
    return server_->pasteboard(platform::PasteboardName::drag)->holdsFiles();
}

// Takes a drag of files that began off the island, follows it while it is held, and hands other
// drags to pointerMoved().
void IslandController::handleDrag(Point location) {
    if (platform::testEvents::enabled()) {
        const bool files = server_->pasteboard(platform::PasteboardName::drag)->changeCount() != dragPasteboardBaseline_ &&
                           dragHoldsFiles();
        platform::testEvents::emit("island.dragged", {{"files", files}});
    }
    if (!isReceivingDrag_.peek() && !pressBeganOnIsland_ && shelfIsShown()) {
        const auto changes = server_->pasteboard(platform::PasteboardName::drag)->changeCount();
        // The change count is compared first, so stale files from an earlier drag are never taken,
        // and the pasteboard's contents are examined last, after the location has matched.
        if (changes != dragPasteboardBaseline_ && dragActivationRect().contains(location) && dragHoldsFiles()) {
            isReceivingDrag_.set(true);
            pointerLog().debug("file drag taken at ", location.x, " ", location.y);
            platform::testEvents::emit("island.fileDrag", {{"taken", true}});
            open(IslandPage::shelf);
            return;
        }
    }
    if (isReceivingDrag_.peek()) {
        // The activation area counts as well as the hot rectangle, so a drag taken in a part of it
        // outside the hot rectangle isn't dropped on the next movement.
        const bool inside = hotRect().contains(location) || dragActivationRect().contains(location);
        setPanelIgnoresMouse(!inside);
        if (!inside) {
            // The baseline stays as it was, so the same drag can be taken again if it comes back
            // before the button is released.
            isReceivingDrag_.set(false);
            pointerLog().debug("file drag left at ", location.x, " ", location.y);
            platform::testEvents::emit("island.fileDrag", {{"taken", false}});
            // A close already pending is cancelled first, so the full delay starts now and only
            // one close task is left.
            cancel(closeTask_);
            scheduleClose();
        }
        return;
    }
    pointerMoved(location);
}

void IslandController::handleScroll(const platform::Event& event) {
    if (!isOpen_.peek() || showDevices_.peek() || !pointerInside()) return;
    using platform::EventPhase;
    SwipePager::Phase phase = SwipePager::Phase::none;
    // Momentum is tested first and overrides the event's ordinary phase, so the pager can tell
    // coasting from finger movement.
    if (event.momentumPhase != EventPhase::none) {
        phase = SwipePager::Phase::momentum;
    } else {
        switch (event.phase) {
            case EventPhase::began: phase = SwipePager::Phase::began; break;
            case EventPhase::changed: phase = SwipePager::Phase::changed; break;
            case EventPhase::ended: phase = SwipePager::Phase::ended; break;
            case EventPhase::cancelled: phase = SwipePager::Phase::cancelled; break;
            case EventPhase::mayBegin: return;
            default: phase = SwipePager::Phase::none; break;
        }
    }
    // The same finger movement pages the same way whatever the scrolling direction setting.
    const double s = event.isDirectionInvertedFromDevice ? 1 : -1;
    SwipePager::Input input;
    // For example, a delta of 12 without the flag becomes -12, and so does a delta of -12 with the
    // flag set.
    input.dx = s * event.scrollingDeltaX;
    input.dy = s * event.scrollingDeltaY;
    input.phase = phase;
    input.isPrecise = event.hasPreciseScrollingDeltas;
    input.time = event.timestamp;
    feedPager(input);
}

// Checks the open state itself, not relying on handleScroll() having done so. The pager collects
// input until it yields a direction; the step is then taken among the available pages, and if
// there is no next page the current one stays.
void IslandController::feedPager(const SwipePager::Input& input) {
    if (!isOpen_.peek() || !active(FeatureCatalog::islandPages)) return;
    const auto direction = pager_.feed(input);
    if (!direction) return;
    if (const auto next = pageOrder().step(page_.peek(), *direction, availablePages())) select(*next);
}

}  // namespace tolvin
