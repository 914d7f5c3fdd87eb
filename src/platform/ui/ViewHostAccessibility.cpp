// ViewHost: the accessibility tree as an assistive tool walks it, and actions on its nodes.
#include <unordered_set>

#include "platform/ui/ViewHost.h"

namespace platform::ui {

namespace detail {  // ViewHost.cpp
ElementInfo elementInfo(const Element& e, const AffineTransform& toHost);
}  // namespace detail

namespace accessibility_tree {

std::function<void(ViewHost&)>& layoutObserver() {
    thread_local std::function<void(ViewHost&)> observer;
    return observer;
}

bool hidden(const Element& e) { return e.opacity <= 0 || e.accessibility.hidden.value_or(false); }

// The elements `elements()` lists: those that say something to an assistive tool.
bool listed(const Element& e) {
    const auto& a = e.accessibility;
    return e.text || a.label || a.identifier || a.value || a.role ||
           (a.traits && hasTrait(*a.traits, AccessibilityTrait::button));
}

// What a click on the element itself runs: a button's action, a single tap.
std::function<void()> clickOf(const Element& e) {
    if (!e.handlers) return {};
    if (e.handlers->button && e.handlers->button->action) return e.handlers->button->action;
    for (const auto& t : e.handlers->taps)
        if (t.count == 1 && t.action) return t.action;
    return {};
}

std::function<void()> firstClickBelow(const Element& e) {
    for (const auto& c : e.children) {
        if (hidden(c)) continue;
        if (auto f = clickOf(c)) return f;
        if (auto f = firstClickBelow(c)) return f;
    }
    return {};
}

// What "press" runs: the element's own press action, else its click; an element that says it
// is a button around the real one (a sidebar row labelled over its button) presses that.
std::function<void()> pressOf(const Element& e) {
    if (const auto& acts = e.accessibility.actions; acts && acts->press) return acts->press;
    if (auto f = clickOf(e)) return f;
    const auto& a = e.accessibility;
    const bool saysButton = (a.traits && hasTrait(*a.traits, AccessibilityTrait::button)) ||
                            a.role == AccessibilityRole::button || a.role == AccessibilityRole::link;
    return saysButton ? firstClickBelow(e) : std::function<void()>();
}

std::uint64_t mix(std::uint64_t key, std::uint64_t n) {
    std::uint64_t h = key ^ (n + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2));
    return h ? h : 1;
}

// Walks the listed elements depth first with the id each gets; `f(element, toHost, id, parent)`
// returns the index it gave the node (or stops the walk with `stop`).
struct Walker {
    std::unordered_set<std::uint64_t> used{0};
    std::function<bool(const Element&, const AffineTransform&, std::uint64_t, std::size_t, std::size_t&)> visit;

    std::uint64_t idFor(const Element& e) {
        std::uint64_t id = e.key ? e.key : 1;
        for (std::uint64_t n = 1; !used.insert(id).second; ++n) id = mix(e.key, n);
        return id;
    }
    // True when the walk was stopped.
    bool walk(const Element& e, const AffineTransform& parentToHost, std::size_t parent) {
        if (hidden(e)) return false;
        AffineTransform toHost = e.transform.concatenating(parentToHost);
        std::size_t here = parent;
        if (listed(e)) {
            if (visit(e, toHost, idFor(e), parent, here)) return true;
        }
        const auto& a = e.accessibility;
        if (a.children && *a.children != AccessibilityChildren::contain) return false;
        for (const auto& c : e.children)
            if (walk(c, toHost, here)) return true;
        return false;
    }
};

}  // namespace accessibility_tree

void ViewHost::setLayoutObserver(std::function<void(ViewHost&)> observer) {
    accessibility_tree::layoutObserver() = std::move(observer);
}

void ViewHost::notifyLayoutObserver() {
    if (auto& observer = accessibility_tree::layoutObserver()) observer(*this);
}

std::vector<AccessibilityNode> ViewHost::accessibilityTree() {
    const Element& root = layout();
    std::vector<AccessibilityNode> nodes;
    AccessibilityNode host;
    host.info.kind = "Root";
    host.info.frame = Rect{0, 0, size_.width, size_.height};
    nodes.push_back(std::move(host));
    const auto focused = state_.focused;
    accessibility_tree::Walker w;
    w.visit = [&](const Element& e, const AffineTransform& toHost, std::uint64_t id, std::size_t parent, std::size_t& index) {
        AccessibilityNode n;
        n.id = id;
        n.info = detail::elementInfo(e, toHost);
        n.parent = parent;
        n.isFocusable = e.handlers && e.handlers->input.focusable;
        n.isFocused = n.isFocusable && focused && *focused == e.key;
        n.canPress = bool(accessibility_tree::pressOf(e));
        if (const auto& acts = e.accessibility.actions) {
            n.canIncrement = bool(acts->increment);
            n.canDecrement = bool(acts->decrement);
            n.canSetValue = bool(acts->setValue);
        }
        index = nodes.size();
        nodes[parent].children.push_back(index);
        nodes.push_back(std::move(n));
        return false;
    };
    w.walk(root, AffineTransform::identity(), 0);
    return nodes;
}

bool ViewHost::withAccessibleElement(std::uint64_t id, const std::function<void(const Element&)>& f) {
    if (id == 0) return false;
    bool found = false;
    accessibility_tree::Walker w;
    w.visit = [&](const Element& e, const AffineTransform&, std::uint64_t eid, std::size_t, std::size_t&) {
        if (eid != id) return false;
        found = true;
        f(e);
        return true;
    };
    w.walk(layout(), AffineTransform::identity(), 0);
    return found;
}

bool ViewHost::performAccessibilityAction(std::uint64_t id, AccessibilityAction action, const std::string& value) {
    std::function<void()> run;
    withAccessibleElement(id, [&](const Element& e) {
        if (!e.isEnabled) return;
        if (action == AccessibilityAction::press) {
            run = accessibility_tree::pressOf(e);
            return;
        }
        const auto& acts = e.accessibility.actions;
        if (!acts) return;
        switch (action) {
            case AccessibilityAction::press: break;
            case AccessibilityAction::increment: run = acts->increment; break;
            case AccessibilityAction::decrement: run = acts->decrement; break;
            case AccessibilityAction::setValue:
                if (acts->setValue) run = [f = acts->setValue, value] { f(value); };
                break;
        }
    });
    if (!run) return false;
    runActions({run});
    return true;
}

bool ViewHost::performNamedAccessibilityAction(std::uint64_t id, std::string_view name) {
    std::function<void()> run;
    withAccessibleElement(id, [&](const Element& e) {
        const auto& acts = e.accessibility.actions;
        if (!acts || !e.isEnabled) return;
        for (const auto& a : acts->named)
            if (a.name == name && a.run) {
                run = a.run;
                break;
            }
    });
    if (!run) return false;
    runActions({run});
    return true;
}

}  // namespace platform::ui
