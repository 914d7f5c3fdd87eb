// ViewHost: the accessibility tree as an assistive tool walks it, and actions on its nodes.
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/graphics/Symbols.h"
#include "platform/ui/ViewHost.h"

namespace platform::ui {

namespace detail {  // ViewHost.cpp
ElementInfo elementInfo(const Element& e, const AffineTransform& toHost);
bool chainTo(const Element& e, std::uint64_t key, std::vector<const Element*>& out);  // ViewHostInput.cpp
}  // namespace detail

namespace accessibility_tree {

std::function<void(ViewHost&)>& layoutObserver() {
    thread_local std::function<void(ViewHost&)> observer;
    return observer;
}

bool hidden(const Element& e) { return e.opacity <= 0 || e.accessibility.hidden.value_or(false); }

// A symbol named only by its own name ("gearshape") is decoration: it says nothing to a listener.
bool decorativeSymbol(const Element& e) {
    return e.kind == "Symbol" && (!e.accessibility.label || hasSymbol(*e.accessibility.label));
}

// The elements `elements()` lists: those that say something to an assistive tool.
bool listed(const Element& e) {
    const auto& a = e.accessibility;
    if (decorativeSymbol(e) && !a.identifier && !a.value && !a.role) return false;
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

const Element* firstClickBelow(const Element& e) {
    for (const auto& c : e.children) {
        if (hidden(c)) continue;
        if (clickOf(c)) return &c;
        if (const Element* f = firstClickBelow(c)) return f;
    }
    return nullptr;
}

// The one clickable element below `e` when everything listed below it lies inside that one
// (a label put on a hover wrapper around its button); else null.
const Element* soleButtonBelow(const Element& e) {
    const Element* found = nullptr;
    bool other = false;
    std::function<void(const Element&, bool)> walk = [&](const Element& x, bool insideFound) {
        if (hidden(x) || other) return;
        if (!insideFound && clickOf(x)) {
            if (found) {
                other = true;
                return;
            }
            found = &x;
            insideFound = true;
        } else if (!insideFound && listed(x)) {
            other = true;
            return;
        }
        for (const auto& c : x.children) walk(c, insideFound);
    };
    for (const auto& c : e.children) walk(c, false);
    return other ? nullptr : found;
}

// A control of its own inside a pressable element, listed there: one named apart from it (a
// card's "Close") or a field. Its texts, images and the bare button it draws with are its own,
// even when that button says it is one (a picker's button): unnamed, it would take the focus and
// be announced in the picker's place.
bool isControl(const Element& e) {
    const auto& a = e.accessibility;
    if (e.kind == "TextField") return true;
    const bool acts = clickOf(e) || (a.actions && (a.actions->press || a.actions->increment || a.actions->setValue ||
                                                   !a.actions->named.empty()));
    const bool bareButton = a.role == AccessibilityRole::button || a.role == AccessibilityRole::link;
    return acts && (a.label || (a.role && *a.role != AccessibilityRole::image && *a.role != AccessibilityRole::group && !bareButton));
}

// The selected node below `i` (a list's chosen row), first in reading order; none when none is.
std::optional<std::size_t> selectedBelow(const std::vector<AccessibilityNode>& nodes, std::size_t i) {
    for (std::size_t c : nodes[i].children) {
        if (hasTrait(nodes[c].info.traits, AccessibilityTrait::selected)) return c;
        if (auto found = selectedBelow(nodes, c)) return found;
    }
    return std::nullopt;
}

// What "press" runs: the element's own press action, else its click; an element that says it
// is a button around the real one (a sidebar row labelled over its button) presses that, and so
// does a label set on a wrapper around one button. `inner` is the element pressed for it.
std::function<void()> pressOf(const Element& e, const Element** inner = nullptr) {
    if (const auto& acts = e.accessibility.actions; acts && acts->press) return acts->press;
    if (auto f = clickOf(e)) return f;
    const auto& a = e.accessibility;
    const bool saysButton = (a.traits && hasTrait(*a.traits, AccessibilityTrait::button)) ||
                            a.role == AccessibilityRole::button || a.role == AccessibilityRole::link;
    const Element* b = saysButton ? firstClickBelow(e) : a.label && !a.role && !a.value && !a.children ? soleButtonBelow(e) : nullptr;
    if (!b) return {};
    if (inner) *inner = b;
    return clickOf(*b);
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
    // True when the walk was stopped. Inside a pressable element (`pressable`) only other
    // controls are listed: its texts and images are its name, and the button a wrapper presses
    // for its label (`pressed`) is the wrapper itself.
    bool walk(const Element& e, const AffineTransform& parentToHost, std::size_t parent, bool pressable = false,
              const Element* pressed = nullptr) {
        if (hidden(e)) return false;
        AffineTransform toHost = e.transform.concatenating(parentToHost);
        std::size_t here = parent;
        if (listed(e) && &e != pressed && (!pressable || isControl(e))) {
            const Element* inner = nullptr;
            if (visit(e, toHost, idFor(e), parent, here)) return true;
            if (pressOf(e, &inner)) {
                pressable = true;
                pressed = inner;
            } else if (hasTrait(e.accessibility.traits.value_or(AccessibilityTrait::none), AccessibilityTrait::header)) {
                pressable = true;  // a heading is its texts
            }
        }
        const auto& a = e.accessibility;
        if (a.children && *a.children != AccessibilityChildren::contain) return false;
        for (const auto& c : e.children)
            if (walk(c, toHost, here, pressable, pressed)) return true;
        return false;
    }
};

// A node that says nothing and offers nothing (a frame with an identifier only, an empty text)
// is left out; what it held moves up to its parent.
bool says(const AccessibilityNode& n) {
    const auto& i = n.info;
    return !i.label.empty() || !i.value.empty() || !i.text.empty() || !i.hint.empty() || n.canPress || n.canIncrement ||
           n.canDecrement || n.canSetValue || n.isFocusable || i.role != AccessibilityRole::none || !i.actionNames.empty() ||
           hasTrait(i.traits, AccessibilityTrait::header) || hasTrait(i.traits, AccessibilityTrait::selected);
}

std::vector<AccessibilityNode> pruned(std::vector<AccessibilityNode> nodes) {
    std::vector<AccessibilityNode> out;
    out.reserve(nodes.size());
    std::function<void(std::size_t, std::size_t)> keep = [&](std::size_t i, std::size_t parent) {
        std::size_t here = parent;
        if (i == 0 || says(nodes[i])) {
            AccessibilityNode n = nodes[i];
            n.children.clear();
            n.parent = i == 0 ? AccessibilityNode::none : parent;
            here = out.size();
            if (i != 0) out[parent].children.push_back(here);
            out.push_back(std::move(n));
        }
        for (std::size_t c : nodes[i].children) keep(c, here);
    };
    keep(0, 0);
    return out;
}

bool focusableBelow(const Element& e) {
    for (const auto& c : e.children)
        if ((c.handlers && c.handlers->input.focusable) || focusableBelow(c)) return true;
    return false;
}

using detail::chainTo;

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
    std::unordered_map<const Element*, std::size_t> nodeOf;
    std::vector<const Element*> elementOf{nullptr};
    accessibility_tree::Walker w;
    w.visit = [&](const Element& e, const AffineTransform& toHost, std::uint64_t id, std::size_t parent, std::size_t& index) {
        AccessibilityNode n;
        n.id = id;
        n.info = detail::elementInfo(e, toHost);
        n.parent = parent;
        const auto& a = e.accessibility;
        const bool shut = a.children && *a.children != AccessibilityChildren::contain;
        // A row that speaks for a control it hides (a switch behind its label) takes its focus.
        n.isFocusable = (e.handlers && e.handlers->input.focusable) || (shut && accessibility_tree::focusableBelow(e));
        const Element* inner = nullptr;
        n.canPress = bool(accessibility_tree::pressOf(e, &inner));
        if (inner && inner->handlers && inner->handlers->input.focusable) n.isFocusable = true;
        if (const auto& acts = a.actions) {
            n.canIncrement = bool(acts->increment);
            n.canDecrement = bool(acts->decrement);
            n.canSetValue = bool(acts->setValue);
        }
        index = nodes.size();
        nodes[parent].children.push_back(index);
        nodes.push_back(std::move(n));
        nodeOf[&e] = index;
        elementOf.push_back(&e);
        return false;
    };
    w.walk(root, AffineTransform::identity(), 0);

    // A container's name is the one it was given, never its children's texts again.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const Element& e = *elementOf[i];
        if (!nodes[i].children.empty() && !e.text && !e.accessibility.label &&
            !hasTrait(nodes[i].info.traits, AccessibilityTrait::header)) {
            nodes[i].info.label.clear();
            nodes[i].info.text.clear();
        }
    }
    // The focus shows on the nearest node of the focused view's chain; a focused list with no name
    // of its own (the sidebar, moved through by arrows) speaks through its selected row.
    if (std::vector<const Element*> chain; state_.focused && accessibility_tree::chainTo(root, *state_.focused, chain))
        for (const Element* e : chain)
            if (auto it = nodeOf.find(e); it != nodeOf.end()) {
                std::size_t at = it->second;
                if (nodes[at].info.label.empty() && !nodes[at].canPress)
                    at = accessibility_tree::selectedBelow(nodes, at).value_or(at);
                nodes[at].isFocused = true;
                nodes[at].isFocusable = true;
                break;
            }
    return accessibility_tree::pruned(std::move(nodes));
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
