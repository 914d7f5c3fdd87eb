// WindowServer: alerts, confirmation dialogs and sheets of managed windows, each in a managed
// window of its own, transient for its parent and centred on it.
#include <algorithm>
#include <cmath>

#include "platform/ui/Dialog.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace platform {

namespace {

// The dialog's card with room for its shadow around it, built from what the entry shows now.
ui::View dialogWindowContent(const std::shared_ptr<std::shared_ptr<const ui::DialogRequest>>& shown) {
    return ui::dialogCard(*shown).padding(ui::kDialogShadowMargin);
}

// The frame of a dialog `size` large, centred on `parent` and kept on the screen it lies on.
Rect centredOn(const Rect& parent, Size size, const std::vector<Screen>& screens) {
    const Rect f{std::round(parent.midX() - size.width / 2), std::round(parent.midY() - size.height / 2), size.width, size.height};
    return keptOnScreen(f, Point{parent.midX(), parent.midY()}, screens);
}

// The presenting view's environment, which a sheet's content inherits.
void takeEnvironment(ui::ViewHost& host, const ui::DialogRequest& request) {
    if (request.environment) host.setEnvironment(*request.environment);
}

Size fittingSize(const std::shared_ptr<std::shared_ptr<const ui::DialogRequest>>& shown, const std::vector<Screen>& screens) {
    using namespace ui;
    ViewHost measure(dialogWindowContent(shown), Size{10, 10});
    takeEnvironment(measure, **shown);
    Size fit = measure.sizeThatFits(ProposedSize::unspecified());
    double w = std::ceil(std::max(1.0, fit.width)), h = std::ceil(std::max(1.0, fit.height));
    // Never larger than the largest screen's visible area.
    double maxW = 0, maxH = 0;
    for (const auto& s : screens) maxW = std::max(maxW, s.visibleFrame.width()), maxH = std::max(maxH, s.visibleFrame.height());
    if (maxW > 0) w = std::min(w, maxW);
    if (maxH > 0) h = std::min(h, maxH);
    return {w, h};
}

}  // namespace

std::shared_ptr<Window> WindowServer::presentDialog(Window& parent, std::uint64_t key,
                                                    std::shared_ptr<const ui::DialogRequest> request,
                                                    std::function<void()> onDismiss) {
    if (!request) return nullptr;
    for (auto& e : dialogs_) {
        if (e.key != key) continue;
        // The same dialog with what its presenter shows now.
        *e.shown = std::move(request);
        if (onDismiss) e.onDismiss = std::move(onDismiss);
        Size size = fittingSize(e.shown, screens());
        if (size != e.window->frame().size) e.window->setFrame(centredOn(parent.frame(), size, screens()));
        if (auto host = e.window->contentHost()) {
            takeEnvironment(*host, **e.shown);
            host->setNeedsLayout();
        }
        return e.window;
    }
    auto shown = std::make_shared<std::shared_ptr<const ui::DialogRequest>>(std::move(request));
    Size size = fittingSize(shown, screens());
    auto host = std::make_shared<ui::ViewHost>([shown] { return dialogWindowContent(shown); }, size);
    takeEnvironment(*host, **shown);
    WindowOptions options;
    options.styleMask = StyleMask::titled | StyleMask::closable | StyleMask::fullSizeContentView;
    options.title = (*shown)->title.empty() ? parent.title() : (*shown)->title;
    options.transientFor = parent.windowNumber();
    auto window = makeWindow(centredOn(parent.frame(), size, screens()), options);
    window->setOpaque(false);  // the card's rounded corners and shadow stand on what lies below
    window->setBackgroundColor(Color::clear());
    window->setHasShadow(false);
    window->setContentHost(host);
    window->setAcceptsFirstMouse(true);
    dialogs_.push_back({parent.weak_from_this(), key, window, std::move(onDismiss), shown});
    window->makeKeyAndOrderFront();
    return window;
}

void WindowServer::dismissDialog(std::uint64_t key, bool runDismiss) {
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
        if (it->key != key) continue;
        DialogEntry entry = std::move(*it);
        dialogs_.erase(it);
        const bool wasKey = entry.window->isKeyWindow();
        entry.window->close();
        // The keyboard goes back to the window the dialog belonged to.
        if (auto parent = entry.parent.lock(); parent && wasKey && parent->isVisible() && !parent->isClosed())
            parent->makeKeyAndOrderFront();
        if (runDismiss && entry.onDismiss) entry.onDismiss();
        return;
    }
}

bool WindowServer::dismissDialogs(const Window& parent) {
    std::vector<DialogEntry> closing;
    std::erase_if(dialogs_, [&](DialogEntry& e) {
        // A parent already gone (closing in its destructor) counts as the one asked for.
        auto p = e.parent.lock();
        if (p && p.get() != &parent) return false;
        closing.push_back(std::move(e));
        return true;
    });
    for (auto& e : closing) {
        e.window->close();
        if (e.onDismiss) e.onDismiss();
    }
    return !closing.empty();
}

void WindowServer::dialogWindowGone(const Window& w) {
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [&](const DialogEntry& e) { return e.window.get() == &w; });
    if (it == dialogs_.end()) return;
    DialogEntry entry = std::move(*it);
    dialogs_.erase(it);
    if (entry.onDismiss) entry.onDismiss();
}

std::vector<std::shared_ptr<Window>> WindowServer::dialogWindows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (const auto& e : dialogs_) out.push_back(e.window);
    return out;
}

std::shared_ptr<Window> WindowServer::dialogOf(const Window& parent) const {
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
        if (it->parent.lock().get() == &parent && it->window->isVisible()) return it->window;
    return nullptr;
}

}  // namespace platform
