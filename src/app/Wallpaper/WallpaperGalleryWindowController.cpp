/*
 * Runs one gallery window over a shared model, from building it to hiding it again. Showing builds
 * the window if there is none, places it while it is hidden and then brings it to the front;
 * closing orders it out and resets the model's whole-painting flag. Choosing a photo is
 * asynchronous: the portal answers through a callback that holds the controller and the model
 * weakly, and a counter tracks the requests still open.
 */
#include "app/Wallpaper/WallpaperGalleryWindowController.h"

#include "app/SettingsKit/SettingsChrome.h"
#include "app/Wallpaper/WallpaperGalleryView.h"
#include "platform/portal/DesktopPortal.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using platform::ui::View;

// The controller has to be owned by a shared_ptr, because makeWindow() and choosePhoto() take
// weak_from_this(), which would be empty for an object made in any other way.
std::shared_ptr<WallpaperGalleryWindowController> WallpaperGalleryWindowController::make(
    std::shared_ptr<WallpaperGalleryModel> model, Environment environment) {
    return std::make_shared<WallpaperGalleryWindowController>(Private{}, std::move(model), std::move(environment));
}

WallpaperGalleryWindowController::WallpaperGalleryWindowController(Private, std::shared_ptr<WallpaperGalleryModel> model,
                                                                   Environment environment)
    : model_(std::move(model)), env_(std::move(environment)) {}

platform::WindowServer& WallpaperGalleryWindowController::server() const {
    return env_.windowServer ? *env_.windowServer : platform::WindowServer::shared();
}

void WallpaperGalleryWindowController::makeWindow() {
    using namespace platform::StyleMask;
    window_ = server().makeWindow(platform::Rect(0, 0, width, height), {titled | fullSizeContentView | miniaturizable | resizable, false, title});
    window_->setOpaque(false);
    window_->setBackgroundColor(platform::Color::clear());
    window_->setHasShadow(true);
    window_->setAcceptsFirstMouse(true);
    window_->setMinSize({minWidth, minHeight});
    window_->setMovable(false);
    // Like the settings window: resize bands along the edges, moved by the browser's head.
    chrome_ = SettingsWindowChrome::make(window_);
    chrome_->moveArea = {452, 30};
    chrome_->doubleClickAction = [] { return titlebarDoubleClickFrom(std::nullopt); };

    const std::weak_ptr<WallpaperGalleryWindowController> weak = weak_from_this();
    auto makeView = env_.makeView;
    auto model = model_;
    auto chrome = chrome_;
    // The host belongs to the controller, so its closure holds the controller weakly; a strong
    // pointer would form a cycle and neither would be freed.
    host_ = std::make_shared<platform::ui::ViewHost>([makeView, model, weak, chrome] {
        const View content = makeView ? makeView(model) : WallpaperGalleryView(model);
        return platform::ui::ZStack({content.frame(platform::ui::Frame{.maxWidth = 1e9, .maxHeight = 1e9}), chrome->view()},
                                    platform::ui::Alignment::topLeading())
            .onCommand(platform::ui::Command::close, platform::weakAction(weak, [](WallpaperGalleryWindowController& c) { c.close(); }));
    });
    window_->setContentHost(host_);
}

void WallpaperGalleryWindowController::place() {
    auto& s = server();
    std::optional<platform::Screen> screen = s.mainScreen();
    // With no main screen the first one listed serves; with no screen at all the window keeps the
    // frame it has.
    if (!screen && !s.screens().empty()) screen = s.screens().front();
    if (!screen) return;
    const platform::Rect visible = screen->visibleFrame;
    platform::Rect frame = window_->frame();
    // On a 1920 x 1080 visible frame at the origin, a 1120 x 720 window lands at (400, 180).
    frame.origin = {visible.midX() - frame.size.width / 2, visible.midY() - frame.size.height / 2};
    window_->setFrame(frame, false);
}

void WallpaperGalleryWindowController::show() {
    if (!window_) makeWindow();
    // This test has to come before the window is ordered front; a window already on screen stays
    // where the user moved it.
    if (!window_->isVisible()) place();
    server().activate();
    window_->makeKeyAndOrderFront();
}

void WallpaperGalleryWindowController::close() {
    if (window_) window_->orderOut();
    model_->showWhole.set(false);
}

void WallpaperGalleryWindowController::choosePhoto() {
    if (!env_.portal) env_.portal = platform::portal::DesktopPortal::make();
    platform::portal::OpenFileOptions options;
    options.title = chooserTitle;
    options.acceptLabel = chooserAccept;
    options.filters = {{"Photos", {}, {"image/heic", "image/heif", "image/jpeg", "image/png"}}};
    // A hidden window can't be a parent, so the chooser then opens without one.
    if (window_ && window_->isVisible()) options.parentWindow = server().portalParent(*window_);
    const std::weak_ptr<WallpaperGalleryModel> weakModel = model_;
    const std::weak_ptr<WallpaperGalleryWindowController> weak = weak_from_this();
    // Counted before the request goes out, so an answer that comes at once can't take the count
    // below zero.
    ++choosing_;
    env_.portal->openFile(options, [weakModel, weak](const platform::portal::FileChoice& choice) {
        // Done ahead of the early returns, so a cancelled or failed request also ends
        // isChoosing(). The photo is still added when the controller is gone but the model lives.
        if (const auto self = weak.lock()) --self->choosing_;
        const auto model = weakModel.lock();
        if (!model) return;
        if (choice.status == platform::portal::PortalStatus::unavailable) {
            model->controller()->photos()->error.set(noChooser);
            return;
        }
        if (choice.status == platform::portal::PortalStatus::done && !choice.files.empty())
            model->addPhoto(choice.files.front(), false);
    });
}

}  // namespace tolvin
