#pragma once
// The composition kit: namespaces for matched geometry, content transitions, styles carried in
// the environment (buttons, toggles, labeled content), ViewThatFits, TimelineView, scroll
// readers, shapes whose parameters animate, and actions that hold their owner weakly.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace platform::ui {

// A namespace that lasts as long as the calling view (a state slot: call it unconditionally).
Namespace namespaceState();

// How a change of text or symbol inside the view is drawn when it happens in an animation.
struct ContentTransition {
    enum class Kind { identity, opacity, numericText, symbolReplace };
    Kind kind = Kind::opacity;
    bool countsDown = false;  // numeric text: digits roll down instead of up

    static ContentTransition identity() { return {Kind::identity}; }
    static ContentTransition opacity() { return {Kind::opacity}; }
    // A cross-fade in which the old value rolls out and the new one rolls in.
    static ContentTransition numericText(bool countsDown = false) { return {Kind::numericText, countsDown}; }
    // A cross-fade in which the new symbol grows in while the old one shrinks away.
    static ContentTransition symbolReplace() { return {Kind::symbolReplace}; }
    bool operator==(const ContentTransition&) const = default;
};

// --- Styles ---------------------------------------------------------------------------

struct ButtonStyleConfiguration {
    View label;
    bool isPressed = false;
    bool isEnabled = true;
};
// Draws every button below it. No body: the automatic look (dimmed while pressed).
struct ButtonStyle {
    std::function<View(const ButtonStyleConfiguration&)> makeBody;
    static ButtonStyle automatic() { return {}; }
    // The label as it stands: no press feedback.
    static ButtonStyle plain();
};

struct ToggleStyleConfiguration {
    View label;
    Binding<bool> isOn;
    bool isEnabled = true;
};
// Draws every toggle below it. No body: the automatic look (label, then a switch).
struct ToggleStyle {
    std::function<View(const ToggleStyleConfiguration&)> makeBody;
    static ToggleStyle automatic() { return {}; }
};

struct LabeledContentStyleConfiguration {
    View label;
    View content;
};
// Draws every labeled content below it. No body: label leading, content trailing.
struct LabeledContentStyle {
    std::function<View(const LabeledContentStyleConfiguration&)> makeBody;
    static LabeledContentStyle automatic() { return {}; }
};

// An on-off control drawn by the environment's toggle style.
View Toggle(View label, Binding<bool> isOn);
View Toggle(std::string title, Binding<bool> isOn);
// A value with its label, drawn by the environment's labeled-content style.
View LabeledContent(View label, View content);
View LabeledContent(std::string title, View content);

// --- Adaptive layout ------------------------------------------------------------------

// The first candidate whose ideal size fits the space offered along `axes` (absent: both);
// the last one when none does.
View ViewThatFits(std::vector<View> candidates, std::optional<Axis> axis = std::nullopt);

// --- Timelines ------------------------------------------------------------------------

// The dates a TimelineView redraws at.
class TimelineSchedule {
public:
    // `from`, then every `by` seconds.
    static TimelineSchedule periodic(Date from, double by);
    // These dates (sorted here; bad ones dropped).
    static TimelineSchedule explicitDates(std::vector<Date> dates);
    // The entry in effect at `now` (the latest date not after it), absent before the first.
    std::optional<Date> entry(Date now) const;
    // The first date after `now`, absent when the schedule has ended.
    std::optional<Date> next(Date now) const;

private:
    std::optional<double> period_;
    std::vector<Date> dates_;  // periodic: the start alone
};

struct TimelineContext {
    Date date;  // the current entry (now, before the first entry)
};

// Builds its content for the schedule's current entry and again at each next date, on the
// runtime clock's wall time (VirtualTime in tests). Nothing else redraws it on its own.
View TimelineView(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content);

// --- Scroll readers -------------------------------------------------------------------

// Scrolls the enclosing scroll views of the reader's content so a view marked `.id(id)` shows.
class ScrollViewProxy {
public:
    explicit ScrollViewProxy(std::weak_ptr<detail::HostLink> link = {}) : link_(std::move(link)) {}
    // `anchor` absent: the least scroll that shows the view; else that point of the view lines
    // up with the same point of the scroll view. Done by the next layout; does nothing once the
    // host is gone or when no scroll view holds the id.
    void scrollTo(const std::string& id, std::optional<UnitPoint> anchor = std::nullopt) const;

private:
    std::weak_ptr<detail::HostLink> link_;
};
View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content);

// --- Animatable shapes ----------------------------------------------------------------

// Fixed-size lists of numbers interpolate component-wise (a shape's parameters).
template <std::size_t N>
struct VectorArithmetic<std::array<double, N>> {
    using V = std::array<double, N>;
    static V add(V a, const V& b) {
        for (std::size_t i = 0; i < N; ++i) a[i] += b[i];
        return a;
    }
    static V sub(V a, const V& b) {
        for (std::size_t i = 0; i < N; ++i) a[i] -= b[i];
        return a;
    }
    static V scale(V a, double s) {
        for (auto& x : a) x *= s;
        return a;
    }
};

// A shape built from `data`; when the data changes its outline moves through the values in
// between with `animation` (absent: with the transaction of the change, else at once). Takes a
// state slot like animated().
template <typename Data>
Shape AnimatableShape(Data data, std::function<Path(const Data&, const Rect&)> path,
                      std::optional<Animation> animation) {
    Data shown = animated(std::move(data), animation);
    return PathShape([shown, path = std::move(path)](const Rect& r) { return path ? path(shown, r) : Path(); });
}
template <typename Data>
Shape AnimatableShape(Data data, std::function<Path(const Data&, const Rect&)> path) {
    return AnimatableShape(std::move(data), std::move(path), detail::buildTransaction());
}

// --- Actions that hold their owner weakly ---------------------------------------------

// `weakAction(owner, f)`: `f(owner, args...)` while the owner lives (platform/runtime/WeakAction.h).
using platform::weakAction;

namespace detail {
// The styles in effect (null: automatic).
const ButtonStyle* buttonStyle(const Environment& env);
// The button style as stored (null: automatic); the same pointer is the same setting.
std::shared_ptr<const void> storedButtonStyle(const Environment& env);
}  // namespace detail

}  // namespace platform::ui
