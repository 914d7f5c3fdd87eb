// ViewHost: keys and focus, commands, context menus, tooltips, cursors, popovers, drag and drop.
#include <algorithm>

#include "platform/ui/ViewHost.h"

namespace platform::ui {

namespace detail {  // ViewHost.cpp
// Turns window events into calls on the handlers stored in the laid-out element tree, and keeps
// the focus, tooltip, popover and drop-target state that spans events. An event is matched to
// elements either by position, through hitChain, or by focus, through the chain from the focused
// element outwards. Actions are copied out of the tree before they run, because running one may
// lay out again and replace the elements. After key and command handlers, changed() or keyHandled
// marks what must be built again. Keys, Tab moves and commands look inside keyScope, so an open
// dialog layer confines them.
ElementInfo elementInfo(const Element& e, const AffineTransform& toHost);
// Calls `f` with each element and its element->host transform, in drawing order, until it
// returns true.
bool forEachElement(const Element& root, const std::function<bool(const Element&, const AffineTransform&)>& f);

// Elements from the root down to the one with `key` (whose handlers match), innermost first.
bool chainTo(const Element& e, std::uint64_t key, std::vector<const Element*>& out) {
    // Written as !(opacity > 0) so that a NaN opacity counts as invisible too. One hidden or
    // untouchable ancestor cuts off its whole subtree: a key inside it is reported as not found,
    // and keyDown then drops the focus.
    if (!e.hitTestingAllowed || !(e.opacity > 0)) return false;
    if (e.key == key && e.handlers) {
        out.push_back(&e);
        return true;
    }
    for (const auto& c : e.children)
        if (chainTo(c, key, out)) {
            // Ancestors are added on the way back out of the recursion, after the match, which
            // puts the innermost first: for root > panel > field the result is field, panel, root.
            out.push_back(&e);
            return true;
        }
    return false;
}
}  // namespace detail

namespace {

template <typename F>
bool visitTree(const Element& root, const AffineTransform&, F&& f) {
    return detail::forEachElement(root, f);
}

// Checks the element's own flags, not its ancestors'. Disabled elements stay in the chains chainTo
// builds, so the handler loops ask here before calling one.
bool takesInput(const Element& e) { return e.hitTestingAllowed && e.opacity > 0 && e.isEnabled; }

using detail::chainTo;

// Lists keyboard stops in tree order, parents before children. A byKeyboardOnly view, such as a
// button, is left out when an ordinary focusable view surrounds it, even a disabled one, so a
// field's inner buttons do not become stops of their own; a button inside another button stays.
// The pointers borrow from the tree passed in and must be used before it is laid out again.
std::vector<const Element*> focusables(const Element& root) {
    std::vector<const Element*> out;
    std::function<void(const Element&, bool)> walk = [&](const Element& e, bool insideFocusable) {
        if (!e.hitTestingAllowed || !(e.opacity > 0)) return;
        const bool own = e.handlers && e.handlers->input.focusable;
        const bool buttonStop = own && e.handlers->input.byKeyboardOnly;
        if (own && e.isEnabled && !(buttonStop && insideFocusable)) out.push_back(&e);
        for (const auto& c : e.children) walk(c, insideFocusable || (own && !buttonStop));
    };
    walk(root, false);
    return out;
}

const Element* byFocusKey(const Element& root, std::uint64_t key) {
    const Element* found = nullptr;
    visitTree(root, AffineTransform::identity(), [&](const Element& e, const AffineTransform&) {
        if (e.key == key && e.handlers && e.handlers->input.focusable) found = &e;
        return found != nullptr;
    });
    return found;
}

}  // namespace

void ViewHost::setHostWindow(std::shared_ptr<HostWindow> window) {
    window_ = std::move(window);
    changed();
}

DragValue ViewHost::onScreen(DragValue v, Point down, Point at) const {
    v.startLocationInScreen = window_ ? window_->screenPoint(down) : down;
    v.locationInScreen = window_ ? window_->screenPoint(at) : at;
    return v;
}

// --- Focus ------------------------------------------------------------------------------------

void ViewHost::setFocusKey(std::optional<std::uint64_t> key) {
    // Focusing the view that already has the focus does nothing: no callbacks and no keyboard
    // request.
    if (state_.focused == key) return;
    std::optional<std::uint64_t> old = state_.focused;
    // Stored before the layout, so a pass run here already sees the new focus, as a button's focus
    // ring needs.
    state_.focused = key;
    const Element& root = layout();
    // The callbacks are collected first and run last, since one may lay out again or move the
    // focus and leave the element pointers dangling. The view losing focus hears false before the
    // new one hears true.
    std::vector<std::function<void()>> calls;
    if (old)
        if (auto e = byFocusKey(root, *old); e && e->handlers->input.focusChanged) {
            auto f = e->handlers->input.focusChanged;
            calls.push_back([f] { f(false); });
        }
    if (key)
        if (auto e = byFocusKey(root, *key); e && e->handlers->input.focusChanged) {
            auto f = e->handlers->input.focusChanged;
            calls.push_back([f] { f(true); });
        }
    if (key && window_) window_->requestKeyboard();
    changed();
    for (auto& c : calls) c();
}

void ViewHost::focusNext(bool backward) {
    auto list = focusables(keyScope(layout()));
    // With no tab stop at all the loop below would circle forever, so this return must stay ahead
    // of it.
    const auto stops = std::count_if(list.begin(), list.end(), [](const Element* e) { return e->handlers->input.tabStop; });
    if (stops == 0) return;
    // Steps wrap in both directions; the added n brings C++'s negative remainder into range. With
    // four views, forward from 3 gives 4 % 4 = 0, and backward from 0 gives (-1 % 4 + 4) % 4 = 3.
    // An index of -1 means that nothing in the list is focused, and the search starts at one end.
    std::ptrdiff_t n = std::ptrdiff_t(list.size()), at = -1;
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (state_.focused && list[std::size_t(i)]->key == *state_.focused) at = i;
    // From a view Tab passes by (focused by a click), on to the stop after it in order.
    std::ptrdiff_t next = at < 0 ? (backward ? n - 1 : 0) : ((at + (backward ? -1 : 1)) % n + n) % n;
    while (!list[std::size_t(next)]->handlers->input.tabStop) next = ((next + (backward ? -1 : 1)) % n + n) % n;
    setFocusKey(list[std::size_t(next)]->key);
}

void ViewHost::clearFocus() { setFocusKey(std::nullopt); }

// Finds the first visible element with the identifier, then prefers the first focusable view at or
// inside it, and failing that the nearest enabled one around it. This lets an identifier sit on a
// wrapper, or on a label inside a field. Returns false when there is no such element or neither
// search finds a focusable view.
bool ViewHost::focus(std::string_view identifier) {
    const Element& root = keyScope(layout());
    std::optional<std::uint64_t> key;
    std::function<bool(const Element&, std::optional<std::uint64_t>)> walk = [&](const Element& e,
                                                                                   std::optional<std::uint64_t> outer) {
        if (!e.hitTestingAllowed || !(e.opacity > 0)) return false;
        if (e.handlers && e.handlers->input.focusable && e.isEnabled) outer = e.key;
        if (e.accessibility.identifier && *e.accessibility.identifier == identifier) {
            auto inner = focusables(e);
            key = inner.empty() ? outer : std::optional(inner.front()->key);
            return true;
        }
        for (const auto& c : e.children)
            if (walk(c, outer)) return true;
        return false;
    };
    walk(root, std::nullopt);
    if (!key) return false;
    setFocusKey(key);
    return true;
}

std::optional<ElementInfo> ViewHost::focusedElement() {
    if (!state_.focused) return std::nullopt;
    std::optional<ElementInfo> out;
    visitTree(layout(), AffineTransform::identity(), [&](const Element& e, const AffineTransform& toHost) {
        if (e.key == *state_.focused && e.handlers && e.handlers->input.focusable) out = detail::elementInfo(e, toHost);
        return out.has_value();
    });
    return out;
}

// --- Keys and commands ---------------------------------------------------------------------------

bool ViewHost::keyDown(const KeyPress& key) {
    processTimers();
    const Element& root = keyScope(layout());
    std::vector<const Element*> chain;
    if (state_.focused && !chainTo(root, *state_.focused, chain)) state_.focused.reset();  // its view is gone
    KeyContext context{window_.get(), &localClipboard_};
    // The component around the view that took the key (read before the handler runs: it may lay out again).
    auto ownerFrom = [&](std::size_t i) -> std::uint64_t {
        for (; i < chain.size(); ++i)
            if (chain[i]->component) return chain[i]->component;
        return 0;
    };
    // The key bubbles outwards from the focused view until a handler returns true; one that
    // returns false lets the next one out try it. With nothing focused the chain is empty and the
    // key falls through to Tab and the commands.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Element* e = chain[i];
        if (!e->handlers || !takesInput(*e) || !e->handlers->input.keyPress) continue;
        auto f = e->handlers->input.keyPress;
        std::uint64_t owner = ownerFrom(i), before = invalidations_;
        if (f(key, context)) {
            keyHandled(owner, before);
            return true;
        }
    }
    bool plain = !(key.modifiers & (ModifierFlags::control | ModifierFlags::option | ModifierFlags::command));
    // Space presses the focused button.
    if (key.keyCode == KeyCode::space && plain && !chain.empty())
        if (const Element* e = chain.front(); e->handlers && e->handlers->button && e->handlers->button->action && takesInput(*e)) {
            // Run as a click runs it, in this window, so a button that pops up a menu can.
            runActions({e->handlers->button->action});
            changed();
            return true;
        }
    if (key.keyCode == KeyCode::tab && plain) {
        auto list = focusables(root);
        if (std::none_of(list.begin(), list.end(), [](const Element* e) { return e->handlers->input.tabStop; })) return false;
        focusNext(key.isShift());
        return true;
    }
    std::optional<MoveDirection> move;
    switch (key.keyCode) {
        case KeyCode::leftArrow: move = MoveDirection::left; break;
        case KeyCode::rightArrow: move = MoveDirection::right; break;
        case KeyCode::upArrow: move = MoveDirection::up; break;
        case KeyCode::downArrow: move = MoveDirection::down; break;
        default: break;
    }
    if (move && plain)
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (const Element* e = chain[i]; e->handlers && takesInput(*e) && e->handlers->input.moveCommand) {
                auto f = e->handlers->input.moveCommand;
                std::uint64_t owner = ownerFrom(i), before = invalidations_;
                f(*move);
                keyHandled(owner, before);
                return true;
            }
    if (auto command = commandForKey(key)) return performCommand(*command);
    return false;
}

// A key a view took changed what its component shows (a field's text, caret, selection), and
// what the handler wrote marked its readers already. A handler that changed nothing tracked may
// have changed anything (a captured variable): everything is built again.
void ViewHost::keyHandled(std::uint64_t owner, std::uint64_t before) {
    if (invalidations_ == before || !owner) changed();
    else componentChanged(owner);
}

bool ViewHost::insertText(const std::string& text) {
    KeyPress k;
    k.characters = text;
    return keyDown(k);
}

bool ViewHost::performCommand(Command command) {
    const Element& root = keyScope(layout());
    std::vector<const Element*> order;
    if (state_.focused) chainTo(root, *state_.focused, order);
    // Then every view, front-most (drawn last) first.
    std::vector<const Element*> all;
    visitTree(root, AffineTransform::identity(), [&](const Element& e, const AffineTransform&) {
        all.push_back(&e);
        return false;
    });
    // The focused view's chain is tried before the rest. Its elements occur again in the second
    // part, which changes nothing, as the search ends at the first action that runs.
    order.insert(order.end(), all.rbegin(), all.rend());
    for (const Element* e : order) {
        if (!e->handlers || !takesInput(*e)) continue;
        for (const auto& [c, action] : e->handlers->input.commands)
            if (c == command && action) {
                auto f = action;
                f();
                changed();
                return true;
            }
    }
    return false;
}

// --- Pointer: context menus, cursors, tooltips ------------------------------------------------

bool ViewHost::secondaryClick(Point p) {
    processTimers();
    // Done before the hit test: it hides the tooltip and may move the focus, which can lay out
    // again and would leave an earlier chain stale.
    inputPointerDown(p);
    for (const auto& h : hitChain(p)) {
        const Element& e = *h.element;
        if (!e.handlers || !e.isEnabled || !e.handlers->input.contextMenu) continue;
        auto build = e.handlers->input.contextMenu;
        auto menu = build();
        // A handler that builds no menu still took the click (it acted on it instead).
        if (menu && window_) window_->popUpMenu(menu, p);
        return true;
    }
    return false;
}

void ViewHost::inputPointerMoved(Point p) {
    auto chain = hitChain(p);
    Cursor c = Cursor::arrow;
    for (const auto& h : chain)
        if (h.element->handlers && h.element->isEnabled && h.element->handlers->input.cursor) {
            c = *h.element->handlers->input.cursor;
            break;
        }
    if (c != cursor_) {
        cursor_ = c;
        if (window_) window_->setCursor(c);
    }
    const Element* tip = nullptr;
    // Enablement is not asked for here, unlike for the cursor, so a disabled control still
    // explains itself.
    for (const auto& h : chain)
        if (h.element->help && !h.element->help->text.empty()) {
            tip = h.element;
            break;
        }
    // Moving within the same view keeps the running delay, or the tooltip already shown;
    // restarting it would hold the tooltip back for as long as the pointer moves.
    if (tip && tooltip_ && tooltip_->key == tip->key) return;
    if (!tooltipShown_.empty()) {
        tooltipShown_.clear();
        if (window_) window_->hideTooltip();
    }
    tooltip_.reset();
    if (tip) tooltip_ = Tooltip{tip->key, tip->help->text, p, now() + kTooltipDelay, tip->help->colorScheme};
    rearmTimer();
}

void ViewHost::inputPointerExited() {
    tooltip_.reset();
    if (!tooltipShown_.empty()) {
        tooltipShown_.clear();
        if (window_) window_->hideTooltip();
    }
    cursor_ = Cursor::arrow;
    rearmTimer();
}

void ViewHost::inputPointerDown(Point p) {
    inputPointerExited();
    // A press on nothing focusable leaves the focus where it was. Views marked byKeyboardOnly are
    // passed over, so clicking a button does not take the focus from a text field.
    for (const auto& h : hitChain(p))
        if (h.element->handlers && h.element->isEnabled && h.element->handlers->input.focusable &&
            !h.element->handlers->input.byKeyboardOnly) {
            setFocusKey(h.element->key);
            break;
        }
}

std::optional<double> ViewHost::inputDue() const {
    if (tooltip_ && tooltipShown_.empty()) return tooltip_->due;
    return std::nullopt;
}

void ViewHost::inputTimers(double t) {
    if (tooltip_ && tooltipShown_.empty() && t >= tooltip_->due) {
        tooltipShown_ = tooltip_->text;
        if (window_) window_->showTooltip(tooltipShown_, tooltip_->at, tooltip_->colorScheme);
    }
}

// --- Popovers ------------------------------------------------------------------------------------

void ViewHost::syncPopovers() {
    struct Want {
        std::uint64_t key;
        Rect anchor;
        std::shared_ptr<Popover> popover;
    };
    std::vector<Want> wanted;
    // A popover newly shown is always in a part of the tree placed afresh in this pass.
    if (!state_.passSawPopover && popovers_->empty()) return;
    visitTree(root_, AffineTransform::identity(), [&](const Element& e, const AffineTransform& toHost) {
        if (e.handlers && e.handlers->input.popover && e.handlers->input.popover->isPresented)
            wanted.push_back({e.key, toHost.apply(e.frame), e.handlers->input.popover});
        return false;
    });
    std::vector<std::uint64_t> now;
    for (const auto& w : wanted) now.push_back(w.key);
    // Copied before the list is replaced, since the comparison needs both: shown keys no longer
    // wanted are dismissed, wanted keys not yet shown are presented, and a key in both is left
    // alone. For before {1, 2} and now {2, 3}, 1 is dismissed and 3 presented.
    auto before = *popovers_;
    *popovers_ = now;
    if (!window_) return;
    for (auto key : before)
        if (std::find(now.begin(), now.end(), key) == now.end()) window_->dismissPopover(key);
    for (const auto& w : wanted) {
        if (std::find(before.begin(), before.end(), w.key) != before.end()) continue;
        // Closed by the window (a click outside, Escape): forgotten here, so it can open again.
        std::weak_ptr<std::vector<std::uint64_t>> shown = popovers_;
        auto dismiss = [shown, key = w.key, f = w.popover->onDismiss] {
            if (auto list = shown.lock()) std::erase(*list, key);
            if (f) f();
        };
        window_->presentPopover(w.key, w.popover->content ? w.popover->content() : View(), w.anchor, dismiss);
    }
}

// --- Drag and drop ------------------------------------------------------------------------------------

bool ViewHost::dragMoved(Point p, const DragItem& item) {
    std::optional<std::uint64_t> key;
    std::function<void(bool)> enter;
    for (const auto& h : hitChain(p)) {
        const Element& e = *h.element;
        if (e.handlers && e.isEnabled && e.handlers->input.drop && e.handlers->input.drop->accepts(item)) {
            key = e.key;
            enter = e.handlers->input.drop->onTargeted;
            break;
        }
    }
    // Runs on a change of target. dragExited must come before dropKey_ is overwritten, because it
    // looks up the old target by that key to send it false; the new one then gets true.
    if (key != dropKey_) {
        dragExited();
        dropKey_ = key;
        if (enter) enter(true);
        changed();
    }
    return key.has_value();
}

void ViewHost::dragExited() {
    if (!dropKey_) return;
    std::function<void(bool)> leave;
    visitTree(layout(), AffineTransform::identity(), [&](const Element& e, const AffineTransform&) {
        if (e.key == *dropKey_ && e.handlers && e.handlers->input.drop) leave = e.handlers->input.drop->onTargeted;
        return bool(leave);
    });
    dropKey_.reset();
    if (leave) leave(false);
    changed();
}

bool ViewHost::drop(Point p, const DragItem& item) {
    processTimers();
    for (const auto& h : hitChain(p)) {
        const Element& e = *h.element;
        if (!e.handlers || !e.isEnabled || !e.handlers->input.drop || !e.handlers->input.drop->accepts(item)) continue;
        // Copied, and the local point worked out, before dragExited, which may lay out again and
        // free the element. The point is relative to the frame's corner: x 35 in a frame starting
        // at 20 becomes 15.
        auto target = *e.handlers->input.drop;
        Point q = h.toLocal.apply(p);
        Point local{q.x - e.frame.minX(), q.y - e.frame.minY()};
        dragExited();
        bool taken = target.onDrop && target.onDrop(item, local);
        changed();
        return taken;
    }
    dragExited();
    return false;
}

// A press that moves past the tap slop on a drag source starts its drag (once per press); the
// press's own gestures go on.
void ViewHost::inputSessionMoved(Point p) {
    if (!session_ || session_->draggedOut || p.distance(session_->down) <= kTapSlop) return;
    // Set even when no item results, so the source is asked once per press. The item is looked up
    // where the press began, not where the pointer is now.
    session_->draggedOut = true;
    auto item = dragItemAt(session_->down);
    if (item && !item->isEmpty() && window_) window_->beginDrag(*item, p);
}

std::optional<DragItem> ViewHost::dragItemAt(Point p) {
    for (const auto& h : hitChain(p)) {
        const Element& e = *h.element;
        if (e.handlers && e.isEnabled && e.handlers->input.dragSource) {
            auto f = e.handlers->input.dragSource;
            return f();
        }
    }
    return std::nullopt;
}

}  // namespace platform::ui
