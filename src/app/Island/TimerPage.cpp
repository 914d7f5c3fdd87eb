/*
 * Builds the timer page as one of three faces chosen by the timer's phase: wheels to set a
 * duration, a countdown, or a ringing alarm. The views keep no timer state of their own; they read
 * the service's machine when built or on a timeline tick, and buttons and wheels send events or a
 * new total back to it. Closures that outlive the build hold the service weakly, so a view does
 * not keep it alive. Layout comes in two sizes, selected by `large` throughout.
 */
#include "app/Island/TimerPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/PeekViews.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LazyGrid.h"
#include "platform/text/Calendar.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;

namespace {
double pick(bool large, double big, double small) { return large ? big : small; }
}  // namespace

std::string timerShortTime(platform::Date date) {
    return platform::text::Calendar::current().formatShortTime(date);
}

// The symbol is drawn at 0.38 of the diameter, so a 40-point button has a 15.2-point glyph. `help`
// doubles as the accessibility label, and the symbol name ends the identifier, as in
// "timer.button.plus"; two buttons with the same symbol on one face would share it.
ui::View TimerRoundButton(std::string symbol, std::string help, double size, Color tint, std::function<void()> action,
                          bool enabled) {
    // White gets a fainter disc than the coloured tints, 0.12 against 0.22.
    const bool white = tint == Color::white();
    ui::View label = ui::Symbol(symbol)
                         .font(Font::system(size * 0.38, FontWeight::bold))
                         .foregroundColor(tint)
                         .frame(size, size)
                         .background(tint.opacity(white ? 0.12 : 0.22), ui::Circle())
                         .contentShape(ui::Circle());
    return ui::Button(label, std::move(action))
        .buttonStyle(PressableStyle())
        .disabled(!enabled)
        .help(help)
        .accessibility(ui::Accessibility{.label = help, .identifier = "timer.button." + symbol,
                                         .traits = ui::AccessibilityTrait::button});
}

// Serves both the running and the paused phase. Colours, the second line and the tick rates are
// fixed when it is built, so a phase change needs a new build; the time itself is read again on
// each tick.
ui::View TimerCountdown(std::shared_ptr<TimerService> timer, bool large) {
    const auto& machine = timer->machine.get();
    const bool paused = !machine.isRunning();
    // Both timelines count from this one moment, so their ticks keep a fixed relation to each
    // other.
    const platform::Date start = platform::currentClock()->now();
    std::weak_ptr<TimerService> weak = timer;
    // The end does not move while the face shows: a pause, a resume or an added minute builds it anew.
    std::string second = "Paused";
    if (auto* r = machine.state.phase.as<TimerPhase::Running>()) second = "Ends " + timerShortTime(r->endsAt);
    // Only what moves with the time is in a timeline, so a second redraws the arc and the texts
    // and nothing else. A paused face does not change: it is drawn again only once an hour.
    const auto schedule = ui::TimelineSchedule::periodic(start, paused ? 3600 : 1);
    // The arc follows the time itself, which is what a 1 s linear glide between the seconds
    // shows, but it is drawn only as often as its end moves a pixel at scale 2: 60 times a second
    // for a short countdown, once a second for a long one.
    double arcInterval = paused ? 3600 : 1;
    // The ring's outline is pi times its diameter, doubled for pixels. At 90 points that is about
    // 565 pixels, so a 300-second timer redraws every 0.53 s, a 5-second one is held at 1/60 s and
    // a 25-minute one at 1 s. A zero or non-finite total keeps the 1 s default, which avoids a
    // meaningless interval.
    if (auto* r = machine.state.phase.as<TimerPhase::Running>(); r && r->total > 0 && std::isfinite(r->total))
        arcInterval = std::clamp(r->total / (M_PI * pick(large, 90, 62) * 2), 1.0 / 60, 1.0);
    const auto arcSchedule = ui::TimelineSchedule::periodic(start, arcInterval);
    // Wraps a view builder in a timeline. Each tick looks the service up again and passes its
    // current machine with the tick's date; once the service is gone the view is empty.
    auto withTime = [weak](const ui::TimelineSchedule& schedule,
                           std::function<ui::View(const TimerMachine&, platform::Date)> make) {
        return ui::TimelineView(schedule, [weak, make = std::move(make)](const ui::TimelineContext& context) {
            auto timer = weak.lock();
            return timer ? make(timer->machine.get(), context.date) : ui::View();
        });
    };
    const Color ringColor = paused ? Color::orange() : Color::green();
    const double line = pick(large, 6, 4);
    ui::View ring =
        ui::ZStack({
            ui::Circle().stroke(Color::white().opacity(0.1), line),
            withTime(arcSchedule, [ringColor, line](const TimerMachine& m, platform::Date date) {
                // A trimmed circle starts at three o'clock, so a quarter turn back puts the start
                // of the arc at the top.
                return ui::Circle()
                    .trim(0, m.fraction(date))
                    .stroke(ringColor, platform::StrokeStyle{.lineWidth = line, .cap = platform::LineCap::round})
                    .rotationEffect(-M_PI / 2);
            }),
            ui::Symbol(paused ? "pause.fill" : "timer")
                .font(Font::system(pick(large, 22, 15), FontWeight::semibold))
                .foregroundColor(Color::white().opacity(0.8)),
        })
            .frame(pick(large, 90, 62), pick(large, 90, 62));
    // The visible clock and the spoken text come from the same remaining time, so they cannot
    // disagree. The child texts are ignored for accessibility, which leaves one element that reads
    // the time left and, when paused, says so.
    ui::View texts = withTime(schedule, [large, paused, second](const TimerMachine& m, platform::Date date) {
        const double remaining = m.remaining(date);
        std::string spoken = TimerFormat::spoken(remaining) + " left";
        if (paused) spoken += ", paused";
        return ui::VStack(ui::HorizontalAlignment::leading, 2,
                          {
                              ui::Text(TimerFormat::clock(remaining))
                                  .font(Font::system(pick(large, 46, 32), FontWeight::semibold, FontDesign::rounded)
                                            .withMonospacedDigits())
                                  .foregroundColor(Color::white())
                                  .contentTransition(ui::ContentTransition::numericText(true)),
                              ui::Text(second)
                                  .font(Font::system(11, FontWeight::medium))
                                  .foregroundColor(Color::white().opacity(0.5)),
                          })
            .accessibility(ui::Accessibility{.label = spoken, .identifier = "timer.countdown",
                                             .children = ui::AccessibilityChildren::ignore});
    });
    // Makes a button action for one event. It does nothing if the service has gone by the time it
    // is pressed.
    auto send = [weak](TimerEvent e) {
        return [weak, e] {
            if (auto t = weak.lock()) t->send(e);
        };
    };
    // The middle button swaps symbol, label and event together according to `paused`, so what it
    // shows matches what it sends. The added minute is given as 60 seconds.
    ui::View buttons = ui::HStack(
        8, {
               TimerRoundButton("plus", "Add a minute", pick(large, 40, 30), Color::white(), send(TimerEvent::add(60))),
               TimerRoundButton(paused ? "play.fill" : "pause.fill", paused ? "Resume" : "Pause", pick(large, 48, 36),
                                Color::orange(), send(paused ? TimerEvent::resume() : TimerEvent::pause())),
               TimerRoundButton("xmark", "Cancel timer", pick(large, 40, 30), Color::white(), send(TimerEvent::cancel())),
           });
    return ui::HStack(ui::VerticalAlignment::center, pick(large, 28, 18), {ring, texts, ui::Spacer(0), buttons});
}

ui::View TimerRinging(std::shared_ptr<TimerService> timer, bool large) {
    std::weak_ptr<TimerService> weak = timer;
    // Read outside the component and captured by value, so the hint below changes when this
    // function is called again, not when the component alone rebuilds.
    const bool lowered = timer->musicLowered.get();
    return ui::Component([weak, large, lowered] {
        // The bell rests at -14 degrees while this is false. Setting it to true on appearance
        // moves the target to +14, and the repeating, reversing animation then swings it between
        // the two.
        auto swing = ui::state(false);
        const bool reduce = buildReducesMotion();
        const double angle = ui::animated(swing.get() ? 14.0 : -14.0,
                                          ui::Animation::easeInOut(0.18).repeatForever(true)) * M_PI / 180;
        auto send = [weak](TimerEvent e) {
            return [weak, e] {
                if (auto t = weak.lock()) t->send(e);
            };
        };
        // Turning about the top edge makes the bell swing as if it hung there, rather than spin
        // about its middle.
        ui::View bell = ui::Symbol("bell.fill")
                            .font(Font::system(pick(large, 40, 28), FontWeight::semibold))
                            .foregroundColor(Color::orange())
                            .rotationEffect(angle, ui::UnitPoint::top());
        ui::View texts = ui::VStack(
            ui::HorizontalAlignment::leading, 2,
            {
                ui::Text("Time's up")
                    .font(Font::system(pick(large, 30, 22), FontWeight::bold, FontDesign::rounded))
                    .foregroundColor(Color::white()),
                ui::Text(lowered ? "Music is turned down until you stop the alarm" : "Stop the alarm, or add a minute")
                    .font(Font::system(11, FontWeight::medium))
                    .foregroundColor(Color::white().opacity(0.5))
                    .accessibilityIdentifier("timer.ringing.hint"),
            });
        return ui::HStack(ui::VerticalAlignment::center, pick(large, 26, 18),
                          {
                              bell,
                              texts,
                              ui::Spacer(0),
                              TimerRoundButton("plus", "One more minute", pick(large, 40, 30), Color::white(),
                                               send(TimerEvent::add(60))),
                              TimerRoundButton("stop.fill", "Stop alarm", pick(large, 52, 40), Color::orange(),
                                               send(TimerEvent::dismiss())),
                          })
            .onAppear([swing, reduce] {
                // Under reduced motion the state stays false, so no animation begins and the bell
                // keeps its tilt.
                if (!reduce) swing.set(true);
            })
            .accessibility(ui::Accessibility{.label = "Timer finished", .identifier = "timer.ringing",
                                             .children = ui::AccessibilityChildren::contain});
    });
}

// Lays out one row per value from `lo` to `hi`, so row i stands for lo + i; 0 to 23 gives 24 rows.
// `lo` must not exceed `hi`, as the clamp requires. An out-of-range value is shown as the nearest
// end without reporting a pick. The column holds no selection: a pick goes to `onPick`, and the
// highlight moves when the view is built with the new value.
ui::View WheelColumn::view() const {
    const double width = large ? 44 : 32;
    const int count = hi - lo + 1;
    const int shown = std::clamp(value, lo, hi);
    auto pickValue = onPick;
    const int first = lo;
    // Called while the wheel scrolls, long after this value is gone: it keeps copies.
    auto cell = [first, shown, pickValue, width, height = rowHeight, big = large](std::size_t i) {
        const int v = first + int(i);
        // Sixteen characters hold the longest 32-bit integer with its sign and terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%02d", v);
        return ui::Text(text)
            .font(Font::system(big ? 26 : 18, FontWeight::semibold, FontDesign::rounded).withMonospacedDigits())
            .foregroundColor(Color::white().opacity(v == shown ? 1 : 0.4))
            .frame(width, height)
            .contentShape(ui::Rectangle())
            .onTapGesture([pickValue, v] {
                // A tap reports the row's value even if it is already the chosen one, unlike
                // scrolling, which skips it.
                if (pickValue) pickValue(v);
            });
    };
    // Rows are built as they scroll into view.
    ui::View column = ui::LazyVGrid(
        {ui::GridItem::fixed(width, 0)}, std::size_t(count), [first](std::size_t i) { return std::to_string(first + int(i)); },
        cell, ui::LazyGridOptions{.spacing = 0});
    ui::ScrollRows scroll;
    scroll.rowHeight = rowHeight;
    // Half the visible height less half a row, which lets the first and last values reach the
    // centre. Five rows of 34 points give 68, and three rows of 24 give 24.
    scroll.margin = rowHeight * (rows - 1) / 2;
    scroll.centred = std::size_t(shown - lo);
    // Fires for the row at the centre. The value already shown is not reported, so placing the
    // wheel there at build time does not write it back to the timer.
    scroll.onCentredRow = [pickValue, first, shown](std::size_t row) {
        const int v = first + int(row);
        if (v != shown && pickValue) pickValue(v);
    };
    ui::AccessibilityActions actions;
    // Copied out because the actions run after this column value is gone and must not reach its
    // members.
    const int top = hi, bottom = lo;
    // Steps by one from the value shown and stops at the end of the range: on a wheel up to 59,
    // incrementing 59 reports 59 again instead of wrapping to 0.
    actions.increment = [pickValue, shown, top] {
        if (pickValue) pickValue(std::min(shown + 1, top));
    };
    actions.decrement = [pickValue, shown, bottom] {
        if (pickValue) pickValue(std::max(shown - 1, bottom));
    };
    // Assistive technology sees the wheel as one adjustable element with a range and a value, not
    // as a list of rows. The unit completes the identifier, which keeps the three wheels apart.
    return ui::HStack(ui::VerticalAlignment::center, 1,
                      {
                          ui::ScrollView(column, scroll).frame(width, rowHeight * rows),
                          ui::Text(unit)
                              .font(Font::system(large ? 13 : 10, FontWeight::semibold))
                              .foregroundColor(Color::white().opacity(0.5))
                              .frame(ui::Frame{.width = large ? 14.0 : 10.0, .alignment = ui::Alignment::leading()}),
                      })
        .accessibility(ui::Accessibility{.label = label, .value = std::to_string(shown),
                                         .identifier = "timer.wheel." + unit,
                                         .traits = ui::AccessibilityTrait::adjustable,
                                         .children = ui::AccessibilityChildren::ignore,
                                         .minValue = double(lo), .maxValue = double(hi),
                                         .actions = std::make_shared<ui::AccessibilityActions>(actions)});
}

// Shows the duration held by the machine and writes changes back as one total in seconds. The view
// is built from a snapshot, so a changed wheel shows its new value after the next build.
ui::View TimerWheels(std::shared_ptr<TimerService> timer, bool large) {
    std::weak_ptr<TimerService> weak = timer;
    const TimerDuration wheels = timer->machine.get().state.wheels;
    const auto missed = timer->missedAt.get();
    const double rowHeight = pick(large, 34, 24);
    const int rows = large ? 5 : 3;
    // Shared by the wheels and the presets, so both go through the service's setWheels.
    auto setTotal = [weak](double total) {
        if (auto t = weak.lock()) t->setWheels(TimerDuration(total));
    };
    // The values of the other two wheels at build time, which a pick combines with the new one.
    // With 1 h 30 min set, choosing 2 hours gives 2 * 3600 + 30 * 60 = 9000 seconds. Being
    // doubles, they also keep the sum out of integer arithmetic.
    const double h = double(wheels.hours), m = double(wheels.minutes), s = double(wheels.seconds);
    // May capture by reference because it is called just while this function runs. The `onPick`
    // closures live on in the view, so they capture by value.
    auto wheel = [&](int value, int hi, const char* unit, const char* label, std::function<void(int)> onPick) {
        WheelColumn w;
        w.value = value;
        w.lo = 0;
        w.hi = hi;
        w.unit = unit;
        w.label = label;
        w.rowHeight = rowHeight;
        w.rows = rows;
        w.large = large;
        w.onPick = std::move(onPick);
        return w.view();
    };
    ui::View wheelRow =
        ui::HStack(ui::VerticalAlignment::center, 2,
                   {
                       wheel(int(wheels.hours), 23, "h", "Hours", [=](int n) { setTotal(n * 3600.0 + m * 60 + s); }),
                       wheel(int(wheels.minutes), 59, "m", "Minutes", [=](int n) { setTotal(h * 3600 + n * 60.0 + s); }),
                       wheel(int(wheels.seconds), 59, "s", "Seconds", [=](int n) { setTotal(h * 3600 + m * 60 + n); }),
                   })
            .padding(ui::Padding{.leading = 6, .trailing = 6});
    // The highlight behind the centred row, 4 points taller than the row itself.
    ui::View band = ui::RoundedRectangle(9)
                        .fill(Color::white().opacity(0.09))
                        .overlay(ui::RoundedRectangle(9).strokeBorder(Color::white().opacity(0.14), 0.5))
                        .frame(ui::Frame{.height = rowHeight + 4});
    // The middle 40 percent stays opaque, which covers the centred row in both sizes. Of 170
    // points, 51 to 119 are solid while the row spans 68 to 102; of 72 points, 21.6 to 50.4 are
    // solid while the row spans 24 to 48. Changing the row count or these stops can dim the chosen
    // value.
    const platform::Gradient fade({{Color::clear(), 0}, {Color::white(), 0.3}, {Color::white(), 0.7}, {Color::clear(), 1}});
    ui::View wheelsView = wheelRow.background(band)
                              .frame(ui::Frame{.height = rowHeight * rows})
                              .mask(ui::Rectangle().fill(ui::ShapeStyle::linearGradient(fade, ui::UnitPoint::top(),
                                                                                        ui::UnitPoint::bottom())));
    std::vector<ui::View> left{wheelsView};
    // Shown when the service has recorded an alarm that was missed; otherwise the wheels stand
    // alone in the left column.
    if (missed)
        left.push_back(ui::Text("Timer ended at " + timerShortTime(*missed))
                           .font(Font::system(10, FontWeight::medium))
                           .foregroundColor(Color::orange().opacity(0.9))
                           .accessibilityIdentifier("timer.missed"));
    // A zero duration cannot be started: the button is both disabled and dimmed to 0.4.
    const bool canStart = wheels.total() > 0;
    std::vector<ui::View> chips;
    // A preset sets the wheels and does not start the timer; "25m" sets 1500 seconds.
    for (int minutes : {1, 5, 10, 25}) {
        const std::string n = std::to_string(minutes);
        chips.push_back(ui::Button(ui::Text(n + "m")
                                       .font(Font::system(10, FontWeight::semibold, FontDesign::rounded))
                                       .foregroundColor(Color::white().opacity(0.75))
                                       .padding(ui::Padding{.leading = 6, .trailing = 6})
                                       .frame(ui::Frame{.height = 18})
                                       .background(Color::white().opacity(0.1), ui::Capsule(platform::RoundedCornerStyle::continuous)),
                                   [setTotal, minutes] { setTotal(minutes * 60.0); })
                            .buttonStyle(PressableStyle())
                            .accessibility(ui::Accessibility{.label = n + " minutes", .identifier = "timer.preset." + n,
                                                             .traits = ui::AccessibilityTrait::button}));
    }
    // The event carries no duration, so the wheels must already have been written to the service
    // when it is sent.
    ui::View start = TimerRoundButton("play.fill", "Start timer", pick(large, 52, 40), Color::green(),
                                      [weak] {
                                          if (auto t = weak.lock()) t->send(TimerEvent::start());
                                      },
                                      canStart)
                         .opacity(canStart ? 1 : 0.4);
    return ui::HStack(ui::VerticalAlignment::center, pick(large, 22, 16),
                      {
                          ui::VStack(ui::HorizontalAlignment::leading, pick(large, 8, 4), left),
                          ui::VStack(ui::HorizontalAlignment::center, pick(large, 10, 6), {start, ui::HStack(4, chips)}),
                      });
}

// The component looks the service up on each build and shows an empty view once it is gone.
// Reading the machine inside the component, rather than before it, means each rebuild picks its
// face from the current phase.
ui::View TimerPage(std::shared_ptr<TimerService> timer, bool large) {
    std::weak_ptr<TimerService> weak = timer;
    return ui::Component([weak, large] {
        auto timer = weak.lock();
        if (!timer) return ui::View();
        const auto& phase = timer->machine.get().state.phase;
        const std::string name(phase.name());
        ui::View face;
        // Any phase other than idle and ringing falls to the countdown, which itself tells running
        // from paused.
        if (name == "idle") face = TimerWheels(timer, large);
        else if (name == "ringing") face = TimerRinging(timer, large);
        else face = TimerCountdown(timer, large);
        // Gives each phase a number so that a change of phase is a change the spring can animate.
        // From idle to running the key jumps from 0 to 1 while `shown` travels there.
        const double key = name == "idle" ? 0 : name == "running" ? 1 : name == "paused" ? 2 : 3;
        // The faces change with a spring; a change within a phase does not animate.
        const double shown = ui::animated(key, ui::Animation::spring(0.35, 0.86));
        // The identity changes with the phase, so faces are not taken for one another and the
        // ringing face begins with fresh state. Opacity is 0.9 while `shown` differs from the key
        // and returns to 1 when the spring lands on it; within a phase the two stay equal.
        return face.id("timer.face." + name)
            .opacity(shown == key ? 1.0 : 0.9)
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
            .accessibilityIdentifier("timer.page");
    });
}

}  // namespace tolvin
