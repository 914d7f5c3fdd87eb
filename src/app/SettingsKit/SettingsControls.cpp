// The kit's controls: the pill switch and toggle rows, the slider, labeled rows, the menu, the
// pop-up picker, the segmented control and the thumbnail picker.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsKitSupport.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Menu.h"

namespace tolvin {

namespace {

// The platform's focus ring around a focused kit control.
View focusRing(const Shape& shape, bool focused) {
    // The ring sits 2 points outside the control's shape and takes no hits, so presses go to the
    // control below it.
    if (!focused) return View();
    return shape.stroke(SettingsInk::blue.opacity(0.5), 3).padding(-2).allowsHitTesting(false).accessibilityHidden();
}

std::string number(double v) {
    char buf[32];
    // Six significant digits without trailing zeros: 0.30000000000000004 becomes "0.3" and 100.0
    // becomes "100".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Fills `frame` with the view's frame in host coordinates each time it is laid out.
View readingFrame(const View& v, std::shared_ptr<Rect> frame) {
    // The background's reader draws nothing and is there to write the shared Rect. The menu
    // controls read that Rect when they open, so they place the menu by the last layout.
    return v.background(GeometryReader([frame](const GeometryProxy& p) {
        *frame = p.frame;
        return View();
    }));
}

// The control's standard-control description, made afresh each time it is placed (so it follows
// the bound value) and put on the control's own element, where a caller's identifier also lands.
View accessible(const View& control, std::function<Accessibility()> make) { return control.liveAccessibility(std::move(make)); }

}  // namespace

// --- Switches and toggles ----------------------------------------------------------------------

View PillSwitch(const std::string& title, Binding<bool> isOn) {
    View control = Component([isOn] {
        const auto& e = kit::environment();
        bool reduce = e.reduceMotion;
        bool enabled = e.isEnabled;
        auto userFlips = state<int>(0);
        auto focused = state<bool>(false);
        bool on = isOn.get();
        // Implicit: the spring of a user's flip, else at once (changes from elsewhere, reduce motion).
        double travel = animated(on ? 1.0 : 0.0);
        // Flips what the binding holds at the press, not the `on` of the last build, so two quick
        // presses undo each other even with no redraw between them. Press and space key share it.
        auto flip = [isOn, userFlips, reduce] {
            kit::changeByUser(reduce, [&] {
                isOn.set(!isOn.get());
                userFlips.set(userFlips.get() + 1);
            });
        };
        // `travel` alone drives the whole drawing, from 0 for off to 1 for on: the track turns
        // from grey to blue, the border fades out and the knob changes colour as it slides, all in
        // step.
        Color offTrack = InkStyle{0.22, 0.16}.resolve(e.colorScheme);
        Color track = kit::mix(offTrack, SettingsInk::blue, travel);
        Color border = InkStyle{0.07, 0.06}.resolve(e.colorScheme).opacity(1 - travel);
        Color knob = kit::mix(Color(1, 1, 1, 0.95), SettingsInk::knob, travel);
        Shape capsule = Capsule(RoundedCornerStyle::continuous);
        // The knob's centre runs from -8 to 8 around the middle. With a track 38 wide and a knob
        // 18 wide that leaves 19 - 8 - 9 = 2 points at either end, the same as the gap above and
        // below in a height of 22.
        View pill = ZStack({capsule.fill(track), capsule.strokeBorder(border, 0.5),
                            Circle().fill(knob).shadow(Color(0, 0, 0, 0.24), 1, 0, 0.5).frame(18, 18).offset(-8 + 16 * travel, 0),
                            focusRing(capsule, focused.get())})
                        .frame(38, 22)
                        .contentShape(capsule);
        return kit::pressable(pill, flip, [](const View& l, bool pressed) { return kit::pressScaled(l, pressed); })
            .opacity(enabled ? 1.0 : SettingsMotion::disabledOpacity)
            .focusable()
            .onFocusChange(focused.setter())
            .onKeyPress([flip](const KeyPress& k) {
                // Only space is taken; for other keys the handler answers false, as not handled.
                if (k.keyCode != platform::KeyCode::space) return false;
                flip();
                return true;
            });
    });
    auto actions = std::make_shared<AccessibilityActions>();
    // An assistive press writes the binding directly and does not pass through changeByUser, so it
    // is not marked as the user's flip.
    actions->press = [isOn] { isOn.set(!isOn.get()); };
    // Exactly "1", "true" and "on" switch on; every other string switches off.
    actions->setValue = [isOn](const std::string& v) { isOn.set(v == "1" || v == "true" || v == "on"); };
    return accessible(control, [title, isOn, actions] {
        return Accessibility{.label = title, .value = isOn.get() ? "1" : "0", .role = AccessibilityRole::toggle, .actions = actions};
    });
}

View SettingsToggleRow(const std::string& title, Binding<bool> isOn) {
    // The row is one accessibility element: its children are ignored and the inner switch is
    // hidden, so title and state are read once. The pill itself still takes presses.
    return EnvironmentReader([title, isOn](const Environment& e) {
        std::string hint;
        const auto& decor = e.get(settingsRowDecor);
        const auto& key = e.get(settingsHelpKey);
        // The row's own subtitle wins as the hint. Without one the help text for the environment's
        // key is used, and if the catalog has none the hint stays empty.
        if (decor && decor->subtitle) hint = *decor->subtitle;
        else if (key) {
            if (const auto* h = SettingsHelpCatalog::help(*key)) hint = h->text;
        }
        auto actions = std::make_shared<AccessibilityActions>();
        actions->press = [isOn] { isOn.set(!isOn.get()); };
        return HStack(VerticalAlignment::center, 12, {RowLead(Text(title)), PillSwitch("", isOn).accessibilityHidden()})
            .accessibility({.label = title,
                            .value = isOn.get() ? "1" : "0",
                            .hint = hint,
                            .children = AccessibilityChildren::ignore,
                            .role = AccessibilityRole::toggle,
                            .actions = actions});
    });
}

View Toggle(const std::string& title, Binding<bool> isOn) {
    return EnvironmentReader([title, isOn](const Environment& e) {
        // The look comes from the environment, so the same Toggle becomes a full row, a bare pill
        // or a plain label with a pill depending on where it is placed.
        switch (e.get(toggleLookKey)) {
            case ToggleLook::settingsRow: return SettingsToggleRow(title, isOn);
            case ToggleLook::pill: return PillSwitch(title, isOn);
            case ToggleLook::automatic: break;
        }
        // The text is hidden from assistive reading because the pill already carries the title as
        // its label.
        return HStack(VerticalAlignment::center, 8, {Text(title).accessibilityHidden(), PillSwitch(title, isOn)});
    });
}

// --- Slider -------------------------------------------------------------------------------------

double settingsSliderValue(double fraction, double lower, double upper, std::optional<double> step) {
    // A fraction that is NaN or infinite counts as 0, so it gives the lower end; finite ones
    // outside 0 to 1 are clamped to the nearer end.
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    double span = upper - lower;
    // Written as a negation so that an empty range, a reversed one and a NaN bound all return
    // `lower`, before anything is computed from the span.
    if (!(span > 0)) return lower;
    double v = lower + fraction * span;
    if (step && *step > 0 && std::isfinite(*step)) {
        // Steps are counted from `lower`, not from zero. In a range of 0 to 10 with step 4, the
        // fraction 0.55 gives 5.5, rounds to one step and ends at 4; the fraction 1 gives 2.5
        // steps, rounds to 3 and is clamped from 12 back to 10.
        double n = std::round((v - lower) / *step);
        v = std::clamp(lower + *step * n, lower, upper);
    }
    return v;
}

namespace {
// One arrow press (or an assistive increment): the step, else a twentieth of the range; clamped,
// not snapped.
void nudgeSlider(const Binding<double>& value, double lower, double upper, std::optional<double> step, int direction) {
    // Without a step, a range of 0 to 1 moves by 0.05 at a time.
    double inc = step && *step > 0 ? *step : (upper - lower) / 20;
    double v = value.get() + direction * inc;
    // A NaN would pass through the clamp unchanged, so a result that is not finite is dropped and
    // the binding keeps its value.
    if (!std::isfinite(v)) return;
    // std::clamp needs its upper bound not to lie below the lower one; the max ensures that for a
    // reversed range, which then yields `lower`.
    value.set(std::clamp(v, lower, std::max(lower, upper)));
}
}  // namespace

View SettingsSlider(const std::string& title, Binding<double> value, double lower, double upper, std::optional<double> step,
                    std::function<void(bool)> onEditingChanged) {
    // The knob's place is worked out from the binding at each build, and the drag, the arrow keys
    // and the assistive actions all write to that binding. The component's own state is only
    // whether a drag is running and whether it has focus.
    View control = Component([=] {
        const auto& e = kit::environment();
        auto dragging = state<bool>(false);
        auto focused = state<bool>(false);
        double current = value.get();
        double span = upper - lower;
        // The span is checked before the division, and a bound value outside the range puts the
        // knob at the nearer end without changing the value.
        double f = span > 0 && std::isfinite(current) ? std::clamp((current - lower) / span, 0.0, 1.0) : 0.0;
        Color trackInk = InkStyle{0.22, 0.16}.resolve(e.colorScheme);
        bool isFocused = focused.get();
        auto nudge = [value, lower, upper, step](int direction) { nudgeSlider(value, lower, upper, step, direction); };
        View body = GeometryReader([=](const GeometryProxy& p) {
            double W = p.size.width;
            // The 16-point knob stays inside the track, so its left edge travels over W - 16. The
            // floor of 1 keeps the division in the drag handler valid in a very narrow slider.
            double u = std::max(1.0, W - 16);
            // At W = 216 the travel is 200, so a fraction of 0.25 puts the knob's left edge at 50
            // and its centre at 58, where the blue part of the track ends too.
            double x = u * f;
            Shape capsule = Capsule(RoundedCornerStyle::continuous);
            return ZStack({capsule.fill(trackInk).frame(Frame{.width = W, .height = 4}),
                           capsule.fill(SettingsInk::blue).frame(x + 8, 4),
                           Circle()
                               .fill(Color::white())
                               .overlay(Circle().strokeBorder(Color(0, 0, 0, 0.14), 0.5))
                               .shadow(Color(0, 0, 0, 0.25), 1.5, 0, 0.5)
                               .overlay(focusRing(Circle(), isFocused))
                               .frame(16, 16)
                               .offset(x, 0)},
                          Alignment::leading())
                .frame(W, 20, Alignment::leading())
                .contentShape(Rectangle())
                .gesture(DragGesture{.minimumDistance = 0,
                                     .onChanged =
                                         [=](const DragValue& d) {
                                             // The flag makes onEditingChanged(true) go out once
                                             // per drag and not at each step. It is sent before
                                             // the first value is written, so the caller can
                                             // prepare for the change.
                                             if (!dragging.get()) {
                                                 dragging.set(true);
                                                 if (onEditingChanged) onEditingChanged(true);
                                             }
                                             // The reverse of the drawing: with a travel of 200, a
                                             // pointer at 58 gives (58 - 8) / 200 = 0.25. As the
                                             // gesture needs no travel, a plain press on the track
                                             // already sets the value there.
                                             value.set(settingsSliderValue((d.location.x - 8) / u, lower, upper, step));
                                         },
                                     .onEnded =
                                         [=](const DragValue&) {
                                             // The last value was written by the final change
                                             // step; ending a drag only clears the flag and tells
                                             // the caller.
                                             dragging.set(false);
                                             if (onEditingChanged) onEditingChanged(false);
                                         }});
        });
        // The height is pinned to 20 while the width takes what is offered, from 60 points up. The
        // reader inside then derives the travel from that width.
        return body.frame(Frame{.minWidth = 60, .maxWidth = kInfinity, .minHeight = 20, .maxHeight = 20})
            .opacity(e.isEnabled ? 1.0 : SettingsMotion::disabledOpacity)
            .focusable()
            .onFocusChange(focused.setter())
            .onMoveCommand([nudge](MoveDirection d) { nudge(d == MoveDirection::left || d == MoveDirection::down ? -1 : 1); });
    });
    auto actions = std::make_shared<AccessibilityActions>();
    // Assistive steps use the same nudge as the arrow keys, so both move by the same amount and
    // stop at the same ends.
    actions->increment = [=] { nudgeSlider(value, lower, upper, step, 1); };
    actions->decrement = [=] { nudgeSlider(value, lower, upper, step, -1); };
    actions->setValue = [value, lower, upper](const std::string& s) {
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        // strtod leaves `end` at the start when there is no number to read, and it also accepts
        // "inf" and "nan"; both cases are ignored. Text after a number does no harm: "40%" sets
        // 40.
        if (end == s.c_str() || !std::isfinite(v)) return;
        // The value is clamped to the range but not rounded to a step, unlike one set by dragging.
        value.set(std::clamp(v, lower, std::max(lower, upper)));
    };
    return accessible(control, [=] {
        // The step reported here has to follow the same rule as nudgeSlider, or assistive tools
        // would announce an amount other than the one applied.
        return Accessibility{.label = title,
                             .value = number(value.get()),
                             .role = AccessibilityRole::slider,
                             .minValue = lower,
                             .maxValue = upper,
                             .actions = actions,
                             .step = step && *step > 0 ? *step : (upper - lower) / 20};
    });
}

// --- Labeled rows and menus ---------------------------------------------------------------------

View LabeledContent(const View& label, const View& content) {
    return EnvironmentReader([label, content](const Environment& e) {
        // Outside a settings row this is a plain label and content with a spacer of at least 8
        // points between them.
        if (e.get(labeledLookKey) != LabeledLook::settingsRow) return HStack(VerticalAlignment::center, 8, {label, Spacer(8), content});
        // The row's decor is cleared for the content, because it belongs to the label's side. A
        // toggle row placed inside would otherwise take this row's subtitle as its own hint.
        View control = settingsHelpHidden(content.font(SettingsFont::rowTitle)
                                              .foregroundStyle(SettingsInk::secondary)
                                              .environment(settingsRowDecor, std::optional<SettingsRowDecor>()));
        return HStack(VerticalAlignment::center, 12, {RowLead(label), control});
    });
}

View SettingsMenuLabel(const std::string& text) {
    // The chevron is decoration and hidden from assistive reading, so only the text speaks.
    return HStack(VerticalAlignment::center, 5,
                  {Text(text), Symbol("chevron.down").font(Font::system(9, FontWeight::semibold)).foregroundStyle(SettingsInk::secondary).accessibilityHidden()});
}

namespace {

// Pops `menu` up under the control whose frame is in `frame`, in the window of the host running
// the click. A host shown nowhere has no menus.
void popUnder(const std::shared_ptr<platform::Menu>& menu, const Rect& frame) {
    // View coordinates run downward, so (minX, maxY) is the control's lower left corner and the
    // menu hangs from there.
    if (auto* w = actionHostWindow()) w->popUpMenu(menu, {frame.minX(), frame.maxY()});
}

// The button a menu or a picker draws: the environment's button look around `label`.
View menuButton(const View& label, std::function<void()> open) {
    // The look is taken from the environment where the button is placed, so a menu and a picker
    // change together with the buttons around them.
    return EnvironmentReader([label, open](const Environment& e) {
        if (e.get(buttonLookKey) == ButtonLook::settings) return SettingsButton(label, open);
        return PressScaleButton(label, open);
    });
}

std::string labelAt(const std::vector<std::string>& labels, std::optional<std::size_t> i) {
    // No choice and an index past the end both give an empty string: with 3 labels, index 3 shows
    // nothing instead of reading out of bounds.
    return i && *i < labels.size() ? labels[*i] : std::string();
}

// An arrow on a focused choice control: Up or Left picks the option before, Down or Right the one
// after, stopping at the ends; with nothing chosen, the first or the last.
std::function<void(MoveDirection)> stepChoice(std::size_t count, SelectedIndex selected, std::function<void(std::size_t)> select) {
    return [count, selected, select](MoveDirection d) {
        // The empty list has to be ruled out first, since `count - 1` below would wrap around for
        // an unsigned 0.
        if (count == 0 || !select) return;
        const bool back = d == MoveDirection::up || d == MoveDirection::left;
        // The choice is read at each key press, so a handler built earlier still steps from the
        // present one.
        const auto now = selected ? selected() : std::nullopt;
        std::size_t next;
        // An index past the end, say from a list that has become shorter, is treated as nothing
        // chosen.
        if (!now || *now >= count) next = back ? count - 1 : 0;
        else if (back) {
            if (*now == 0) return;
            next = *now - 1;
        } else {
            // At the last option the handler returns without calling `select`, so holding the
            // arrow does not set the same choice again. The same holds for the first option above.
            if (*now + 1 >= count) return;
            next = *now + 1;
        }
        select(next);
    };
}

}  // namespace

View SettingsMenu(const std::string& value, std::vector<SettingsMenuItem> items) {
    // One Rect is shared by the layout, which fills it, and by `open`, which reads it at the
    // click.
    auto frame = std::make_shared<Rect>();
    // A new menu is made at each opening from the copied items, so ticks and enabled states are
    // those the items had when this view was built.
    auto build = [items] {
        auto menu = std::make_shared<platform::Menu>();
        for (const auto& it : items) {
            auto item = platform::MenuItem::make(it.title, it.action);
            // An item with no checked state is shown without a tick, like one that is off.
            item->isChecked = it.checked.value_or(false);
            item->isEnabled = it.isEnabled;
            menu->addItem(item);
        }
        return menu;
    };
    auto open = [frame, build] { popUnder(build(), *frame); };
    auto actions = std::make_shared<AccessibilityActions>();
    actions->press = open;
    return readingFrame(menuButton(SettingsMenuLabel(value), open), frame)
        .fixedSize()
        .accessibility({.label = value, .value = value, .role = AccessibilityRole::menuButton, .actions = actions});
}

View remadeOnLookChange(const View& v) {
    // The identity differs between light and dark, so a change of look replaces the view instead
    // of updating it. State kept under that identity does not carry over.
    return EnvironmentReader([v](const Environment& e) { return v.id(e.colorScheme == ColorScheme::light ? "look.light" : "look.dark"); });
}

// The picker works on indices alone: `selected` gives the present one, `select` receives the new
// one, and the labels are just text for the same positions. The menu, the arrow keys and the
// assistive value all end in `select`.
View SettingsPickerIndexed(const std::string& title, std::optional<SettingsRowDecor> decor, std::vector<std::string> labels,
                           SelectedIndex selected, std::function<void(std::size_t)> select,
                           std::vector<std::size_t> dividersBefore) {
    auto frame = std::make_shared<Rect>();
    auto open = [frame, labels, selected, select, dividersBefore] {
        // Read when the menu opens, so the tick and the menu's title match the choice at that
        // moment and not the one at build time.
        auto now = selected ? selected() : std::nullopt;
        auto menu = std::make_shared<platform::Menu>(labelAt(labels, now));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // An index listed here gets a separator above its item: with {2}, the line falls
            // between the second and the third label. Indices past the last label have no effect.
            if (std::find(dividersBefore.begin(), dividersBefore.end(), i) != dividersBefore.end())
                menu->addItem(platform::MenuItem::separator());
            auto item = platform::MenuItem::make(labels[i], [select, i] { select(i); });
            // An empty optional never equals an index, so with nothing chosen no item is ticked.
            item->isChecked = now == i;
            menu->addItem(item);
        }
        popUnder(menu, *frame);
    };
    auto actions = std::make_shared<AccessibilityActions>();
    actions->press = open;
    actions->setValue = [labels, select](const std::string& v) {
        // Assistive tools set a choice by its label, compared exactly; a text that matches none
        // changes nothing.
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == v) select(i);
    };
    // Built on every layout, so the button reads the current choice.
    View picker = EnvironmentReader([=](const Environment&) {
        std::string shown = labelAt(labels, selected ? selected() : std::nullopt);
        return remadeOnLookChange(readingFrame(menuButton(SettingsMenuLabel(shown), open), frame).fixedSize())
            .accessibility({.label = title, .value = shown, .role = AccessibilityRole::popUpButton, .actions = actions});
    });
    // Arrow keys change the choice without opening the menu.
    picker = picker.onMoveCommand(stepChoice(labels.size(), selected, select));
    // The row's title serves as the default for its help, which the caller can use without naming
    // a key of its own.
    View row = settingsHelpDefault(tolvin::LabeledContent(Text(title), picker), title);
    // Set only when given: writing an empty decor would hide one that an outer view has already
    // put in the environment.
    if (decor) row = row.environment(settingsRowDecor, decor);
    return row;
}

View InlineSegmentedIndexed(const std::string& title, std::vector<std::string> labels, SelectedIndex selected,
                            std::function<void(std::size_t)> select) {
    View control = Component([=] {
        const auto& e = kit::environment();
        bool reduce = e.reduceMotion;
        auto userPicks = state<int>(0);
        std::optional<std::size_t> now = selected ? selected() : std::nullopt;
        // Widths from the labels: each segment is its label plus 22.
        std::vector<double> widths;
        // Measured in the font the labels are drawn with and rounded up, so no label is cut off: a
        // text 40.3 wide gives 41 + 22 = 63. The pill's place and the total width rest on these
        // same numbers.
        for (const auto& l : labels) widths.push_back(std::ceil(platform::measureText(l, SettingsFont::control).width) + 22);
        // A click on a segment goes through changeByUser, which knows about reduce motion. Arrow
        // keys and assistive changes call `select` directly.
        auto pick = [select, userPicks, reduce](std::size_t i) {
            kit::changeByUser(reduce, [&] {
                select(i);
                userPicks.set(userPicks.get() + 1);
            });
        };
        std::vector<View> segments;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            bool on = now == i;
            // Each segment animates its own share of light, so while the pill moves, the old label
            // fades back to the normal ink as the new one turns white.
            double lit = animated(on ? 1.0 : 0.0);
            Color ink = kit::mix(SettingsInk::primary.resolve(e.colorScheme), Color::white(), lit);
            segments.push_back(Button([l = labels[i], ink, w = widths[i]](bool) {
                                          return Text(l).font(SettingsFont::control).foregroundColor(ink).lineLimit(1).frame(w, 20).contentShape(Rectangle());
                                      },
                                      [pick, i] { pick(i); }, ButtonOptions{.dimsWhenDisabled = false})
                                   .accessibility({.label = labels[i],
                                                   .identifier = title + ".segment." + std::to_string(i),
                                                   .traits = on ? AccessibilityTrait::selected : AccessibilityTrait::none}));
        }
        // The one pill: its frame animates from the old segment's to the new one's.
        double total = 0;
        for (double w : widths) total += w;
        View pill;
        // With no choice, or an index past the end, there is no pill and the labels stand alone.
        if (now && *now < widths.size()) {
            double x = 0;
            // The pill starts where the widths before it end: with widths 50, 63 and 40 and index
            // 2 chosen, it is placed at 113 and is 40 wide.
            for (std::size_t i = 0; i < *now; ++i) x += widths[i];
            Rect target{x, 0, widths[*now], 20};
            // From here to the end of the block `now` is the animated rectangle and hides the
            // chosen index, so anything that needs the index has to come before.
            Rect now = animated(target);
            pill = RoundedRectangle(5, RoundedCornerStyle::continuous)
                       .fill(SettingsInk::blue)
                       .frame(now.size.width, 20)
                       .offset(now.origin.x, 0)
                       .accessibility({.identifier = title + ".pill"});
        } else {
            (void)animated(Rect{});  // keeps the slot order whether or not a pill shows
        }
        // The pill comes first in the stack so that the labels are drawn over it. Both start at
        // the leading edge, which makes the pill's offset match the segments.
        return ZStack({pill, HStack(VerticalAlignment::center, 0, std::move(segments))}, Alignment::leading())
            .frame(total, 20, Alignment::leading())
            .padding(2)
            .background(RoundedRectangle(7, RoundedCornerStyle::continuous).fill(InkStyle{0.06, 0.10}))
            .fixedSize()
            .opacity(e.isEnabled ? 1.0 : SettingsMotion::disabledOpacity);
    });
    auto actions = std::make_shared<AccessibilityActions>();
    actions->setValue = [labels, select](const std::string& v) {
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == v) select(i);
    };
    // The description is made from the binding functions each time, so the value read out follows
    // the choice. With nothing chosen it is an empty string.
    return accessible(control.onMoveCommand(stepChoice(labels.size(), selected, select)), [=] {
        return Accessibility{.label = title,
                             .value = labelAt(labels, selected ? selected() : std::nullopt),
                             .role = AccessibilityRole::segmentedControl,
                             .actions = actions};
    });
}

View SettingsSegmentedIndexed(const std::string& title, std::optional<SettingsRowDecor> decor, std::vector<std::string> labels,
                              SelectedIndex selected, std::function<void(std::size_t)> select) {
    View row = settingsHelpDefault(tolvin::LabeledContent(Text(title), InlineSegmentedIndexed(title, std::move(labels), selected, std::move(select))), title);
    // As in the picker, a missing decor leaves the surrounding one in force.
    if (decor) row = row.environment(settingsRowDecor, decor);
    return row;
}

View ThumbPickerIndexed(const std::string& title, std::vector<std::string> labels, SelectedIndex selected,
                        std::function<void(std::size_t)> select, std::function<View(std::size_t)> art) {
    return EnvironmentReader([=](const Environment&) {
    // The choice is read once per build and then compared with each index, so at most one
    // thumbnail is marked; none is when nothing is chosen.
    std::optional<std::size_t> now = selected ? selected() : std::nullopt;
    std::vector<View> columns;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool on = now == i;
        // With no `art` function the column still holds an empty picture 54 points high. The clip
        // is applied before the two overlays, so the selection ring, which reaches a point beyond
        // the picture with a radius of 10 around its 9, is not cut off. Unselected pictures keep
        // the ring in a clear colour, so the structure is the same for all.
        View thumb = (art ? art(i) : View())
                         .frame(Frame{.maxWidth = kInfinity, .minHeight = 54, .maxHeight = 54})
                         .clipShape(RoundedRectangle(9, RoundedCornerStyle::continuous))
                         .overlay(RoundedRectangle(10, RoundedCornerStyle::continuous)
                                      .strokeBorder(on ? SettingsInk::ring : Color(0, 0, 0, 0), 2)
                                      .padding(-1))
                         .overlay(RoundedRectangle(9, RoundedCornerStyle::continuous).strokeBorder(InkStyle{0.07, 0.06}, 1));
        View caption = Text(labels[i])
                           .font(Font::system(12, on ? FontWeight::semibold : FontWeight::medium))
                           .foregroundStyle(on ? ShapeStyle(SettingsInk::primary) : ShapeStyle(SettingsInk::secondary))
                           .padding(Padding{.leading = 2});
        // The content shape covers the whole column, including the 6-point gap between picture and
        // caption, so a press there counts too.
        View label = VStack(HorizontalAlignment::leading, 6, {thumb, caption}).contentShape(Rectangle());
        // The column is described by its label and its children are ignored, so the caption is not
        // read a second time. The identifier joins title and index, as in "Theme.thumb.0" for a
        // picker titled Theme.
        columns.push_back(PressScaleButton(label, [select, i] { select(i); })
                              .frame(Frame{.maxWidth = kInfinity})
                              .accessibility({.label = labels[i],
                                              .identifier = title + ".thumb." + std::to_string(i),
                                              .traits = on ? AccessibilityTrait::button | AccessibilityTrait::selected
                                                           : AccessibilityTrait::button,
                                              .children = AccessibilityChildren::ignore}));
    }
    // The columns share the width, as each may grow without limit, and are aligned at the top so
    // the pictures stay level even if the captions differ in height.
    return HStack(VerticalAlignment::top, 8, std::move(columns))
        .padding(Padding{.vertical = 4})
        .accessibility({.label = title, .role = AccessibilityRole::group});
    });
}

}  // namespace tolvin
