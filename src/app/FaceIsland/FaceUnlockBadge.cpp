/*
 * Creates, places, shows and removes the panel that carries the island. show() measures the notch
 * of the chosen screen, derives the window frame from it and writes the geometry to the model
 * before it turns visibility on; the hosted live view reads that same model. hide() turns
 * visibility off at once but leaves the panel on screen for a delay, and a show() within that time
 * keeps it there. The panel is built by the first show() that finds a screen and is reused
 * afterwards.
 */
#include "app/FaceIsland/FaceUnlockBadge.h"

#include "app/IslandKit/ScreenInfoFromScreen.h"
#include "app/Update/NotchSheet.h"
#include "core/FirstRun/WelcomeGrowth.h"
#include "core/Island/Notch.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;

std::shared_ptr<platform::Window> FaceUnlockBadgeWindow::make(std::shared_ptr<FaceUnlockController> controller,
                                                              std::shared_ptr<FaceIslandModel> model) {
    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::nonactivatingPanel;
    options.isPanel = true;
    auto window = platform::WindowServer::shared().makeWindow(platform::Rect{0, 0, initialSize.width, initialSize.height}, options);
    window->setOpaque(false);
    window->setBackgroundColor(platform::Color::clear());
    window->setHasShadow(false);
    window->setHidesOnDeactivate(false);
    window->setMovable(false);
    window->setLevel(level);
    window->setCollectionBehavior(collectionBehavior);
    window->setCanBecomeKeyHandler([] { return false; });
    window->setCanBecomeMainHandler([] { return false; });
    // The first click reaches the island though the panel is never key.
    window->setAcceptsFirstMouse(true);
    // Raised once per show(); a screen locker mapped later stays above it.
    window->setRaisesOnRestack(false);
    // The content closure holds its own copy of the live view, so the host keeps the controller
    // and the model alive for as long as it exists.
    FaceIslandLiveView live{std::move(controller), std::move(model)};
    window->setContentHost(std::make_shared<ui::ViewHost>([live] { return live.body(); }, initialSize));
    return window;
}

FaceUnlockBadge::FaceUnlockBadge(std::shared_ptr<FaceUnlockController> controller, std::shared_ptr<LockSpace> space)
    : space_(std::move(space)), controller_(std::move(controller)) {}

FaceUnlockBadge::~FaceUnlockBadge() { orderOut_.cancel(); }

void FaceUnlockBadge::show() {
    VANTOR_CHECK_MAIN_THREAD();
    const auto screen = NotchSheetController::screen();
    if (!screen) return;
    const NotchSpec notch = notchSpec(screenInfo(*screen));
    const platform::Size notchSize{notch.size.width, notch.size.height};
    const auto growth = WelcomeGrowth::layout(screen->frame, notch.size, FaceIslandMotion::largestSize(notchSize), margin);
    const platform::Rect frame = growth.window;
    if (!window_) window_ = FaceUnlockBadgeWindow::make(controller_, model_);
    // A removal still waiting from an earlier hide() is dropped before the model changes, so the
    // panel stays up and removalPending() has nothing left to report.
    orderOut_.cancel();
    orderOut_ = {};
    model_->setNotch(notchSize);
    model_->setPhysical(notch.isPhysical);
    model_->setCanvas(frame.size);
    if (window_->frame() != frame) {
        window_->setFrame(frame, false);
        if (const auto& host = window_->contentHost()) host->setSize(frame.size);
    }
    model_->setVisible(true);
    window_->orderFrontRegardless();
    if (space_->api()) space_->attach(std::vector<std::shared_ptr<platform::Window>>{window_});
}

void FaceUnlockBadge::hide() {
    VANTOR_CHECK_MAIN_THREAD();
    // Repeated calls while hidden end here, so they do not restart the delay.
    if (!window_ || !model_->visible()) return;
    model_->setVisible(false);
    orderOut_.cancel();
    // The waiting task must not prolong the badge's life, so it holds it weakly. It checks
    // visibility again when it runs, in case the island was shown meanwhile.
    std::weak_ptr<FaceUnlockBadge> weak = weak_from_this();
    orderOut_ = platform::after(orderOutDelay, [weak, panel = window_] {
        auto self = weak.lock();
        if (!self || self->model_->visible()) return;
        panel->orderOut();
    });
}

}  // namespace tolvin
