// Window: keys and commands, the bridge its view host asks for menus, popovers, tooltips,
// cursors, the clipboard and drags, and frames kept across runs.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/ui/ViewHost.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace platform {

// What a view host asks of the window that shows it.
class WindowHostBridge final : public ui::HostWindow {
public:
    // Held weakly, so the bridge never keeps the window alive. Each call locks it again and falls
    // back to nothing when the window is gone.
    explicit WindowHostBridge(std::weak_ptr<Window> window) : window_(std::move(window)) {}

    // Views count y down from the window's top edge, screens count y up. With the frame's left at
    // 100 and its top at 700, the point (30, 40) becomes (130, 660).
    Point screenPoint(Point p) const override {
        auto w = window_.lock();
        if (!w) return p;
        return {w->frame_.minX() + p.x, w->frame_.maxY() - p.y};
    }
    void setCursor(ui::Cursor cursor) override {
        auto w = window_.lock();
        // Setting the cursor it already has costs no backend call.
        if (!w || w->cursor_ == cursor) return;
        w->cursor_ = cursor;
        if (w->server_ && !w->closed_) w->server_->backendCursor(*w);
    }
    void showTooltip(const std::string& text, Point p, ui::ColorScheme scheme) override {
        auto s = server();
        if (!s) return;
        s->showTooltip(text, screenPoint(p), scheme);
        // Recorded only if the server holds a tooltip window after the call.
        if (s->tooltipWindow_) s->tooltipOwner_ = window_.lock().get();
    }
    void hideTooltip() override {
        if (auto s = server()) s->hideTooltip();
    }
    void popUpMenu(std::shared_ptr<Menu> menu, Point p) override {
        if (auto s = server()) s->popUpMenu(std::move(menu), screenPoint(p));
    }
    void presentPopover(std::uint64_t key, const ui::View& content, Rect anchor, std::function<void()> onDismiss) override {
        auto w = window_.lock();
        if (!w || !w->server_) return;
        Point topLeft = screenPoint(anchor.origin);
        // A screen rect starts at its bottom left, so the height comes off the converted top left.
        // In a window with left 100 and top 700, an anchor at (10, 20) of 50 by 30 has its top
        // left at (110, 680) and its rect at (110, 650).
        Rect global{topLeft.x, topLeft.y - anchor.height(), anchor.width(), anchor.height()};
        w->server_->presentPopover(*w, key, content, global, std::move(onDismiss));
    }
    void dismissPopover(std::uint64_t key) override {
        if (auto s = server()) s->dismissPopover(key);
    }
    std::string clipboardText() override { return read(PasteboardName::general); }
    void setClipboardText(const std::string& text) override { write(PasteboardName::general, text); }
    void setSelectionText(const std::string& text) override { write(PasteboardName::selection, text); }
    void beginDrag(const ui::DragItem& item, Point p) override {
        if (auto s = server()) s->beginDrag(item, screenPoint(p));
    }
    void requestKeyboard() override {
        if (auto w = window_.lock()) w->makeKey();
    }
    // False makes no promise to open a dialog window: panels, untitled windows and closed windows
    // all answer no here.
    bool showsDialogWindows() const override {
        auto w = window_.lock();
        return w && !w->closed_ && w->server_ && w->isManaged();
    }
    void presentDialog(std::uint64_t key, std::shared_ptr<const ui::DialogRequest> request,
                       std::function<void()> onDismiss) override {
        auto w = window_.lock();
        if (w && !w->closed_ && w->server_) w->server_->presentDialog(*w, key, std::move(request), std::move(onDismiss));
    }
    void dismissDialog(std::uint64_t key) override {
        // Does not ask whether the window is closed, as presentDialog does, so a dismissal still
        // gets through after the close while a server is attached.
        if (auto w = window_.lock(); w && w->server_) w->server_->dismissDialog(key);
    }

private:
    // Null once the window is gone or closed. The raw pointer is meant for the current call and is
    // not kept by any caller here.
    WindowServer* server() const {
        auto w = window_.lock();
        return w && !w->closed_ ? w->server_ : nullptr;
    }
    std::string read(PasteboardName name) const {
        auto s = server();
        auto pb = s ? s->pasteboard(name) : nullptr;
        // Empty text stands for no server and no pasteboard alike, so a caller cannot tell these
        // from an empty clipboard.
        return pb ? pb->string() : std::string();
    }
    void write(PasteboardName name, const std::string& text) {
        auto s = server();
        if (auto pb = s ? s->pasteboard(name) : nullptr) pb->writeString(text);
    }
    std::weak_ptr<Window> window_;
};

std::shared_ptr<ui::HostWindow> makeHostBridge(const std::shared_ptr<Window>& window) {
    return std::make_shared<WindowHostBridge>(window);
}

void Window::makeKey() {
    // A request from a hidden, closed or detached window is dropped, not remembered for later.
    if (server_ && !closed_ && visible_ && canBecomeKey()) server_->setKeyWindow(this);
}

bool Window::isManaged() const { return (options_.styleMask & StyleMask::titled) != 0 && !options_.isPanel; }

void Window::performClose() {
    if (closed_) return;
    // The content may take the close command for itself, for instance to close something smaller;
    // then the window stays open unless the content closes it.
    if (host_ && host_->performCommand(ui::Command::close)) return;
    close();
}

// Keys, secondary clicks: the content first, then the window's own commands.
bool Window::deliverInput(const Event& e) {
    // A right press ends here either way: the host's answer is the result, and no window command
    // is tried.
    if (e.type == EventType::rightMouseDown && host_) return host_->secondaryClick(e.locationInWindow);
    // Control-click is the one-button secondary click; without a taker it stays a left click.
    if (e.type == EventType::leftMouseDown && (e.modifierFlags & ModifierFlags::control) && host_ &&
        host_->secondaryClick(e.locationInWindow))
        return true;
    if (e.type != EventType::keyDown) return false;
    ui::KeyPress key{e.keyCode, e.modifierFlags, e.characters};
    auto command = ui::commandForKey(key);
    // Escape closes an open popover before the content sees it (it might close the window).
    if (command == ui::Command::cancel && server_ && server_->dismissPopovers(this)) return true;
    // The window's own key, as a menu's would be: before the content, where a field would read
    // Ctrl+M as a carriage return.
    if (command == ui::Command::minimize && (options_.styleMask & StyleMask::miniaturizable)) {
        miniaturize();
        return true;
    }
    // From here on the content has first claim on the key; the window's close command runs only if
    // the content leaves it.
    if (host_ && host_->keyDown(key)) return true;
    if (!command || !server_) return false;
    // Cancel has no window action left once popovers and content have passed on it, so it is
    // reported as not taken.
    if (*command == ui::Command::cancel) return false;
    if (*command == ui::Command::close && (options_.styleMask & StyleMask::closable)) {
        // Counts as taken even if the content answers the close command itself and the window
        // stays.
        performClose();
        return true;
    }
    return false;
}

std::string Window::frameDescriptor() const {
    char buf[128];
    // Rounded to whole points: a frame at 10.6, 20 of 300 by 200 is written as "11 20 300 200",
    // the order setFrameFromDescriptor reads back.
    std::snprintf(buf, sizeof buf, "%.0f %.0f %.0f %.0f", frame_.minX(), frame_.minY(), frame_.width(), frame_.height());
    return buf;
}

// Takes exactly four finite numbers within a million either way, with width and height of at least
// 1. "10 20 300" and "10 20 300 200 x" both return false and leave the frame as it was.
bool Window::setFrameFromDescriptor(const std::string& descriptor) {
    std::istringstream in(descriptor);
    double v[4];
    for (double& x : v)
        if (!(in >> x) || !std::isfinite(x) || std::fabs(x) > 1e6) return false;
    std::string rest;
    if (in >> rest) return false;
    if (v[2] < 1 || v[3] < 1) return false;
    Rect f{v[0], v[1], v[2], v[3]};
    if (server_ && !server_->screens().empty()) {
        bool onScreen = false;
        // Any overlap with one visible area is enough, so a window partly off the edge keeps its
        // place. Without a server or screens the frame is used as read.
        for (const auto& s : server_->screens()) onScreen = onScreen || !s.visibleFrame.intersection(f).isEmpty();
        if (!onScreen) {
            const Rect& area = server_->screens().front().visibleFrame;
            // Centred on the first screen and cut to its size. In an area of 1000 by 800 at the
            // origin, a 400 by 300 window lands at (300, 250), while a 1200 by 900 one fills the
            // area from (0, 0).
            f = Rect{area.minX() + std::max(0.0, (area.width() - f.width()) / 2),
                     area.maxY() - std::min(area.height(), f.height()) - std::max(0.0, (area.height() - f.height()) / 2),
                     std::min(f.width(), area.width()), std::min(f.height(), area.height())};
        }
    }
    setFrame(f);
    return true;
}

}  // namespace platform
