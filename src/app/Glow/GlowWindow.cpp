/*
 * Builds a click-through panel for one screen and joins it to a swapchain that presents the glow
 * view's layer on the panel's native window. The steps run in order: window, view with a sized
 * layer, native handle, swapchain. If one fails, the half-built object is destroyed, which closes
 * its window, and the caller gets the reason. Finished windows enter a list for the main thread,
 * through which the lyrics' frame glow can ask whether a screen already shows one.
 */
#include "app/Glow/GlowWindow.h"

#include <algorithm>
#include <vector>

#include "app/Lyrics/FrameGlow.h"
#include "platform/windows/X11WindowServer.h"

namespace tolvin {

namespace {
// Plain pointers that own nothing: each window enters at the end of make() and leaves in its
// destructor.
std::vector<const GlowWindow*>& liveWindows() {
    static std::vector<const GlowWindow*> windows;  // the main thread's
    return windows;
}

// The display number tells apart two displays that have the same frame.
bool sameScreen(const platform::Screen& a, const platform::Screen& b) {
    return a.frame == b.frame && a.displayNumber == b.displayNumber;
}
}  // namespace

std::unique_ptr<GlowWindow> GlowWindow::make(const platform::Screen& screen, Space space,
                                             std::shared_ptr<platform::gpu::Device> device,
                                             platform::WindowServer& server, std::string* why,
                                             std::shared_ptr<platform::Clock> clock) {
    auto fail = [why](const char* reason) -> std::unique_ptr<GlowWindow> {
        if (why) *why = reason;
        return nullptr;
    };
    if (!device) return fail("no GPU device");
    auto* x11 = dynamic_cast<platform::X11WindowServer*>(&server);
    if (!x11) return fail("the window server shows no GPU frames");

    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::borderless | platform::StyleMask::nonactivatingPanel;
    options.isPanel = true;
    options.title = "Glow";
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<GlowWindow> glow(new GlowWindow());
    glow->window_ = server.makeWindow(screen.frame, options);
    if (!glow->window_) return fail("no window");
    platform::Window& w = *glow->window_;
    w.setOpaque(false);
    w.setBackgroundColor(platform::Color::clear());
    w.setHasShadow(false);
    w.setIgnoresMouseEvents(true);
    w.setHidesOnDeactivate(false);
    w.setCanBecomeKeyHandler([] { return false; });
    w.setCanBecomeMainHandler([] { return false; });
    using namespace platform::CollectionBehavior;
    const std::uint32_t behaviour = stationary | ignoresCycle | fullScreenAuxiliary;
    if (space == Space::desktop) {
        w.setLevel(desktopLevel);
        w.setCollectionBehavior(canJoinAllSpaces | behaviour);
    } else {
        w.setLevel(lockScreenLevel);
        w.setCollectionBehavior(behaviour);
    }
    w.setFrame(screen.frame, false);

    glow->view_ = std::make_unique<GlowView>(screen.frame.size, std::move(device), std::move(clock));
    glow->view_->setWindowScale(screen.backingScaleFactor);
    // Called for its side effect: the layer has its drawable size before the swapchain is made
    // from it.
    glow->view_->drawingLayer();

    const auto native = x11->nativeWindow(w.windowNumber());
    if (!native.xcbConnection || !native.window) return fail("no native window");
    x11->setPresentedElsewhere(w.windowNumber(), true);
    std::string reason;
    glow->swapchain_ =
        platform::gpu::SwapchainLayer::make(glow->view_->layer(), native.xcbConnection, native.window, &reason);
    if (!glow->swapchain_) {
        if (why) *why = reason;
        return nullptr;
    }
    // Registered only once complete, so showsOn() can use window_ without a null check.
    liveWindows().push_back(glow.get());
    FrameGlow::setBeatGlowShows(&GlowWindow::showsOn);
    return glow;
}

// Leaves the list first, so showsOn() cannot meet a dying window. The swapchain goes before the
// close because it presents to that native window.
GlowWindow::~GlowWindow() {
    auto& live = liveWindows();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    swapchain_.reset();
    if (window_) window_->close();
}

bool GlowWindow::showsOn(const platform::Screen& screen) {
    for (const GlowWindow* g : liveWindows()) {
        if (!g->window_->isVisible()) continue;
        // A window that is on no listed screen gives null and is passed over.
        if (const auto* on = g->window_->screenInList(); on && sameScreen(*on, screen)) return true;
    }
    return false;
}

}  // namespace tolvin
