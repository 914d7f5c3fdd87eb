// ViewHost: alerts, confirmation dialogs and sheets. The front-most one a pass finds shows in a
// window of its own when the host's window shows dialogs so (a managed window), else as a
// layer over the content, placed in the same pass as the root's last child: it is drawn, hit
// tested and inspected with the rest, and keys, focus and commands stay inside it.
#include "platform/ui/Dialog.h"
#include "platform/ui/ViewHost.h"

namespace platform::ui {

namespace detail {  // ViewHost.cpp
bool forEachElement(const Element& root, const std::function<bool(const Element&, const AffineTransform&)>& f);
}  // namespace detail

namespace {
// The identity path of the dialog layer's views, apart from the content's.
constexpr std::uint64_t kDialogLayerPath = 0x6a09e667f3bcc909ull;
}  // namespace

struct ViewHost::Dialogs {
    struct Shown {
        std::uint64_t key = 0;
        std::shared_ptr<const DialogRequest> request;
        bool inWindow = false;
        bool closedByWindow = false;  // the window closed it and ran its dismissal
        std::shared_ptr<const DialogRequest> sent;  // what the window shows
    };
    std::optional<Shown> shown;
    std::vector<std::function<void()>> pending;  // after the layout
    std::optional<std::uint64_t> savedFocus;      // the content's, while the layer holds the keys
};

bool ViewHost::isPresentingDialog() const { return dialogs_ && dialogs_->shown && !dialogs_->shown->closedByWindow; }

bool ViewHost::isDrawingDialogOverContent() const { return isPresentingDialog() && !dialogs_->shown->inWindow; }

const Element& ViewHost::keyScope(const Element& root) const {
    if (isDrawingDialogOverContent() && root.children.size() >= 2) return root.children.back();
    return root;
}

bool ViewHost::placeDialogLayer(Element& root, LayoutPass& pass, const std::shared_ptr<Environment>& env) {
    if (!state_.passSawDialog && !isPresentingDialog() && !(dialogs_ && dialogs_->shown)) return false;
    if (!dialogs_) dialogs_ = std::make_shared<Dialogs>();
    Dialogs& d = *dialogs_;
    std::shared_ptr<DialogRequest> found;
    std::uint64_t key = 0;
    detail::forEachElement(root, [&](const Element& e, const AffineTransform&) {
        if (e.handlers && e.handlers->input.dialog && e.handlers->input.dialog->isPresented) {
            found = e.handlers->input.dialog;
            key = e.key;
        }
        return false;
    });
    const bool layerBefore = isDrawingDialogOverContent();
    auto close = [&] {
        Dialogs::Shown old = std::move(*d.shown);
        d.shown.reset();
        if (old.closedByWindow) return;
        d.pending.push_back([this, old] {
            if (old.inWindow && window_) window_->dismissDialog(old.key);
            if (old.request && old.request->onDismiss) old.request->onDismiss();
        });
    };
    if (!found) {
        if (d.shown) close();
    } else if (d.shown && d.shown->key == key) {
        d.shown->request = found;
    } else {
        if (d.shown) close();
        d.shown = Dialogs::Shown{key, found, window_ && window_->showsDialogWindows(), false, nullptr};
    }
    const bool layerNow = isDrawingDialogOverContent();
    if (layerNow) {
        // The dialog's views see the presenting view's environment (a sheet's content its styles).
        std::shared_ptr<const Environment> presenter = env;
        if (d.shown->request->environment) {
            auto e = std::make_shared<Environment>(*d.shown->request->environment);
            e->displayScale = env->displayScale;
            presenter = std::move(e);
        }
        LayoutContext ctx(pass, presenter, kDialogLayerPath);
        View layer = dialogOverlay(d.shown->request);
        Rect bounds(0, 0, size_.width, size_.height);
        ctx.measure(layer, ProposedSize(size_));
        root.children.push_back(ctx.place(layer, bounds));
    }
    if (layerNow && !layerBefore) {
        // The content keeps its focus for when the dialog has gone; the keyboard comes here.
        d.savedFocus = state_.focused;
        state_.focused.reset();
        d.pending.push_back([this] {
            if (window_) window_->requestKeyboard();
        });
    } else if (!layerNow && layerBefore) {
        state_.focused = d.savedFocus;
        d.savedFocus.reset();
    }
    if (d.shown && d.shown->inWindow && !d.shown->closedByWindow && d.shown->sent != d.shown->request) {
        d.shown->sent = d.shown->request;
        std::weak_ptr<Dialogs> weak = dialogs_;
        const std::uint64_t shownKey = d.shown->key;
        auto request = d.shown->request;
        // Closed by the window (its parent closed, the dialog window was closed): the flag goes
        // false and a sheet's dismissal runs now, since the host may never lay out again.
        auto dismissed = [weak, shownKey, request] {
            std::shared_ptr<const DialogRequest> latest = request;
            if (auto dd = weak.lock(); dd && dd->shown && dd->shown->key == shownKey) {
                dd->shown->closedByWindow = true;
                latest = dd->shown->request;
            }
            latest->close();
            if (latest->onDismiss) latest->onDismiss();
        };
        d.pending.push_back([this, shownKey, request, dismissed] {
            if (window_) window_->presentDialog(shownKey, request, dismissed);
        });
    }
    return layerNow != layerBefore;
}

void ViewHost::finishDialogs() {
    if (!dialogs_ || dialogs_->pending.empty()) return;
    auto calls = std::move(dialogs_->pending);
    dialogs_->pending.clear();
    for (auto& c : calls) c();
}

void ViewHost::closeDialogWindow() {
    if (!dialogs_ || !dialogs_->shown) return;
    auto shown = std::move(*dialogs_->shown);
    dialogs_->shown.reset();
    if (shown.inWindow && !shown.closedByWindow && window_) window_->dismissDialog(shown.key);
}

}  // namespace platform::ui
