/*
 * Shows the playing cover as an object in a transparent desktop window and keeps that window's
 * place, style and artwork up to date. A drop or a restored placement reaches show(), which moves
 * the open scene or builds window, scene view and host through open(). The host turns pointer
 * events into callbacks, and the controller answers them by moving, saving, or opening the player
 * or menu. Song changes come in through observation tracking and end in updateArtwork(). Callbacks
 * hold weak pointers, and delayed work also compares generation_, which close() raises, so nothing
 * queued for one scene acts on the next.
 */
#include "app/Desktop/DesktopSceneController.h"

#include <unistd.h>

#include <cmath>

#include "app/Desktop/CoverDragOut.h"
#include "app/Lyrics/LyricsStageController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using platform::EventType;

namespace {

platform::Logger& log() {
    static platform::Logger l("app.vantor", "DesktopScene");
    return l;
}

// Weak, so this slot doesn't keep the controller alive: current() returns null once the owner lets
// go. Each make() overwrites it.
std::weak_ptr<DesktopSceneController>& currentController() {
    static std::weak_ptr<DesktopSceneController> c;
    return c;
}

}  // namespace

// --- Panel --------------------------------------------------------------------------------------

namespace DesktopScenePanel {

std::shared_ptr<platform::Window> make(platform::WindowServer& server, const Rect& frame) {
    auto panel = server.makeWindow(frame, {platform::StyleMask::nonactivatingPanel, true, "Desktop scene"});
    panel->setOpaque(false);
    panel->setBackgroundColor(platform::Color::clear());
    panel->setHasShadow(false);
    // The scene has to stay visible while other applications are in front, so deactivation must
    // not hide it.
    panel->setHidesOnDeactivate(false);
    // Moving is done by the host's handle(), which applies its own threshold and limits drags to
    // the object. Window-level dragging would bypass both.
    panel->setMovable(false);
    panel->setLevel(desktopLevel);
    panel->setCollectionBehavior(platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::stationary |
                                 platform::CollectionBehavior::ignoresCycle);
    // The panel may take key status but not main status, so clicking the scene doesn't make it the
    // application's main window.
    panel->setCanBecomeKeyHandler([] { return true; });
    panel->setCanBecomeMainHandler([] { return false; });
    // The first click on the panel counts as a real press, so opening the player or starting a
    // drag doesn't need a click to focus first.
    panel->setAcceptsFirstMouse(true);
    return panel;
}

}  // namespace DesktopScenePanel

// --- Host view ----------------------------------------------------------------------------------

std::shared_ptr<DesktopSceneHostView> DesktopSceneHostView::make(std::shared_ptr<DesktopSceneView> scene,
                                                                 platform::WindowServer& server) {
    return std::make_shared<DesktopSceneHostView>(Private{}, std::move(scene), server);
}

DesktopSceneHostView::DesktopSceneHostView(Private, std::shared_ptr<DesktopSceneView> scene, platform::WindowServer& server)
    : scene_(std::move(scene)), server_(server) {
    std::string title(DesktopSceneStyles::title(scene_->style()));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char holds for non-ASCII bytes.
    for (char& c : title) c = char(std::tolower(static_cast<unsigned char>(c)));
    label_ = "Desktop " + title;
}

DesktopSceneHostView::~DesktopSceneHostView() { passMonitors_.clear(); }

void DesktopSceneHostView::moveToWindow(std::shared_ptr<platform::Window> panel) {
    // Detach from the old panel before joining the next, so a panel still held elsewhere stops
    // sending events here.
    if (auto old = panel_.lock()) {
        old->setEventHandler(nullptr);
        old->setContentHost(nullptr);
    }
    panel_ = panel;
    // Leaving a panel ends here: without one there is nothing to watch the pointer for, and the
    // scene leaves its window too.
    if (!panel) {
        passMonitors_.clear();
        scene_->moveToWindow(nullptr);
        return;
    }
    // The size is set before the scene joins the panel, and accessibleContent() below reads it
    // back from the scene.
    scene_->setFrameSize(panel->frame().size);
    scene_->moveToWindow(panel);
    std::weak_ptr<DesktopSceneHostView> weak = weak_from_this();
    // Looks up panel_ at call time instead of capturing the panel. That avoids a reference cycle
    // through the panel's own handler, and makes the handler do nothing once the host has left.
    panel->setFrameHandler([weak] {
        auto self = weak.lock();
        if (auto p = self ? self->panel_.lock() : nullptr) self->scene_->setFrameSize(p->frame().size);
    });
    panel->setEventHandler(platform::weakAction(weak, [](DesktopSceneHostView& self, const platform::Event& e) { self.handle(e); }));
    panel->setContentHost(accessibleContent());
    // The pointer may already be over the panel when it appears, so the first state is worked out
    // now and not on the next move.
    updatePassThrough();
}

// The picture comes through the scene's swapchain; the panel's content draws nothing and is there
// for assistive tools: one button over the whole host, whose press is a click.
std::shared_ptr<platform::ui::ViewHost> DesktopSceneHostView::accessibleContent() {
    namespace ui = platform::ui;
    auto actions = std::make_shared<ui::AccessibilityActions>();
    // The action ends up in content owned by the panel, so it holds the host weakly and does
    // nothing after the host is gone.
    std::weak_ptr<DesktopSceneHostView> weak = weak_from_this();
    actions->press = [weak] {
        if (auto self = weak.lock()) self->accessibilityPerformPress();
    };
    const ui::Accessibility element{.label = label_,
                                    .identifier = "desktop.scene",
                                    .hint = accessibilityHelp,
                                    .role = ui::AccessibilityRole::button,
                                    .actions = std::move(actions)};
    return std::make_shared<ui::ViewHost>([element] { return ui::ColorView(platform::Color::clear()).accessibility(element); },
                                          scene_->frameSize());
}

// Tests against the panel's current size, or the scene's own size while the host has no panel, so
// it also works before joining.
bool DesktopSceneHostView::hitTest(Point point) const {
    auto panel = panel_.lock();
    const Size size = panel ? panel->frame().size : scene_->frameSize();
    return DesktopSceneStyles::hitsObject(scene_->style(), point, size);
}

// True only for a point inside a visible panel but off the object. Outside the panel the answer is
// false, so the panel goes back to accepting events. With the panel's origin at (100, 50), the
// screen point (130, 90) is tested as (30, 40) in the host.
bool DesktopSceneHostView::passesThrough(Point screen) const {
    auto panel = panel_.lock();
    if (!panel || !panel->isVisible() || !panel->frame().contains(screen)) return false;
    return !hitTest({screen.x - panel->frame().minX(), screen.y - panel->frame().minY()});
}

void DesktopSceneHostView::updatePassThrough() {
    auto panel = panel_.lock();
    // During a press the panel must keep its events: turning them off halfway through a drag could
    // lose the mouse-up that ends it.
    if (pressAt_ || !panel) return;
    const bool through = passesThrough(server_.mouseLocation());
    // Written only on a change, since this runs for every pointer move.
    if (through != panel->ignoresMouseEvents()) panel->setIgnoresMouseEvents(through);
    // Monitors run only while the panel ignores the mouse. Once it accepts events again, its own
    // mouseMoved events bring control back here through handle().
    if (through) startPassMonitors();
    else passMonitors_.clear();
}

// A panel that ignores the mouse isn't told when the pointer returns to the object, so these
// monitors repeat the test on each move. The early return keeps repeated calls from adding a
// second pair.
void DesktopSceneHostView::startPassMonitors() {
    if (!passMonitors_.empty()) return;
    std::weak_ptr<DesktopSceneHostView> weak = weak_from_this();
    const auto mask = EventType::mouseMoved | EventType::leftMouseDragged | EventType::rightMouseDragged;
    passMonitors_.push_back(server_.addGlobalMonitor(mask, [weak](const platform::Event&) {
        if (auto self = weak.lock()) self->updatePassThrough();
    }));
    passMonitors_.push_back(server_.addLocalMonitor(mask, [weak](const platform::Event& e) -> std::optional<platform::Event> {
        if (auto self = weak.lock()) self->updatePassThrough();
        // Handing the event back lets it go on to its normal target; this monitor only observes.
        return e;
    }));
}

void DesktopSceneHostView::handle(const platform::Event& e) {
    auto panel = panel_.lock();
    if (!panel) return;
    // Screen coordinates become host coordinates here, with the origin at the panel's bottom left,
    // as hitTest() expects.
    const Point inHost{e.screenLocation.x - panel->frame().minX(), e.screenLocation.y - panel->frame().minY()};
    switch (e.type) {
        case EventType::mouseMoved: updatePassThrough(); break;
        case EventType::leftMouseDown:
            // A press on the margin is not ours: the panel lets the next one through.
            if (!hitTest(inHost)) {
                updatePassThrough();
                break;
            }
            // The press point and the panel's origin are both kept in screen coordinates. Host
            // coordinates would shift under the pointer as the panel moves.
            pressAt_ = e.screenLocation;
            pressOrigin_ = panel->frame().origin;
            isDragging_ = false;
            break;
        case EventType::leftMouseDragged: {
            if (!pressAt_) break;
            const Point d{e.screenLocation.x - pressAt_->x, e.screenLocation.y - pressAt_->y};
            // A small wobble still counts as a click: a move of (2, 2) is about 2.8 points, below
            // 3, while (3, 0) starts a drag. Once dragging, coming back near the start doesn't
            // turn it into a click again.
            if (!isDragging_ && std::hypot(d.x, d.y) < dragThreshold) break;
            isDragging_ = true;
            Rect f = panel->frame();
            // Computed from the origin at press time and the total offset, not step by step, so
            // missed or merged events cause no drift. Pressed at (500, 300) with the origin at
            // (450, 250), a pointer at (520, 290) puts the origin at (470, 240).
            f.origin = Point{pressOrigin_.x + d.x, pressOrigin_.y + d.y};
            panel->setFrame(f, false);
            if (onDragging) onDragging();
            break;
        }
        case EventType::leftMouseUp: {
            // Read first, since a mouse-up may arrive without a press on the object, and such a
            // release must not count as a click.
            const bool pressed = pressAt_.has_value();
            if (isDragging_) {
                if (onMoved) onMoved();
            } else if (pressed && onClick) {
                onClick();
            }
            // Cleared only after the callbacks, so a pass-through update made during them still
            // sees a press in progress and leaves the panel alone.
            pressAt_.reset();
            isDragging_ = false;
            std::weak_ptr<DesktopSceneHostView> weak = weak_from_this();
            // The pass-through test waits for the next turn of the main queue, after this event is
            // finished. The weak pointer covers a callback that closed the scene in the meantime.
            platform::mainQueue().async([weak] {
                if (auto self = weak.lock()) self->updatePassThrough();
            });
            break;
        }
        case EventType::rightMouseDown: {
            if (!hitTest(inHost)) break;
            auto menu = menuProvider ? menuProvider() : nullptr;
            if (menu) server_.popUpMenu(menu, e.screenLocation);
            break;
        }
        default: break;
    }
}

bool DesktopSceneHostView::accessibilityPerformPress() {
    if (onClick) onClick();
    return true;
}

// --- Menu item ----------------------------------------------------------------------------------

namespace DesktopMenuItem {
std::shared_ptr<platform::MenuItem> make(std::string title, std::function<void()> handler) {
    return platform::MenuItem::make(std::move(title), std::move(handler), "");
}
}  // namespace DesktopMenuItem

// --- Controller ---------------------------------------------------------------------------------

std::shared_ptr<DesktopSceneController> DesktopSceneController::make(std::shared_ptr<FeatureRegistry> features,
                                                                     DesktopNowPlaying nowPlaying,
                                                                     std::shared_ptr<DesktopWallpapers> wallpapers,
                                                                     Environment environment) {
    auto c = std::make_shared<DesktopSceneController>(Private{}, std::move(features), std::move(nowPlaying), std::move(wallpapers),
                                                      std::move(environment));
    // Registered here and not in the constructor, because a weak pointer to the object exists only
    // once make_shared has returned.
    currentController() = c;
    return c;
}

std::shared_ptr<DesktopSceneController> DesktopSceneController::current() { return currentController().lock(); }

DesktopSceneController::DesktopSceneController(Private, std::shared_ptr<FeatureRegistry> features, DesktopNowPlaying nowPlaying,
                                               std::shared_ptr<DesktopWallpapers> wallpapers, Environment environment)
    : features_(std::move(features)), nowPlaying_(std::move(nowPlaying)), wallpapers_(std::move(wallpapers)),
      env_(std::move(environment)) {
    // Order matters: the server and the motion setting get their defaults first, because the
    // player's environment copies them below. Values the caller passed in are kept.
    if (!env_.server) env_.server = platform::WindowServer::sharedPointer();
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.reduceMotion) env_.reduceMotion = [] { return platform::ui::systemReducesMotion(); };
    if (!env_.player.server) env_.player.server = env_.server;
    if (!env_.player.reduceMotion) env_.player.reduceMotion = env_.reduceMotion;
    // The last chosen style applies until start() restores a placement, whose own style then wins.
    style.set(DesktopSceneStyles::storedStyle(env_.defaults->string(DesktopSceneStyles::styleKey)));
    reduceMotion_ = env_.reduceMotion();
}

// By now the weak callbacks can no longer lock this object, so only what it owns is shut down. The
// player closes before the window it was opened on.
DesktopSceneController::~DesktopSceneController() {
    observation_.cancel();
    coverExpiry_.cancel();
    if (player_) player_->close();
    if (sceneView_) sceneView_->stop();
    if (host_) host_->moveToWindow(nullptr);
    if (window_) window_->close();
}

bool DesktopSceneController::isActive() const { return features_ && features_->isActive(FeatureCatalog::desktopScene); }

// Cover deadlines and display times must come from one clock, so the view's clock is used when the
// environment supplies one.
double DesktopSceneController::now() const {
    return env_.view.clock ? env_.view.clock->mediaTime() : platform::currentClock()->mediaTime();
}

// Falls back to the first screen when no name is given or no screen has that name, and returns
// null only when there are no screens. The pointer refers to an entry in the server's list, so
// callers use it at once and don't store it.
const platform::Screen* DesktopSceneController::screenNamed(const std::optional<std::string>& name) const {
    const auto& screens = env_.server->screens();
    if (screens.empty()) return nullptr;
    if (name)
        for (const auto& s : screens)
            if (s.localizedName == *name) return &s;
    return &screens.front();
}

// A point in a gap between screens gets the first screen, so callers need to handle null only for
// an empty list.
const platform::Screen* DesktopSceneController::screenHolding(Point p) const {
    const auto& screens = env_.server->screens();
    for (const auto& s : screens)
        if (s.frame.contains(p)) return &s;
    return screens.empty() ? nullptr : &screens.front();
}

void DesktopSceneController::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!isActive()) return;
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    // Installed before the started_ check, so every call while the feature is active renews the
    // drop handler. Restoring the saved scene happens once, until setEnabled() resets the flag.
    CoverDragOut::shared().onDrop = [weak](Point p) {
        auto self = weak.lock();
        return self && self->drop(p);
    };
    if (started_) return;
    started_ = true;
    if (auto placement = DesktopPlacement::decode(env_.defaults->string(DesktopPlacement::key))) {
        if (placement->style != style.peek()) style.set(placement->style);
        // A restored scene appears at rest; only a fresh drop plays the arrival.
        show(*placement, false);
    }
}

// Returns whether the drop was taken: false when the feature is off, the point is not open desktop
// or there is no screen. The dropped point becomes the scene's centre reference on that screen.
bool DesktopSceneController::drop(Point p) {
    if (!isActive() || !isOpenDesktop(p)) return false;
    const platform::Screen* screen = screenHolding(p);
    if (!screen) return false;
    show(DesktopPlacement(style.peek(), screen->localizedName, p, screen->visibleFrame), true);
    return true;
}

void DesktopSceneController::show(const DesktopPlacement& placement, bool animated) {
    const platform::Screen* screen = screenNamed(placement.screen);
    if (!screen) return;
    if (placement.style != style.peek()) style.set(placement.style);
    const Rect frame = placement.frame(screen->visibleFrame);
    // An open scene is moved and restyled in place, so its view, artwork and observers carry on
    // and `animated` has no effect.
    if (window_ && sceneView_) {
        window_->setFrame(frame, false);
        sceneView_->restyle(placement.style);
        if (player_) player_->reposition();
    } else {
        open(frame, placement.style, animated);
    }
    // Saves the frame the window really got, including the name of the screen it stands on, which
    // may be the fallback one.
    savePlacement();
}

void DesktopSceneController::open(const Rect& frame, DesktopSceneStyle s, bool animated) {
    window_ = DesktopScenePanel::make(*env_.server, frame);
    DesktopMotion::Inputs settled = inputs();
    settled.present = true;
    // A fresh motion starts from its initial state and plays the arrival. A settled one starts
    // where the current inputs would leave it, with nothing to animate.
    DesktopMotion motion = animated ? DesktopMotion() : DesktopMotion::settledFor(settled);
    // The controller owns the view and the host, so a strong pointer in their callbacks would form
    // a cycle and keep all three alive.
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    sceneView_ = DesktopSceneView::make(
        s, motion,
        [weak] {
            auto self = weak.lock();
            // With the controller gone, the view still gets a fixed set of inputs to draw with.
            if (!self) return DesktopMotion::Inputs{false, 0, true, true};
            auto in = self->inputs();
            in.present = true;
            return in;
        },
        env_.view);
    host_ = DesktopSceneHostView::make(sceneView_, *env_.server);
    host_->onClick = platform::weakAction(weak, &DesktopSceneController::togglePlayer);
    host_->onMoved = platform::weakAction(weak, [](DesktopSceneController& self) {
        self.settleOnScreen();
        if (self.player_) self.player_->reposition();
    });
    host_->onDragging = platform::weakAction(weak, [](DesktopSceneController& self) {
        if (self.player_) self.player_->reposition();
    });
    host_->menuProvider = platform::weakAction(weak, &DesktopSceneController::menu);
    sceneView_->onGone = platform::weakAction(weak, &DesktopSceneController::close);
    // The host joins the window after its callbacks are set, so no event can find them missing.
    host_->moveToWindow(window_);
    isShowing.set(true);
    // The cover is handed over before the window comes to the front, so the scene doesn't first
    // show without it.
    updateArtwork();
    window_->orderFrontRegardless();
    observePlayer(generation_);
    observeSystem();
    log().info("scene shown at ", frame.minX(), ",", frame.minY(), " (", frame.width(), " x ", frame.height(), ")");
}

// Can run with nothing open, since each member is checked first; setEnabled() relies on that. A
// saved placement stays in the defaults, so the scene can be restored later.
void DesktopSceneController::close() {
    // Raised first, so queued song updates and cover expiries from this scene see a different
    // generation and stop.
    ++generation_;
    if (player_) player_->close();
    player_.reset();
    if (sceneView_) {
        sceneView_->stop();
        // A view still held elsewhere must not call close() later and take down a newer scene.
        sceneView_->onGone = nullptr;
    }
    if (host_) host_->moveToWindow(nullptr);
    if (window_) {
        window_->orderOut();
        window_->close();
    }
    window_.reset();
    sceneView_.reset();
    host_.reset();
    isShowing.set(false);
    coverExpiry_.cancel();
    coverExpiry_ = {};
    observation_.cancel();
    observers_.clear();
    DesktopSceneRenderer::dropShared();
}

// Saves the centre, not the corner, so the place stays the same when another style changes the
// window's size. Takes a target frame for when the window is still on its way there.
void DesktopSceneController::savePlacement(std::optional<Rect> frame) {
    if (!window_) return;
    const Rect f = frame.value_or(window_->frame());
    const Point centre{f.midX(), f.midY()};
    const platform::Screen* screen = screenHolding(centre);
    if (!screen) return;
    const DesktopPlacement placement(style.peek(), screen->localizedName, centre, screen->visibleFrame);
    if (auto json = placement.encoded()) env_.defaults->set(DesktopPlacement::key, platform::PlistValue(*json));
    else env_.defaults->removeObject(DesktopPlacement::key);
}

// Picks the screen holding the window's centre, then the one the window reports, then the first.
// This runs after a drag, which may leave the window partly or wholly outside the visible area.
void DesktopSceneController::settleOnScreen() {
    if (!window_) return;
    const Point centre{window_->frame().midX(), window_->frame().midY()};
    const platform::Screen* screen = nullptr;
    for (const auto& s : env_.server->screens())
        if (s.frame.contains(centre)) {
            screen = &s;
            break;
        }
    // Declared outside the `if` because `screen` may point into it and is used further down.
    std::optional<platform::Screen> own;
    if (!screen && (own = window_->screen())) screen = &*own;
    if (!screen && !env_.server->screens().empty()) screen = &env_.server->screens().front();
    if (screen) {
        // The move back is animated in its own time: the place saved is where it ends.
        const Rect target = DesktopDrop::frame(window_->frame().size, centre, screen->visibleFrame);
        if (target != window_->frame()) window_->setFrame(target, true, !reduceMotion_);
        savePlacement(target);
        return;
    }
    savePlacement();
}

// Places the window from the saved placement and doesn't write it back. A scene shown on the first
// screen because its own was unplugged therefore returns when a screen of that name is back.
void DesktopSceneController::followScreens() {
    if (!window_) return;
    auto placement = DesktopPlacement::decode(env_.defaults->string(DesktopPlacement::key));
    if (!placement) return;
    const platform::Screen* screen = screenNamed(placement->screen);
    if (!screen) return;
    window_->setFrame(placement->frame(screen->visibleFrame), false);
    if (player_) player_->reposition();
}

void DesktopSceneController::setStyle(DesktopSceneStyle s) {
    if (s == style.peek()) return;
    style.set(s);
    // Stored even with no scene open, so the next drop uses this style.
    env_.defaults->set(DesktopSceneStyles::styleKey, platform::PlistValue(std::string(DesktopSceneStyles::rawValue(s))));
    if (!window_ || !sceneView_) return;
    const Point centre{window_->frame().midX(), window_->frame().midY()};
    // The window's own frame is the last resort when neither the window nor the server offers a
    // screen.
    Rect visible = window_->frame();
    if (auto screen = window_->screen()) visible = screen->visibleFrame;
    else if (!env_.server->screens().empty()) visible = env_.server->screens().front().visibleFrame;
    // The new size is laid out around the old centre, so the object changes in place instead of
    // growing from a corner.
    window_->setFrame(DesktopDrop::frame(DesktopSceneStyles::windowSize(s), centre, visible), false);
    sceneView_->restyle(s);
    if (player_) player_->reposition();
    savePlacement();
}

void DesktopSceneController::setEnabled(bool on) {
    try {
        features_->setEnabled(FeatureCatalog::desktopScene, on);
    } catch (...) {
        // The switch follows what the registry says below.
    }
    // The registry's state decides, not `on`: if switching failed, the code below follows what is
    // really active.
    if (isActive()) {
        start();
        return;
    }
    CoverDragOut::shared().onDrop = nullptr;
    close();
    // Lets the next start() read the saved placement again, so turning the feature back on brings
    // the scene back.
    started_ = false;
}

void DesktopSceneController::remove() {
    // Forgotten before the scene leaves, so quitting during the animation doesn't bring it back at
    // the next launch. The feature stays on, and a new drop shows the scene again.
    env_.defaults->removeObject(DesktopPlacement::key);
    if (player_) player_->close();
    // The scene animates away and its view's onGone closes it (at once when it is not on screen).
    if (!sceneView_) return close();
    sceneView_->leave();
}

void DesktopSceneController::togglePlayer() {
    // The player object outlives its panel, so an open player is recognised by its panel and not
    // by the pointer alone.
    if (player_ && player_->panel()) {
        player_->close();
        return;
    }
    if (!window_) return;
    if (!player_) player_ = DesktopPlayer::make(nowPlaying_, env_.player);
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    // Asked for through a callback because the style, and with it the margin around the object,
    // can change while the player is open. 40 serves when the scene is gone.
    player_->anchorMargin = [weak] {
        auto self = weak.lock();
        return self && self->sceneView_ ? DesktopSceneStyles::margin(self->sceneView_->style()) : 40.0;
    };
    auto stage = lyricsStage.lock();
    // Decided anew at each opening, so a feature switched since last time is respected. Lyrics
    // need a living stage and both features active.
    if (stage && features_->isActive(FeatureCatalog::lyricsStage) && features_->isActive(FeatureCatalog::lyrics)) {
        std::weak_ptr<LyricsStageController> weakStage = stage;
        player_->openLyrics = [weakStage] {
            auto s = weakStage.lock();
            if (!s) return;
            // Raised only around this one call, so later actions on the stage don't inherit it.
            s->entrance = true;
            s->perform(LyricsStageAction::open(std::nullopt));
            s->entrance = false;
        };
        player_->state()->lyrics.set(true);
    } else {
        player_->openLyrics = nullptr;
        player_->state()->lyrics.set(false);
    }
    player_->open(window_);
}

DesktopMotion::Inputs DesktopSceneController::inputs() const {
    DesktopMotion::Inputs in;
    const auto snapshot = nowPlaying_.current ? nowPlaying_.current() : std::nullopt;
    const double duration = snapshot && snapshot->track ? snapshot->track->duration : 0;
    // A missing, zero or non-finite duration skips the division and leaves progress at its
    // default. At 60 of 240 seconds progress is 0.25; at 250 it is about 1.04 and is held at 1.
    if (snapshot && duration > 0 && std::isfinite(duration)) {
        const double position = snapshot->positionAt(platform::currentClock()->now());
        const double fraction = position / duration;
        // The finite check comes first because clamp would pass a NaN straight through.
        in.progress = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    }
    in.isPlaying = snapshot && snapshot->isPlaying();
    in.reduceMotion = reduceMotion_;
    in.present = true;
    return in;
}

void DesktopSceneController::updateArtwork() {
    if (!sceneView_) return;
    const auto snapshot = nowPlaying_.current ? nowPlaying_.current() : std::nullopt;
    const std::optional<std::string> trackID =
        snapshot && snapshot->track ? std::optional<std::string>(snapshot->track->id) : std::nullopt;
    const platform::ImageRef art = nowPlaying_.artwork ? nowPlaying_.artwork() : nullptr;
    // Both the current track and the track the artwork belongs to are passed, so the cover logic
    // can tell when the picture is still the previous song's.
    const auto input = DesktopSceneCover::input(trackID, nowPlaying_.artworkTrack ? nowPlaying_.artworkTrack() : std::nullopt,
                                                art != nullptr, nowPlaying_.artworkPending && nowPlaying_.artworkPending());
    const bool ready = input.kind == DesktopSceneCover::Input::Kind::ready;
    // One time for both calls, so the cover's state change and what the view shows start at the
    // same moment.
    const double t = now();
    const auto change = sceneView_->cover.receive(input, t);
    sceneView_->show(change, ready ? art : nullptr, t);
    // Receiving input may set, move or remove the deadline, so the timer is rebuilt each time.
    scheduleCoverExpiry();
}

void DesktopSceneController::scheduleCoverExpiry() {
    coverExpiry_.cancel();
    coverExpiry_ = {};
    if (!sceneView_) return;
    const auto deadline = sceneView_->cover.expiresAt();
    if (!deadline) return;
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    const int generation = generation_;
    // Fires 0.02 seconds past the deadline, so expire() doesn't run a hair too early. With a
    // deadline of 10.5 at time 10.0 the wait is 0.52 seconds; for a deadline already past it is
    // 0.02.
    coverExpiry_ = platform::after(std::max(*deadline - now(), 0.0) + 0.02, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !self->sceneView_) return;
        const double t = self->now();
        const auto change = self->sceneView_->cover.expire(t);
        self->sceneView_->show(change, nullptr, t);
    });
}

// The discarded reads are the point: they register what to watch. Each change updates the cover
// and then calls this again to watch for the next one, and the chain ends when the generation
// changes or the window is gone.
void DesktopSceneController::observePlayer(int generation) {
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    platform::withObservationTracking(
        [&] {
            if (nowPlaying_.current) (void)nowPlaying_.current();
            if (nowPlaying_.artworkTrack) (void)nowPlaying_.artworkTrack();
            if (nowPlaying_.artwork) (void)nowPlaying_.artwork();
            if (nowPlaying_.artworkPending) (void)nowPlaying_.artworkPending();
        },
        [weak, generation] {
            platform::mainQueue().async([weak, generation] {
                auto self = weak.lock();
                if (!self || self->generation_ != generation || !self->window_) return;
                self->updateArtwork();
                if (self->sceneView_) self->sceneView_->poke(false);
                self->observePlayer(generation);
            });
        },
        &observation_);
}

void DesktopSceneController::observeSystem() {
    // Dropping the old tokens first keeps a second call from handling each notification twice.
    observers_.clear();
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    observers_.push_back(platform::ui::observeSystemReducesMotion(platform::weakAction(weak, [](DesktopSceneController& self) {
        self.reduceMotion_ = self.env_.reduceMotion();
        if (self.sceneView_) self.sceneView_->poke(true);
    })));
    observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::screenParametersDidChangeNotification, platform::mainExecutor(),
        platform::weakAction(weak, [](DesktopSceneController& self, const platform::Notification&) { self.followScreens(); })));
}

// Built anew for each request, so check marks, the player's title and enabled states are those of
// the moment it opens.
std::shared_ptr<platform::Menu> DesktopSceneController::menu() {
    auto m = std::make_shared<platform::Menu>();
    std::weak_ptr<DesktopSceneController> weak = weak_from_this();
    for (DesktopSceneStyle s : DesktopSceneStyles::allCases) {
        auto item = DesktopMenuItem::make(std::string(DesktopSceneStyles::title(s)),
                                          platform::weakAction(weak, [s](DesktopSceneController& self) { self.setStyle(s); }));
        item->isChecked = s == style.peek();
        item->symbolName = std::string(DesktopSceneStyles::symbol(s));
        m->addItem(item);
    }
    m->addItem(platform::MenuItem::separator());
    m->addItem(DesktopMenuItem::make(player_ && player_->panel() ? "Hide Player" : "Show Player",
                                     platform::weakAction(weak, &DesktopSceneController::togglePlayer)));
    // The wallpaper actions capture this shared pointer and not the controller, so they still work
    // if the scene goes away while the menu is open.
    auto wp = wallpapers_;
    if (wp && wp->features && wp->features->isActive(FeatureCatalog::wallpapers)) {
        m->addItem(platform::MenuItem::separator());
        const bool hasArt = nowPlaying_.artwork && nowPlaying_.artwork() != nullptr;
        const bool applying = wp->isApplying && wp->isApplying();
        for (CoverWallpaperKind kind : CoverWallpaperKinds::allCases()) {
            std::string title;
            // There is no default case, so a new kind needs a title here or its item would be
            // blank.
            switch (kind) {
                case CoverWallpaperKind::cover: title = "Use Cover as Wallpaper"; break;
                case CoverWallpaperKind::aura: title = "Use Cover Aura as Wallpaper"; break;
                case CoverWallpaperKind::gradient: title = "Use Cover Gradient as Wallpaper"; break;
                case CoverWallpaperKind::oil: title = "Use Cover as Oil Painting"; break;
                // The local string `title` hides the function of that name, hence the qualified
                // call.
                case CoverWallpaperKind::swirl: title = "Use Cover as " + std::string(tolvin::title(kind)); break;
                case CoverWallpaperKind::watercolour: title = "Use Cover as Watercolour"; break;
                case CoverWallpaperKind::chrome: title = "Use Cover as Holographic Chrome"; break;
            }
            auto item = DesktopMenuItem::make(title, [wp, kind] {
                if (wp->applyCover) wp->applyCover(kind);
            });
            // Needs a cover to use, and waits while another wallpaper is being applied.
            item->isEnabled = hasArt && !applying;
            m->addItem(item);
        }
        auto undo = DesktopMenuItem::make("Undo Wallpaper", [wp] {
            if (wp->undo) wp->undo();
        });
        undo->isEnabled = wp->canUndo && wp->canUndo() && !applying;
        m->addItem(undo);
        m->addItem(DesktopMenuItem::make("Scenes\u2026", [wp] {
            if (wp->openGallery) wp->openGallery(false);
        }));
    }
    m->addItem(platform::MenuItem::separator());
    m->addItem(DesktopMenuItem::make("Remove from Desktop", platform::weakAction(weak, &DesktopSceneController::remove)));
    return m;
}

bool DesktopSceneController::isOpenDesktop(Point p) {
    auto& server = platform::WindowServer::shared();
    const auto& screens = server.screens();
    if (screens.empty()) return false;
    // Screen frames count y upwards from the bottom, while the window list is compared with y
    // counted downwards from the first screen's top. Both the point and the visible frames are
    // flipped by that screen's height: at height 1000, a frame from y 80 to 975 becomes one
    // starting at 25 with height 895, and a point at y 300 becomes 700.
    const double h = screens.front().frame.height();
    std::vector<Rect> visible;
    visible.reserve(screens.size());
    for (const auto& s : screens)
        visible.push_back(Rect{s.visibleFrame.minX(), h - s.visibleFrame.maxY(), s.visibleFrame.width(), s.visibleFrame.height()});
    // The process id lets the test tell this application's own windows from others.
    return DesktopDrop::isOpenDesktop(Point{p.x, h - p.y}, onScreenWindows(), visible, std::int32_t(::getpid()));
}

std::vector<DesktopWindowInfo> DesktopSceneController::onScreenWindows() {
    std::vector<DesktopWindowInfo> out;
    for (const auto& w : platform::WindowServer::shared().onScreenWindowList())
        out.push_back({w.bounds, w.layer, w.alpha, w.ownerPID});
    return out;
}

}  // namespace tolvin
