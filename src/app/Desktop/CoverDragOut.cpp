/*
 * Carries a picture of the cover from the island to the desktop under the pointer and decides on
 * release whether it lands or returns. CoverDragOut::begin creates a CoverGhost and installs event
 * monitors; these feed move, which shifts the ghost's panel and tests the spot, and finish, which
 * judges the release point afresh and offers it to onDrop. The ghost draws itself from
 * observables, so its look changes by setting values. After finish the drag lets go of the ghost,
 * which holds itself until its closing animation ends. Outside a drag, move and finish change
 * nothing.
 */
#include "app/Desktop/CoverDragOut.h"

#include <algorithm>
#include <cmath>

#include "app/Desktop/DesktopSceneController.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::EventType;

namespace {

platform::Logger& dragLog() {
    static platform::Logger l("app.vantor", "CoverDragOut");
    return l;
}

// The return flight, the spacing of drop tests and endedAt share this clock, so the time passed to
// acceptsCoverClick must be media time too.
double mediaNow() { return platform::currentClock()->mediaTime(); }

// The panel of a side `side` card centred on a point, at whole points.
Rect ghostFrame(double side, Point at) {
    // A 72-point card gives a 152-point panel; centred on (500.4, 300) its corner is (424.4, 224),
    // rounded to (424, 224).
    const double s = side + 2 * CoverGhost::room;
    return Rect{std::round(at.x - s / 2), std::round(at.y - s / 2), s, s};
}

// The pop: a spring of mass 1, stiffness 320 and damping 20.
const ui::Animation pop = ui::Animation::spring(2 * M_PI / std::sqrt(320.0), 20 / (2 * std::sqrt(320.0)));

}  // namespace

// --- The ghost ----------------------------------------------------------------------------------

std::shared_ptr<CoverGhost> CoverGhost::make(platform::ImageRef image, double side, bool reduceMotion,
                                             platform::WindowServer& server) {
    return std::make_shared<CoverGhost>(Private{}, std::move(image), side, reduceMotion, server);
}

CoverGhost::CoverGhost(Private, platform::ImageRef image, double side, bool reduceMotion, platform::WindowServer& server)
    : image_(std::move(image)), side_(side), reduceMotion_(reduceMotion) {
    const double s = side + 2 * room;
    window_ = server.makeWindow(Rect{0, 0, s, s}, {platform::StyleMask::nonactivatingPanel, true, "Cover"});
    window_->setOpaque(false);
    window_->setBackgroundColor(Color::clear());
    window_->setHasShadow(false);
    // The panel stays under the pointer for the whole drag, so mouse events have to pass through
    // to what lies beneath.
    window_->setIgnoresMouseEvents(true);
    window_->setLevel(level);
    window_->setCollectionBehavior(platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::stationary |
                                   platform::CollectionBehavior::ignoresCycle |
                                   platform::CollectionBehavior::fullScreenAuxiliary);
    const double radius = side * 0.12;
    auto picture = image_;
    const bool reduce = reduceMotion_;
    // Plain pointers to the members are captured: a shared pointer to the ghost would make a cycle
    // through the window, and none can be had inside the constructor.
    auto* look = &look_;
    auto* popped = &popped_;
    auto* fade = &fade_;
    // The host lives in the window, which this ghost owns: the observables outlive every build.
    window_->setContentHost(std::make_shared<ui::ViewHost>(
        [=] {
            const Look l = look->get();
            const double landed = fade->get();
            const auto shape = ui::RoundedRectangle(radius);
            std::vector<ui::View> layers{shape.fill(Color(0.18, 0.18, 0.18, 1))};
            if (picture) layers.push_back(ui::Image(picture).resizable().scaledToFill().frame(side, side).clipShape(shape));
            // With reduced motion the values still change but jump to their targets, and the pop
            // scale is 1 from the start.
            const auto light = reduce ? std::nullopt : std::optional(ui::Animation::easeInOut(lightDuration));
            const auto landing = reduce ? std::nullopt : std::optional(ui::Animation::easeInOut(landDuration));
            layers.push_back(shape.strokeBorder(Color(1, 1, 1, ui::animated(l.borderAlpha, light)), 2));
            // The three scales multiply, each with its own animation: the highlight, the pop from
            // 0.82 to 1 and the shrink to 0.7 on landing. A highlighted card that lands thus heads
            // for 1.08 * 0.7 = 0.756 of its side while its opacity goes to 0.
            return ui::ZStack(std::move(layers))
                .frame(side, side)
                .shadow(Color(0, 0, 0, 0.45), ui::animated(l.shadowRadius, light), 0, 6)
                .scaleEffect(ui::animated(l.scale, light))
                .scaleEffect(ui::animated(popped->get() || reduce ? 1.0 : restingOpacity, reduce ? std::nullopt : std::optional(pop)))
                .scaleEffect(ui::animated(landed < 1 ? 0.7 : 1.0, landing))
                .opacity(ui::animated(l.opacity * landed, landed < 1 ? landing : light))
                .frame(side + 2 * room, side + 2 * room)
                .accessibilityHidden();
        },
        Size{s, s}));
}

// orderOut hides the panel; closing it is left to this destructor, which also stops a flight cut
// off halfway.
CoverGhost::~CoverGhost() {
    if (flight_) flight_->invalidate();
    if (window_) window_->close();
}

void CoverGhost::centre(Point at) { window_->setFrame(ghostFrame(side_, at), true); }

void CoverGhost::show(Point at) {
    // Placed before it is ordered front, so it doesn't appear first at the corner where it was
    // made. popped_ changes last, so the pop starts from the small card.
    centre(at);
    window_->orderFrontRegardless();
    popped_.set(true);
}

void CoverGhost::setDroppable(bool yes) {
    // The four values are opacity, scale, border alpha and shadow radius; a default Look goes back
    // to 0.82, 1, 0 and 14.
    look_.set(yes ? Look{1, 1.08, 0.55, 22} : Look{});
}

void CoverGhost::orderOut() {
    gone_ = true;
    if (flight_) flight_->invalidate();
    flight_.reset();
    window_->orderOut();
    // Released last, as this may be the last owner. Callers need a shared pointer of their own
    // across the call, as the timer callbacks have in `self`.
    keepAlive_.reset();
}

void CoverGhost::land() {
    if (reduceMotion_) return orderOut();
    // finish() drops its reference right after this call, so the ghost owns itself until orderOut
    // breaks the cycle.
    keepAlive_ = shared_from_this();
    fade_.set(0);
    std::weak_ptr<CoverGhost> weak = weak_from_this();
    ending_ = platform::after(landDuration, [weak] {
        if (auto self = weak.lock()) self->orderOut();
    });
}

void CoverGhost::flyBack(Point to) {
    if (reduceMotion_) return orderOut();
    keepAlive_ = shared_from_this();
    const Rect from = window_->frame();
    const Rect target = ghostFrame(side_, to);
    const double start = mediaNow();
    std::weak_ptr<CoverGhost> weak = weak_from_this();
    // The panel itself moves and fades (ease in-out), a frame at a time until it is there.
    flight_ = platform::RunLoop::main().addTimer(1.0 / 60, true, [weak, from, target, start] {
        auto self = weak.lock();
        if (!self) return;
        // Progress comes from elapsed time, not from counted ticks, so late ticks don't stretch
        // the flight: 0.14 s after the start t is 0.14 / 0.28 = 0.5. The clamp keeps a tick after
        // 0.28 s from overshooting the target.
        const double t = std::clamp((mediaNow() - start) / flyBackDuration, 0.0, 1.0);
        const double k = ui::Animation::easeInOut(1).progress(t);
        self->window_->setFrame(Rect{from.minX() + (target.minX() - from.minX()) * k, from.minY() + (target.minY() - from.minY()) * k,
                                     from.width(), from.height()},
                                true);
        self->window_->setAlphaValue(1 - k);
        if (t >= 1) self->orderOut();
    });
}

// --- The drag -----------------------------------------------------------------------------------

CoverDragOut& CoverDragOut::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    static CoverDragOut instance;
    return instance;
}

platform::WindowServer& CoverDragOut::windowServer() const { return server ? *server : platform::WindowServer::shared(); }

bool CoverDragOut::openDesktopAt(Point p) {
    // Both callers ask blocked() first, so points it turns down are not counted.
    ++dropTests_;
    return isOpenDesktop ? isOpenDesktop(p) : DesktopSceneController::isOpenDesktop(p);
}

bool CoverDragOut::blocked(Point p) const {
    if (islandFrame && islandFrame().contains(p)) return true;
    // From (100, 100), a point at (130, 125) is about 39 points away and blocked; one exactly 40
    // away passes. Without an origin every point is blocked.
    return !origin_ || std::hypot(p.x - origin_->x, p.y - origin_->y) < minimumDropDistance;
}

void CoverDragOut::begin(platform::ImageRef image, double side) {
    VANTOR_CHECK_MAIN_THREAD();
    if (isDragging.peek()) return;
    auto& ws = windowServer();
    isDragging.set(true);
    isOverDesktop.set(false);
    // Keeps a test made in an earlier drag from holding back the first one of this drag.
    testedAt_ = 0;
    origin_ = ws.mouseLocation();
    const bool reduce = reduceMotion ? reduceMotion() : ui::systemReducesMotion();
    // A width that isn't finite becomes 72 before the clamp, which can't order a NaN. 50 gives 72,
    // 100 stays and 200 gives 120.
    ghost_ = CoverGhost::make(std::move(image), std::clamp(std::isfinite(side) ? side : 72.0, 72.0, 120.0), reduce, ws);
    lastGhost_ = ghost_;
    ghost_->show(*origin_);
    dragLog().info("cover drag-out began");
    platform::testEvents::emit("coverDrag.began");
    monitors_.clear();
    const auto mask = EventType::leftMouseUp | EventType::leftMouseDragged;
    // The pointer is read from the server, not from the event, so both monitors work in the same
    // screen coordinates.
    auto follow = [this](const platform::Event& e) {
        if (e.type == EventType::leftMouseUp) finish();
        else move(windowServer().mouseLocation());
    };
    monitors_.push_back(ws.addLocalMonitor(mask, [follow](const platform::Event& e) -> std::optional<platform::Event> {
        follow(e);
        // Handed back so that the window the event was meant for still receives it.
        return e;
    }));
    monitors_.push_back(ws.addGlobalMonitor(mask, follow));
}

void CoverDragOut::move(Point p) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isDragging.peek() || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
    // The monitors missed the release: the next move ends the drag.
    if (!(windowServer().pressedMouseButtons() & platform::MouseButtons::left)) {
        finish();
        return;
    }
    if (ghost_) ghost_->window()->setFrame(ghostFrame(ghost_->side(), p), true);
    const double now = mediaNow();
    // The ghost has already moved; the limit holds back just the drop test. After a test at 5.00
    // s, a move at 5.06 s stops here and one at 5.11 s goes on.
    if (now - testedAt_ <= testInterval) return;
    testedAt_ = now;
    bool answer;
    // A blocked point needs no desktop test and matters only when the highlight has to go off. An
    // unchanged answer returns early in both branches.
    if (blocked(p)) {
        if (!isOverDesktop.peek()) return;
        answer = false;
    } else {
        answer = openDesktopAt(p);
        if (answer == isOverDesktop.peek()) return;
    }
    isOverDesktop.set(answer);
    if (ghost_) ghost_->setDroppable(answer);
}

bool CoverDragOut::finish() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isDragging.peek()) return false;
    // Cleared first: a monitor, move or a direct call can end the drag, and whichever comes later
    // must find it over.
    isDragging.set(false);
    endedAt.set(mediaNow());
    monitors_.clear();
    // isOverDesktop may lag behind the pointer by a test interval, so the release point is tested
    // again.
    const Point p = windowServer().mouseLocation();
    // Refused in this order; the drop itself is asked only for an acceptable point.
    const char* refused = nullptr;
    if (blocked(p)) refused = "over the island or near its start";
    else if (!openDesktopAt(p)) refused = "not over open desktop";
    else if (!onDrop) refused = "no desktop scene to take it";
    else if (!onDrop(p)) refused = "the desktop scene did not take it";
    const bool accepted = refused == nullptr;
    if (accepted) dragLog().info("cover drag-out dropped");
    else dragLog().info("cover drag-out flew back: ", refused);
    platform::testEvents::emit("coverDrag.ended", {{"dropped", accepted}});
    if (ghost_) {
        if (accepted) ghost_->land();
        else ghost_->flyBack(origin_.value_or(p));
    }
    // A ghost in its closing animation now lives through keepAlive_. With reduced motion it is
    // already hidden, and goes here unless someone else holds it.
    ghost_.reset();
    isOverDesktop.set(false);
    return accepted;
}

}  // namespace tolvin
