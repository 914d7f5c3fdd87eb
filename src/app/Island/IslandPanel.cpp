/*
 * Wraps one window and decides when it may take the keyboard and the mouse. Two independent flags,
 * one for the note field and one for opening by keys, are combined in canBecomeKey(), which the
 * window consults through a handler installed in make(). The setters act on the window only when
 * their value really changes.
 */
#include "app/Island/IslandPanel.h"

#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<IslandPanel> IslandPanel::make(platform::WindowServer& server, const platform::Rect& contentRect) {
    platform::WindowOptions options;
    options.styleMask = platform::StyleMask::nonactivatingPanel;
    options.isPanel = true;
    options.title = "Vantor island";  // what assistive tools call its window (not a settings page's title)
    auto panel = std::make_shared<IslandPanel>(Private{}, server.makeWindow(contentRect, options));
    auto& w = *panel->window_;
    w.setLevel(islandLevel);
    namespace CB = platform::CollectionBehavior;
    w.setCollectionBehavior(CB::canJoinAllSpaces | CB::stationary | CB::ignoresCycle | CB::fullScreenAuxiliary);
    w.setBackgroundColor(platform::Color::clear());
    w.setOpaque(false);
    w.setHasShadow(false);  // the island draws its own
    w.setMovable(false);
    w.setHidesOnDeactivate(false);
    w.setAcceptsFirstMouse(true);
    w.setIgnoresMouseEvents(true);
    // The panel owns the window, so a strong reference in this handler would form a cycle and
    // neither would be freed.
    w.setCanBecomeKeyHandler(platform::weakAction(panel, &IslandPanel::canBecomeKey));
    w.setCanBecomeMainHandler([] { return false; });
    return panel;
}

IslandPanel::IslandPanel(Private, std::shared_ptr<platform::Window> window) : window_(std::move(window)) {}

// Letting go of one flag gives up the keyboard only if the other is clear too: with holdsKeyboard_
// still set, the window stays key.
void IslandPanel::setAcceptsKeyboard(bool accepts) {
    if (accepts == acceptsKeyboard_) return;
    acceptsKeyboard_ = accepts;
    // Typing goes back to the user's application when the note field lets go.
    if (!canBecomeKey() && window_->isKeyWindow()) window_->resignKey();
}

void IslandPanel::setHoldsKeyboard(bool holds) {
    if (holds == holdsKeyboard_) return;
    // Stored before the window is asked to become key, because canBecomeKey() reads this flag.
    holdsKeyboard_ = holds;
    if (holds)
        window_->makeKeyAndOrderFront();
    else if (!canBecomeKey() && window_->isKeyWindow())
        window_->resignKey();
}

void IslandPanel::setIgnoresMouseEvents(bool ignores) {
    // Compares with the window's own value rather than a cached copy, so the initial write in
    // make() is taken into account though mouseWrites_ does not count it.
    if (window_->ignoresMouseEvents() == ignores) return;
    ++mouseWrites_;
    window_->setIgnoresMouseEvents(ignores);
}

void IslandPanel::setContentHost(std::shared_ptr<platform::ui::ViewHost> host) {
    window_->setContentHost(std::move(host));
}

}  // namespace tolvin
