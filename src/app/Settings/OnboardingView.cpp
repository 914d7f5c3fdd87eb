/*
 * Draws the setup flow as one component that rebuilds from the navigator's current step. The go
 * closure moves between steps: it records the direction, then sets the step inside an animation,
 * and the rebuild picks content, footer and transition to match. Whether the lock screen can show
 * the player is asked of the actions during the build and handed down to choose texts and the look
 * step's checkbox. The done step can start the tour through hooks held by FirstRunJoins, and the
 * running tour then replaces the whole flow, footer included. Leaving reports whether Settings
 * should open.
 */
#include "app/Settings/OnboardingView.h"

#include <algorithm>
#include <vector>

#include "app/FirstRun/FirstRunJoins.h"
#include "app/FirstRun/TourState.h"
#include "app/Island/NotchShape.h"
#include "app/LockStage/LockSettings.h"
#include "app/Lyrics/LyricsGalleryViews.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsPresetStore.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/LyricsLookRows.h"
#include "app/Settings/LyricsSettingsSection.h"
#include "app/Settings/MusicPlayerSection.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsPagesArea.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lyrics/LyricsGallery.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using ui::View;

// --- Texts -------------------------------------------------------------------------------------

std::string SetupText::title(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::welcome: return "Vantor lives in your notch";
        case OnboardingStep::permissions: return "Let Vantor see what's playing";
        case OnboardingStep::look: return "Pick a look for the lyrics";
        case OnboardingStep::done: return "You're set";
    }
    // The switch has no default case; this return covers a value outside the listed steps with an
    // empty title. detail() ends the same way.
    return "";
}

// With lock false the texts speak of the desktop, the lyrics stage or the top of the screen
// instead of the lock screen. The permissions text does not depend on it.
std::string SetupText::detail(OnboardingStep step, bool lock) {
    switch (step) {
        case OnboardingStep::welcome:
            return lock ? "Hover the top of the screen to see what's playing, with its words. It can also fill your lock screen with lyrics."
                        : "Hover the top of the screen to see what's playing, with its words. It can also put the lyrics on your desktop.";
        case OnboardingStep::permissions:
            // Nothing here asks: the players are followed through the desktop's media controls.
            return "Vantor follows your music apps through the desktop's media controls, so there is nothing to allow. "
                   "An app shows a check while it is open.";
        case OnboardingStep::look:
            return lock ? "This is how the words look on the lock screen and the desktop. More looks, and every detail, are in Settings \u203a Lyrics."
                        : "This is how the words look on the desktop and on the lyrics stage. More looks, and every detail, are in Settings \u203a Lyrics.";
        case OnboardingStep::done:
            return lock ? "Play a song and lock your computer: the words fill the lock screen. Settings stays in the tray."
                        : "Play a song and hover the top of the screen: the words follow it. Settings stays in the tray.";
    }
    return "";
}

// Reduce Motion is tested first, so that path has no offset at all.
ui::Transition setupStepTransition(bool forward, bool reduceMotion) {
    if (reduceMotion) return ui::Transition::opacity();
    const double dx = forward ? 28 : -28;
    // Only the incoming half moves, with p running from 0 to 1. Going forwards at p = 0.5 the new
    // step sits 28 * (1 - 0.5) = 14 points to the right at half opacity, and at p = 1 it rests in
    // place, fully opaque.
    return ui::Transition::asymmetric(
        ui::Transition{[dx](const View& v, double p) { return v.offset(dx * (1 - p), 0).opacity(p); }, {}},
        ui::Transition::opacity());
}

namespace {

const InkStyle separatorInk{0.1, 0.12};

// The line is the background of a clear view one point high, which stretches to the width it is
// offered.
View divider() { return ui::ColorView(Color::clear()).frame(ui::Frame{.height = 1, .maxWidth = platform::kInfinity}).background(ui::ShapeStyle(separatorInk)); }

// The accent-filled default button of the footer.
View prominentButton(const std::string& title, std::function<void()> action, const std::string& id) {
    // One shape serves as both fill and content shape, so the area that takes clicks matches the
    // painted button. The action is passed twice, to the button and to the confirm command, so
    // both routes do the same thing.
    const auto shape = ui::RoundedRectangle(7);
    return PressScaleButton(ui::Text(title)
                                .font(Font::system(13, FontWeight::semibold))
                                .foregroundColor(Color::white())
                                .padding(ui::Padding{.leading = 16, .trailing = 16})
                                .frame(ui::Frame{.height = 30})
                                .background(ui::ShapeStyle(SettingsInk::blue), shape)
                                .contentShape(shape),
                            action)
        .accessibility({.label = title, .identifier = id})
        .onCommand(ui::Command::confirm, action);
}

// Skip Setup: no border, secondary ink.
View borderlessButton(const std::string& title, std::function<void()> action, const std::string& id) {
    // This button registers no confirm command, which leaves that command to the prominent button
    // beside it in the footer.
    return PressScaleButton(ui::Text(title).font(Font::system(13)).foregroundStyle(SettingsInk::secondary).frame(ui::Frame{.height = 30}),
                            action)
        .accessibility({.label = title, .identifier = id});
}

bool lockAvailable(const std::optional<SettingsActions>& actions) {
    // Absent actions or an unset isActive count as no lock screen. The second test must come
    // before the call, since calling an empty std::function throws.
    return actions && actions->isActive && actions->isActive(FeatureCatalog::lockScreen);
}

View StepLayout(OnboardingStep step, bool lock, View top, View bottom) {
    // The spacers at both ends centre the step vertically in the space it is given. The detail
    // text keeps its natural height while its width stays flexible, so long sentences wrap within
    // the 460 point column.
    return ui::VStack(ui::HorizontalAlignment::center, 20, {
        ui::Spacer(12),
        top,
        ui::VStack(ui::HorizontalAlignment::center, 8, {
            ui::Text(SetupText::title(step))
                .font(Font::system(22, FontWeight::semibold))
                .multilineTextAlignment(platform::TextAlignment::center)
                .accessibility({.identifier = "setup.title", .traits = ui::AccessibilityTrait::header}),
            ui::Text(SetupText::detail(step, lock))
                .font(Font::system(15))
                .foregroundStyle(SettingsInk::secondary)
                .multilineTextAlignment(platform::TextAlignment::center)
                .fixedSize(false, true)
                .accessibility({.identifier = "setup.detail"}),
        }).frame(ui::Frame{.maxWidth = 460}),
        bottom,
        ui::Spacer(12),
    })
        .padding(ui::Padding{.leading = 40, .trailing = 40})
        .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity});
}

View WelcomeStep(const std::optional<SettingsActions>& actions) {
    // Without an openIsland action this stays an empty view, and the step shows its demo and texts
    // without a button.
    View bottom;
    if (actions && actions->openIsland) bottom = StyledButton("Open the Island", actions->openIsland).accessibilityIdentifier("setup.openIsland");
    return StepLayout(OnboardingStep::welcome, lockAvailable(actions), NotchDemo(), bottom);
}

View PermissionsStep(const std::optional<SettingsActions>& actions) {
    std::vector<View> rows;
    // The browser's tabs need nothing allowed: only the two players are listed.
    for (PlayerApp app : {PlayerApp::spotify, PlayerApp::music}) {
        // A divider goes in front of each row but the first, so two players give row, divider, row
        // with no line at the outer edges.
        if (!rows.empty()) rows.push_back(divider());
        rows.push_back(AutomationRow{app, std::nullopt}.body().padding(ui::Padding{.top = 8, .bottom = 8}));
    }
    View box = ui::VStack(ui::HorizontalAlignment::leading, 0, std::move(rows))
                   .padding(ui::Padding{.leading = 6, .trailing = 6})
                   .frame(ui::Frame{.maxWidth = platform::kInfinity})
                   .padding(ui::Padding{.horizontal = 8, .vertical = 4})
                   .background(ui::ShapeStyle(CardFill{}), ui::RoundedRectangle(8));
    // The fixed width of 440 bounds the box, whose own frame would otherwise stretch without
    // limit; the note below it is held to the same width.
    View bottom = ui::VStack(ui::HorizontalAlignment::leading, 10, {
                      box,
                      ui::Text("Other features ask for what they need only when you turn them on.")
                          .font(Font::system(12))
                          .foregroundStyle(SettingsInk::secondary)
                          .padding(ui::Padding{.leading = 4}),
                  }).frame(ui::Frame{.width = 440});
    return StepLayout(OnboardingStep::permissions, lockAvailable(actions), SymbolTile("music.note", 56), bottom);
}

View LookStep(const std::shared_ptr<SettingsNavigator>& navigator, const std::optional<SettingsActions>& actions) {
    const bool lock = lockAvailable(actions);
    // The step is its own component so that the preset field below can be kept in its state. The
    // navigator is captured for the preview's disappear handler, which narrows it to a weak
    // pointer.
    return ui::Component([lock, navigator] {
        auto field = ui::state<std::shared_ptr<LyricsPresetStateField>>(nullptr);
        // The field is made on the first build and reused afterwards; making it on each build
        // would replace the object the tiles work with.
        if (!field.get()) field.set(LyricsPresetStateField::make(currentLyricsStores().presetStore()));
        const auto& all = LyricsPreset::all();
        // The smaller of six and the list's size bounds the copy, so a shorter preset list yields
        // fewer tiles instead of a read past its end.
        const std::vector<LyricsPreset> firstSix(all.begin(), all.begin() + std::min<std::size_t>(6, all.size()));
        std::vector<View> choice{LyricsPresetTiles(field.get()->state(), firstSix).frame(ui::Frame{.width = 520})};
        // Where the lock screen cannot show the player the box would change only its preview.
        if (lock) {
            // The toggle's closures hold these raw pointers, so the lyrics stores have to outlive
            // the view.
            LockSettings* settings = &currentLyricsStores().lockSettings();
            LyricsPlacement* placement = &currentLyricsStores().placementStore();
            // Reading and writing take different routes: the box shows what the placement reports
            // through openOnLock(), while a click writes the flow's start step into the lock
            // settings.
            choice.push_back(tolvin::Toggle(SetupText::lockCheckbox, ui::Binding<bool>([placement] { return placement->openOnLock(); },
                                                                                [settings](bool on) {
                                                                                    // On starts the flow at the lyrics, off starts it at
                                                                                    // the card.
                                                                                    settings->setFlowStart(on ? LockFlowStep::lyrics : LockFlowStep::card);
                                                                                }))
                                 .accessibilityIdentifier("setup.lockCheckbox"));
        }
        // The sample song plays here as on the Lyrics page, while this step shows.
        View preview = LyricsPreview()
                           .frame(440, 150)
                           .clipShape(ui::RoundedRectangle(12))
                           .onAppear([] {
                               // The shown page is set before the change is announced, so whoever
                               // reacts to the change reads the new value. The disappear handler
                               // keeps the same order.
                               SettingsPageVisibility::setShowingPage(SettingsPage::lyrics);
                               SettingsPageVisibility::changed(SettingsPage::lyrics);
                           })
                           .onDisappear([weak = std::weak_ptr<SettingsNavigator>(navigator)] {
                               // Once the setup has ended the window has given the pages back.
                               auto nav = weak.lock();
                               // This tells two cases apart. While a setup step is still set, the
                               // user has moved to another step and the claim on the Lyrics page
                               // must be withdrawn; after setup has ended, clearing it would
                               // overwrite the page the window has put back.
                               if (!nav || !nav->setupStep()) return;
                               SettingsPageVisibility::setShowingPage(std::nullopt);
                               SettingsPageVisibility::changed(SettingsPage::lyrics);
                           });
        // The window holds the look stills back until its Lyrics page shows; this step shows them.
        return StepLayout(OnboardingStep::look, lock, preview, ui::VStack(ui::HorizontalAlignment::center, 14, std::move(choice)))
            .environment(lyricsStillGateKey, std::shared_ptr<LyricsStillGate>());
    });
}

View DoneStep(const std::optional<SettingsActions>& actions, std::function<void()> startTour) {
    // The invite is a hook that may be unset; the top of the step is then an empty view and
    // startTour goes unused.
    const auto& invite = FirstRunJoins::shared().tourInvite;
    std::vector<View> buttons;
    // The buttons depend on separate actions, so the row may hold two, one or none.
    if (actions && actions->previewLockScreen)
        buttons.push_back(StyledButton("Preview the Lock Screen", actions->previewLockScreen).accessibilityIdentifier("setup.previewLock"));
    if (actions && actions->openIsland)
        buttons.push_back(StyledButton("Open the Island", actions->openIsland).accessibilityIdentifier("setup.openIsland"));
    return StepLayout(OnboardingStep::done, lockAvailable(actions), invite ? invite(std::move(startTour)) : View(),
                      ui::HStack(ui::VerticalAlignment::center, 12, std::move(buttons)));
}

View stepContent(OnboardingStep step, const std::shared_ptr<SettingsNavigator>& navigator, const std::optional<SettingsActions>& actions,
                 std::function<void()> startTour) {
    // Only the look step needs the navigator and only the done step needs startTour; the last
    // return gives an empty view for a value outside the listed steps.
    switch (step) {
        case OnboardingStep::welcome: return WelcomeStep(actions);
        case OnboardingStep::permissions: return PermissionsStep(actions);
        case OnboardingStep::look: return LookStep(navigator, actions);
        case OnboardingStep::done: return DoneStep(actions, std::move(startTour));
    }
    return View();
}

}  // namespace

View StepDots(OnboardingStep current) {
    return ui::Component([current] {
        std::vector<View> dots;
        for (OnboardingStep s : allOnboardingSteps) {
            const bool on = s == current;
            // Width is animated per dot, so on a step change the old capsule shrinks from 18 to 6
            // while the new one grows from 6 to 18.
            const double width = ui::animated(on ? 18.0 : 6.0, ui::Animation::spring(0.25, 1.0));
            dots.push_back(ui::Capsule(platform::RoundedCornerStyle::continuous)
                               .fill(on ? ui::ShapeStyle(SettingsInk::blue) : ui::ShapeStyle(InkStyle{0.56 * 0.3, 0.56 * 0.3}))
                               .frame(width, 6));
        }
        // index() counts from zero, hence the added one: index 2 of four steps reads "Step 3 of
        // 4". The dots themselves are hidden from accessibility, so this label is what a screen
        // reader gets for the row.
        const std::string label = "Step " + std::to_string(index(current) + 1) + " of " + std::to_string(allOnboardingSteps.size());
        return ui::HStack(ui::VerticalAlignment::center, 6, std::move(dots))
            .accessibility({.label = label, .identifier = "setup.dots", .children = ui::AccessibilityChildren::ignore});
    });
}

View NotchDemo() {
    return ui::Component([] {
        // The demo has two states, closed and open; the flag changes once, in the task below, and
        // is not set back.
        auto open = ui::state<bool>(false);
        const ui::Environment* env = ui::detail::buildEnvironment();
        const bool reduce = env && env->reduceMotion;
        // No animation is named here; the spring comes from the withAnimation call that sets the
        // flag.
        const double grown = ui::animated(open.get() ? 1.0 : 0.0, std::nullopt);
        // Linear blend from the closed value a to the open value b. At grown = 0.5 the island is
        // 120 + 180 * 0.5 = 210 wide and 24 + 68 * 0.5 = 58 high, with a radius of 18.
        auto mix = [grown](double a, double b) { return a + (b - a) * grown; };
        const double w = mix(120, 300), h = mix(24, 92), r = mix(10, 26);
        const auto islandShape = NotchShape{0, r, 0}.shape();
        // A spring can run past its target. The size may follow it for the bounce, but opacity has
        // to stay between 0 and 1.
        const double rowOpacity = std::clamp(grown, 0.0, 1.0);
        View songRow = ui::HStack(ui::VerticalAlignment::center, 12, {
                           ui::RoundedRectangle(8)
                               .fill(ui::ShapeStyle::linearGradient(platform::Gradient({{Color(1.0, 0.58, 0.0), 0}, {Color(1.0, 0.18, 0.55), 1}}),
                                                                   ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()))
                               .frame(44, 44),
                           ui::VStack(ui::HorizontalAlignment::leading, 6, {
                               ui::Capsule().fill(ui::ShapeStyle(Color(1, 1, 1, 0.9))).frame(120, 7),
                               ui::Capsule().fill(ui::ShapeStyle(Color(1, 1, 1, 0.45))).frame(80, 6),
                           }),
                           ui::Spacer(),
                       })
                           .padding(ui::Padding{.leading = 18, .bottom = 14, .trailing = 18})
                           .frame(w, h, ui::Alignment::bottomLeading())
                           .opacity(rowOpacity);
        // The song row is laid over the island at the same width and height and anchored at the
        // bottom leading corner, so it rides down with the lower edge as the island grows.
        View island = islandShape.fill(ui::ShapeStyle(Color::black())).frame(w, h).overlay(songRow, ui::Alignment::bottomLeading());
        const platform::Gradient backdrop({{Color(0.2, 0.24, 0.4), 0}, {Color(0.55, 0.36, 0.42), 1}});
        const auto card = ui::RoundedRectangle(14);
        // The clear view fills the card so that the top alignment has the full area to work in;
        // the island therefore hangs from the upper edge and grows downwards.
        return ui::ZStack({ui::ColorView(Color::clear()), island}, ui::Alignment::top())
            .frame(420, 150)
            .background(ui::ShapeStyle::linearGradient(backdrop, ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()))
            .clipShape(card)
            .overlay(card.strokeBorder(ui::ShapeStyle(Color(1, 1, 1, 0.08)), 1))
            .accessibility({.label = "The island opening from the notch at the top of the screen",
                            .value = std::string(open.get() ? "open" : "closed"),
                            .identifier = "setup.notchDemo",
                            .children = ui::AccessibilityChildren::ignore})
            .task("setup.notchDemo", [open, reduce]() -> platform::TaskHandle {
                // Under Reduce Motion the island opens at once, with neither delay nor spring, and
                // an empty handle is returned as nothing is pending.
                if (reduce) {
                    open.set(true);
                    return {};
                }
                return platform::after(0.45, [open] { ui::withAnimation(ui::Animation::spring(0.55, 0.82), [&] { open.set(true); }); });
            });
    });
}

View OnboardingView(std::shared_ptr<SettingsNavigator> navigator, std::optional<SettingsActions> actions,
                    std::function<void(bool)> finish) {
    return ui::Component([navigator, actions, finish] {
        // The direction is kept in state because it is set by a click and read by the build that
        // follows, where it picks the side the new step enters from.
        auto forward = ui::state<bool>(true);
        // The transition object is held by shared pointer in state, so successive builds hand
        // their steps to the same one.
        auto slide = ui::state(std::make_shared<ui::Transitioned<OnboardingStep>>());
        const ui::Environment* env = ui::detail::buildEnvironment();
        const bool reduce = env && env->reduceMotion;
        // With no setup step set the view falls back to the welcome step; go() uses the same
        // fallback for its starting point.
        const OnboardingStep step = navigator->setupStep().value_or(OnboardingStep::welcome);
        auto& tour = TourState::shared();
        const auto& tourView = FirstRunJoins::shared().tourView;
        // The tour needs three things: the last step, a running tour and a registered view. It
        // receives finish directly, so it can end the setup without coming back to this footer.
        if (step == OnboardingStep::done && tour.isRunning() && tourView) return tourView(finish, lockAvailable(actions));

        std::weak_ptr<SettingsNavigator> weak = navigator;
        auto go = [weak, forward, reduce](std::optional<OnboardingStep> target) {
            auto nav = weak.lock();
            // The target is empty when next() or previous() has no neighbour to offer; the click
            // then does nothing, as it does when the navigator is gone.
            if (!target || !nav) return;
            const OnboardingStep from = nav->setupStep().value_or(OnboardingStep::welcome);
            // The direction must be stored before the step changes, or the new step could be drawn
            // with the direction of the move before. Going from index 2 to index 1 gives false, so
            // the step enters from the left.
            forward.set(index(from) < index(*target));
            ui::withAnimation(reduce ? ui::Animation::easeOut(0.15) : SettingsMotion::step, [&] { nav->setSetupStep(*target); });
        };
        // Setting the tour's first stop is what starts it; the check near the top of this
        // component then swaps in the tour's view.
        auto startTour = [reduce] {
            ui::withAnimation(reduce ? ui::Animation::easeOut(0.18) : SettingsMotion::step,
                              [] { TourState::shared().setStep(TourStep::notch); });
        };
        // Makes a click handler with the answer fixed in advance: true for Skip Setup and Open
        // Settings, false for Done. An unset finish makes the handler do nothing.
        auto finishWith = [finish](bool open) {
            return [finish, open] {
                if (finish) finish(open);
            };
        };

        std::vector<View> footer;
        if (step == OnboardingStep::done)
            footer.push_back(StyledButton("Open Settings", finishWith(true)).accessibilityIdentifier("setup.openSettings"));
        else
            footer.push_back(borderlessButton("Skip Setup", finishWith(true), "setup.skip"));
        footer.push_back(ui::Spacer());
        footer.push_back(StepDots(step));
        footer.push_back(ui::Spacer());
        const auto back = previous(step);
        // Back is left out where it would lead to the welcome step, so the second step offers none
        // and the return stops there.
        if (back && *back != OnboardingStep::welcome)
            footer.push_back(StyledButton("Back", [go, back] { go(back); }).accessibilityIdentifier("setup.back"));
        // The last step closes the setup, while earlier ones advance. Exactly one prominent button
        // is added per build, so the confirm command has one target in this footer.
        if (step == OnboardingStep::done)
            footer.push_back(prominentButton("Done", finishWith(false), "setup.done"));
        else
            footer.push_back(prominentButton("Continue", [go, step] { go(next(step)); }, "setup.continue"));

        // The step's raw value is the content's id, which gives each step an identity of its own.
        // The surrounding transaction is passed along so that the change uses the animation go()
        // started.
        View content = slide.get()->view(step, stepContent(step, navigator, actions, startTour).id(std::string(rawValue(step))),
                                         setupStepTransition(forward.get(), reduce), ui::detail::buildTransaction());
        // The content is clipped to its area, so a step sliding in from the side does not paint
        // beyond it. The footer sits outside that area and stays put between steps.
        return ui::VStack(ui::HorizontalAlignment::center, 0, {
                   content.frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity}).clipped(),
                   divider(),
                   ui::HStack(ui::VerticalAlignment::center, 12, std::move(footer))
                       .padding(ui::Padding{.top = 14, .leading = 24, .bottom = 14, .trailing = 24}),
               })
            .frame(ui::Frame{.minWidth = 600, .maxWidth = platform::kInfinity, .minHeight = 440, .maxHeight = platform::kInfinity})
            .accessibilityIdentifier("setup.view");
    });
}

}  // namespace tolvin
