// Full screen, keeping on top, window moves and the hidden cursor: what the window manager does
// for a managed window, asked through the back end.
#include "platform/runtime/RunLoop.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace platform {

void Window::toggleFullScreen() {
    if (closed_ || !server_ || !isManaged() || fullScreenTarget_) return;
    const bool target = !fullScreen_;
    fullScreenTarget_ = target;
    if (onFullScreen_) onFullScreen_(target ? FullScreenTransition::willEnter : FullScreenTransition::willExit);
    // Whatever the handler did, the answer is waited for a bounded time.
    std::weak_ptr<Window> weak = weak_from_this();
    fullScreenTimer_ = RunLoop::main().addTimer(fullScreenTimeout, false, [weak] {
        if (auto self = weak.lock()) self->fullScreenTimedOut();
    });
    if (fullScreenTarget_ && !closed_) server_->backendFullScreen(*this, target);
}

void Window::fullScreenArrived(bool fullScreen) {
    const auto target = fullScreenTarget_;
    fullScreen_ = fullScreen;
    // Only the answer to our own request is a transition; the manager's own change is a state.
    if (!target || *target != fullScreen) return;
    fullScreenTarget_.reset();
    if (fullScreenTimer_) fullScreenTimer_->invalidate();
    fullScreenTimer_.reset();
    if (onFullScreen_) onFullScreen_(fullScreen ? FullScreenTransition::didEnter : FullScreenTransition::didExit);
}

void Window::fullScreenTimedOut() {
    if (!fullScreenTarget_) return;
    const bool target = *fullScreenTarget_;
    fullScreenTarget_.reset();
    fullScreenTimer_.reset();
    if (onFullScreen_) onFullScreen_(target ? FullScreenTransition::didFailToEnter : FullScreenTransition::didFailToExit);
}

void Window::setKeepsOnTop(bool keeps) {
    if (keeps == keepsOnTop_) return;
    keepsOnTop_ = keeps;
    if (server_ && !closed_) server_->backendKeepsOnTop(*this);
}

void Window::performWindowDrag() {
    if (server_ && !closed_ && visible_) server_->backendWindowDrag(*this);
}

void Window::hideCursorUntilMouseMoves() {
    if (cursorHidden_ || closed_) return;
    cursorHidden_ = true;
    if (server_) server_->backendCursorHidden(*this);
}

void WindowServer::backendFullScreen(Window& w, bool fullScreen) {
    if (fullScreen) {
        auto on = w.screen();
        if (!on) return;  // on no screen: nothing to fill; the request times out
        w.windowedFrame_ = w.frame();
        w.setFrame(on->frame);
    } else if (w.windowedFrame_) {
        w.setFrame(*w.windowedFrame_);
        w.windowedFrame_.reset();
    }
    fullScreenChangedOnServer(w, fullScreen);
}

void WindowServer::fullScreenChangedOnServer(Window& w, bool fullScreen) { w.fullScreenArrived(fullScreen); }

}  // namespace platform
