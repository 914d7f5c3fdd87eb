/*
 * Draws the tour from TourState: a body reads the current stop, and a press on Back or Next writes
 * another one, which redraws the stage, bubble and dots together. Those writes run inside
 * withAnimation, so the bubble's words and tail move with the same motion as the stage. Leaving by
 * the skip button or from the last stop goes through one shared closure, which records the tour as
 * seen before it tells the owner. The views capture the TourState by address, so it has to outlive
 * them.
 */
#include "app/FirstRun/TourView.h"

#include <cmath>
#include <memory>
#include <string>

#include "app/FirstRun/BubbleShape.h"
#include "app/FirstRun/MascotView.h"
#include "app/FirstRun/TourStage.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

namespace {

constexpr auto kTourCorners = platform::RoundedCornerStyle::continuous;

// The card's fill and its outline behind `content`; the tail slides to a new place with the
// change's motion (a state slot: call it unconditionally in a body).
ui::View bubbleBackground(ui::View content, BubbleShape shape) {
    // A position that is not finite becomes 0 before it reaches the animated slot, so NaN or
    // infinity cannot get into the interpolation or the drawn path.
    const BubbleShape shown{shape.edge, ui::animated(std::isfinite(shape.at) ? shape.at : 0.0)};
    const ui::View outline = ui::EnvironmentReader([shown](const ui::Environment& e) {
        const Color ink = InkStyle{0.08, 0.08}.resolve(e.colorScheme);
        return ui::Canvas([shown, ink](platform::Canvas& canvas, platform::Size size) {
            shown.strokeOutline(canvas, {{0, 0}, size}, ink, 1);
        });
    });
    // The fill and the outline use the same animated shape, so the tail and its edge move
    // together. The outline lies on top of the content and lets clicks through; otherwise it could
    // take those meant for the button in TourInvite.
    return content.background(shown.shape().fill(CardFill{})).overlay(outline.allowsHitTesting(false));
}

// The footer's buttons, drawn large: the prominent one filled in the kit's blue.
ui::View footerButton(const std::string& title, bool prominent, std::function<void()> action,
                      const std::string& identifier) {
    // One line at its natural size: a tight footer must not wrap or shorten the title.
    ui::View label = ui::Text(title)
                         .font(Font::system(13, prominent ? FontWeight::semibold : FontWeight::regular))
                         .lineLimit(1)
                         .fixedSize();
    if (prominent)
        label = label.foregroundColor(Color::white())
                    .padding(ui::Padding{.horizontal = 16, .vertical = 7})
                    .background(ui::RoundedRectangle(8, kTourCorners).fill(SettingsInk::blue));
    else
        label = label.foregroundStyle(SettingsInk::primary)
                    .padding(ui::Padding{.horizontal = 16, .vertical = 7})
                    .background(ui::RoundedRectangle(8, kTourCorners).fill(InkStyle{0.06, 0.10}));
    return PressScaleButton(label, std::move(action)).accessibility({.label = title, .identifier = identifier});
}

// Has the 13 point text and 7 point vertical padding of footerButton, so it lines up with those
// buttons, but no fill and no side padding.
ui::View skipButton(std::function<void()> action) {
    const ui::View label =
        ui::Text("Skip Tour").font(Font::system(13)).foregroundStyle(SettingsInk::secondary).lineLimit(1).fixedSize();
    return PressScaleButton(label.padding(ui::Padding{.vertical = 7}), std::move(action))
        .accessibility({.label = "Skip Tour", .identifier = "tour.skip"});
}

}  // namespace

// The step has to change inside the withAnimation call; set outside it, the first stop would
// appear without the step's motion.
void startTour(TourState& tour, bool reduceMotion) {
    ui::withAnimation(tourStepAnimation(reduceMotion), [&] { tour.setStep(TourStep::notch); });
}

// The current dot is 18 points wide and the others 6, with gaps of 6, so the settled row has the
// same width at every stop: three dots would take 18 + 6 + 6 + 2 * 6 = 42. The footer therefore
// does not shift as the tour advances.
ui::View TourDots(TourStep current) {
    return ui::Component([current] {
               std::vector<ui::View> dots;
               for (TourStep stop : allTourSteps) {
                   const bool on = stop == current;
                   // Takes one animation slot per dot on each pass, so the loop must visit the
                   // stops in the same number and order each time. The dots bring their own spring
                   // and do not depend on the motion of the step change.
                   const double width = ui::animated(on ? 18.0 : 6.0, ui::Animation::spring(0.25, 1));
                   // Both numbers come to 0.168, so an idle dot has the same ink value in either
                   // colour scheme.
                   const ui::ShapeStyle fill =
                       on ? ui::ShapeStyle(SettingsInk::blue) : ui::ShapeStyle(InkStyle{0.56 * 0.3, 0.56 * 0.3});
                   dots.push_back(ui::Capsule(kTourCorners).fill(fill).frame(width, 6));
               }
               // The dots are hidden from assistive tools, which read the whole row as one element
               // with the progress text.
               return ui::HStack(ui::VerticalAlignment::center, 6, std::move(dots));
           })
        .accessibility({.label = "Stop " + progress(current),
                        .identifier = "tour.dots",
                        .children = ui::AccessibilityChildren::ignore});
}

ui::View TourBubble(TourStep step, bool lockScreenPlayer) {
    return ui::Component([step, lockScreenPlayer] {
               // Kept in a state slot because it has to remember the previous stop's words between
               // two runs of the body; made afresh each time, it would have nothing to fade out.
               auto texts = ui::state(std::make_shared<ui::Transitioned<TourStep>>());
               const ui::View words =
                   ui::VStack(ui::HorizontalAlignment::leading, 4,
                              {ui::Text(std::string(title(step, lockScreenPlayer)))
                                   .font(Font::system(15, FontWeight::semibold))
                                   .foregroundStyle(SettingsInk::primary)
                                   .accessibilityIdentifier("tour.bubble.title"),
                               ui::Text(std::string(message(step, lockScreenPlayer)))
                                   .font(Font::system(13))
                                   .foregroundStyle(SettingsInk::secondary)
                                   .fixedSize(false, true)
                                   .accessibilityIdentifier("tour.bubble.message")})
                       .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()});
               // The words swap with the stop's own motion; a change without one swaps at once.
               const ui::View shown = texts.get()->view(step, words, ui::Transition::opacity(),
                                                        ui::detail::buildTransaction(), ui::Alignment::topLeading());
               // The fixed height makes the bubble 20 + 40 + 12 = 72 points high whatever the
               // message, so it does not jump between stops. Across, the words get 520 - 18 - 18 =
               // 484 points.
               const ui::View content =
                   shown
                       .frame(ui::Frame{
                           .height = 40, .maxWidth = platform::kInfinity, .alignment = ui::Alignment::topLeading()})
                       .padding(ui::Padding{.top = 20, .leading = 18, .bottom = 12, .trailing = 18});
               // The tail takes the x of the stop's spot, where the mascot stands. Bubble and
               // stage share one width, which keeps the tail under the mascot.
               return bubbleBackground(content, BubbleShape{BubbleShape::Edge::top, spot(step).x});
           })
        .frame(ui::Frame{.width = TourStageMetrics::width})
        .accessibility({.identifier = "tour.bubble", .children = ui::AccessibilityChildren::combine});
}

ui::View TourView(std::function<void(bool)> finish, bool lockScreenPlayer, TourState& tour) {
    // A plain pointer, copied into the button closures. The default argument, TourState::shared(),
    // lives as long as the process; another TourState must be kept alive by the caller.
    TourState* state = &tour;
    return ui::EnvironmentReader([finish, lockScreenPlayer, state](const ui::Environment& env) {
        const bool reduceMotion = env.reduceMotion;
        return ui::Component([finish, lockScreenPlayer, state, reduceMotion] {
            // Between the tour's end and the overlay fading out, the first stop stands in.
            const TourStep current = state->step().value_or(TourStep::notch);
            const ui::Animation change = tourStepAnimation(reduceMotion);
            // The state is ended first, so `finish` already finds the tour stopped and marked as
            // seen. An empty `finish` is allowed.
            auto skip = [state, finish] {
                state->end();
                if (finish) finish(true);
            };
            // The handlers read the step when pressed instead of capturing `current`, so two quick
            // presses move two stops even if no redraw came between them. On the first stop there
            // is no previous one: the step becomes empty, which stops the tour without touching
            // the seen flag.
            auto back = [state, change] {
                const auto now = state->stepProperty().peek();
                ui::withAnimation(change, [&] { state->setStep(now ? previous(*now) : std::nullopt); });
            };
            auto forward = [state, change, skip] {
                const auto now = state->stepProperty().peek();
                // The last stop has no next one, so it leaves through `skip`, outside the step
                // animation.
                if (now && isLast(*now)) return skip();
                if (!now) return;
                ui::withAnimation(change, [&] { state->setStep(next(*now)); });
            };
            const bool last = isLast(current);
            // Stage and bubble are pinned to the top of a frame that takes all spare height, which
            // pushes the divider and footer to the bottom edge.
            const ui::View content =
                ui::VStack(ui::HorizontalAlignment::center, 12,
                           {TourStage(current, reduceMotion), TourBubble(current, lockScreenPlayer)})
                    .padding(ui::Padding{.top = 24})
                    .frame(ui::Frame{.maxWidth = platform::kInfinity,
                                     .maxHeight = platform::kInfinity,
                                     .alignment = ui::Alignment::top()});
            // Escape and Return run the same closures as the buttons they belong to, so keyboard
            // and mouse cannot diverge. The two spacers share the free width on either side of the
            // dots.
            const ui::View footer =
                ui::HStack(ui::VerticalAlignment::center, 12,
                           {skipButton(skip).onCommand(ui::Command::cancel, skip), ui::Spacer(), TourDots(current),
                            ui::Spacer(), footerButton("Back", false, back, "tour.back"),
                            footerButton(last ? "Open Settings" : "Next", true, forward, "tour.next")
                                .onCommand(ui::Command::confirm, forward)})
                    .padding(ui::Padding{.horizontal = 24, .vertical = 14});
            return ui::VStack(
                       0, {content, ui::Rectangle().fill(InkStyle{0.1, 0.12}).frame(ui::Frame{.height = 1}), footer})
                .accessibilityIdentifier("tour");
        });
    });
}

ui::View TourInvite(std::function<void()> start, TourState& tour) {
    TourState* state = &tour;
    return ui::EnvironmentReader([start, state](const ui::Environment& env) {
        // Used for the mascot alone; `start` has to carry the motion setting it wants to pass to
        // startTour.
        const bool reduceMotion = env.reduceMotion;
        return ui::Component([start, state, reduceMotion] {
                   // Read inside the body, so the offer's message and button change once a tour
                   // has been recorded as seen.
                   const bool seen = state->seenProperty().get();
                   const ui::View words =
                       ui::VStack(ui::HorizontalAlignment::leading, 10,
                                  {ui::Text(std::string(TourOffer::message(seen)))
                                       .font(Font::system(13))
                                       .foregroundStyle(SettingsInk::primary)
                                       .fixedSize(false, true)
                                       .accessibilityIdentifier("tour.invite.message"),
                                   SettingsButton(ui::Text(std::string(TourOffer::button(seen))), start)
                                       .accessibility({.label = std::string(TourOffer::button(seen)),
                                                       .identifier = "tour.invite.start"})})
                           .padding(ui::Padding{.vertical = 12, .leading = 22, .trailing = 16})
                           .frame(ui::Frame{.width = 270, .alignment = ui::Alignment::leading()});
                   // The bubble's tail is on its leading edge at the middle, facing the mascot
                   // beside it. The words have 22 points of padding on that side against 16 on the
                   // other.
                   return ui::HStack(ui::VerticalAlignment::center, 14,
                                     {Mascot(MascotPose::wave(), 60, {0, 0}, true, reduceMotion)
                                          .padding(ui::Padding{.leading = 18, .trailing = 10}),
                                      bubbleBackground(words, BubbleShape{BubbleShape::Edge::leading, 0.5})});
               })
            .accessibilityIdentifier("tour.invite");
    });
}

}  // namespace tolvin
