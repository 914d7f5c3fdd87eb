/*
 * Creates the panel that carries the lock stage on one screen and ties its lifetime to that of its
 * content. makeLockStageWindow computes the layout, makes the window, builds a host around the
 * model and installs it; the window stays hidden until the caller orders it to the front. Taking
 * down runs the other way: the window lets go of the view host, the host drops it, and then the
 * window is ordered out and closed. The destructor follows the same path, so an explicit close
 * beforehand does no harm.
 */
#include "app/LockStage/LockStageWindow.h"

#include <algorithm>
#include <cmath>

#include "app/LockStage/LockStageView.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace ui = platform::ui;

// ---- window ---------------------------------------------------------------------------------

std::shared_ptr<LockStageWindow> LockStageWindow::make(platform::WindowServer& server, const platform::Rect& frame,
                                                       bool preview) {
    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::nonactivatingPanel;
    options.isPanel = true;
    options.title = "Lock stage";
    auto window = server.makeWindow(frame, options);
    if (!window) return nullptr;
    // The constructor is private, so make_shared can't reach it. From here on window_ is set,
    // which window() and setContent rely on without checking.
    std::shared_ptr<LockStageWindow> stage(new LockStageWindow());
    stage->window_ = window;
    platform::Window& w = *window;
    w.setOpaque(false);
    w.setBackgroundColor(platform::Color::clear());
    w.setHasShadow(false);
    w.setHidesOnDeactivate(false);
    w.setMovable(false);
    // The keyboard stays with the desktop (or its locker); clicks still reach the content.
    w.setCanBecomeKeyHandler([] { return false; });
    w.setCanBecomeMainHandler([] { return false; });
    w.setAcceptsFirstMouse(true);
    w.setLevel(level);
    w.setCollectionBehavior(preview ? previewBehaviour : lockBehaviour);
    w.setFrame(frame, false);
    return stage;
}

LockStageWindow::~LockStageWindow() { close(); }

void LockStageWindow::setContent(std::shared_ptr<LockStageHost> host) {
    // Installing the same host again must not dismantle it, or the window would be given an empty
    // view host.
    if (host_ && host_ != host) host_->dismantle();
    host_ = std::move(host);
    // A null host is allowed and leaves the window without content.
    window_->setContentHost(host_ ? host_->viewHost() : nullptr);
}

void LockStageWindow::clearContent() {
    if (!window_) return;
    // The window lets go first, so it no longer refers to the view host when the host drops its
    // own reference.
    window_->setContentHost(nullptr);
    if (host_) host_->dismantle();
    host_.reset();
}

void LockStageWindow::close() {
    if (!window_) return;
    clearContent();
    // The window may have been closed already, by an earlier call or from elsewhere, and then
    // there is nothing left to order out.
    if (!window_->isClosed()) {
        window_->orderOut();
        window_->close();
    }
}

// ---- host -----------------------------------------------------------------------------------

LockStageHost::LockStageHost(std::shared_ptr<LockStageModel> model, LockLayout layout, double scale,
                             std::weak_ptr<platform::Window> window)
    : model_(std::move(model)), layout_(std::move(layout)) {
    // The root keeps the model alive but refers to the window weakly. The window holds the view
    // host, whose closure holds this root, so a strong pointer here would close a cycle.
    const LockStageView root{.model = model_, .layout = layout_, .liveLyrics = true, .showsBackdrop = true, .window = window};
    // A scale that is zero, negative or not finite is replaced by 1.
    viewHost_ = std::make_shared<ui::ViewHost>([root] { return root.body(); }, layout_.screen,
                                               std::isfinite(scale) && scale > 0 ? scale : 1);
}

LockStageHost::~LockStageHost() { dismantle(); }

void LockStageHost::dismantle() {
    // The view host's state holds the lyrics surface: dropping it lets the scene go.
    viewHost_.reset();
}

// ---- builder --------------------------------------------------------------------------------

namespace LockStageBuild {

LockLayout::Role role(const platform::Screen& screen, const std::vector<platform::Screen>& screens) {
    // An empty list makes the screen secondary, so no player or lyrics are laid out for it.
    return !screens.empty() && screens.front() == screen ? LockLayout::Role::primary : LockLayout::Role::secondary;
}

double topInset(const platform::Screen& screen) {
    const double safe = std::isfinite(screen.safeAreaTopInset) ? screen.safeAreaTopInset : 0;
    // A notch of 38 points gives 38, while a screen reporting 0 or NaN gives the minimum of 24.
    return std::max(safe, minimumTopInset);
}

LockLayout layout(const platform::Screen& screen, const std::vector<platform::Screen>& screens, const LockSettings& settings) {
    // Just the size of the frame is used, so the layout is in the screen's own coordinates. The
    // host stores it by value; a new card style takes effect when the stage is built again.
    return LockLayout(screen.frame.size, topInset(screen), role(screen, screens), settings.cardStyle());
}

}  // namespace LockStageBuild

std::shared_ptr<LockStageWindow> makeLockStageWindow(platform::WindowServer& server, const platform::Screen& screen,
                                                     std::shared_ptr<LockStageModel> model) {
    if (!model) return nullptr;
    // The layout and the preview flag are read before the model is moved into the host; after that
    // `model` is empty.
    const LockLayout layout = LockStageBuild::layout(screen, server.screens(), model->settings);
    auto stage = LockStageWindow::make(server, screen.frame, model->isPreview);
    if (!stage) return nullptr;
    std::shared_ptr<LockStageHost> host(
        new LockStageHost(std::move(model), layout, screen.backingScaleFactor, stage->windowPointer()));
    stage->setContent(std::move(host));
    return stage;
}

}  // namespace tolvin
