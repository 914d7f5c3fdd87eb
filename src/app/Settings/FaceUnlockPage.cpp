/*
 * Builds the face unlock settings page as a list of sections, redone from the controller's current
 * state on each rendering. The page itself keeps only short-lived state: open dialogs, the
 * password field, the vault footnote and the step the setup sheet is open at. Actions go back to
 * the controller, its settings or its vault, and those that can change stored secrets read the
 * footnote again afterwards. Switching the feature on passes through a risk question until it has
 * been accepted once, and then opens the setup sheet at the next unfinished step. The file also
 * supplies the page's status texts, the numbered step tile and the "coming soon" hero.
 */
#include "app/Settings/FaceUnlockPage.h"

#include <cstring>
#include <strings.h>

#include "app/SettingsKit/AdvancedSections.h"
#include "app/Settings/FaceSetupSheet.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKitSupport.h"
#include "app/Settings/SettingsView.h"
#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/FaceUnlock/FaceVaultBox.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/Task.h"
#include "platform/text/Calendar.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/SecureText.h"
#include "platform/ui/TextField.h"

namespace tolvin {

namespace {

std::string faceShortTime(platform::Date date) { return platform::text::Calendar::current().formatShortTime(date); }

// The feature set may be null, so it is tested before it is dereferenced. Without one the feature
// counts as inactive, which keeps the guide from opening and the Arm button disabled.
bool faceFeatureActive(FaceUnlockController& c) {
    return c.features() && FaceUnlockAvailability::isActive(*c.features(), c.shipping());
}

}  // namespace

// --- Texts -------------------------------------------------------------------------------------

std::string FaceUnlockPageText::readyText(const std::optional<platform::Date>& armedUntil) {
    // Without an end time only the hint is left. With one the line reads, for example, "Armed
    // until 14:30. Lock this computer to try it."
    if (!armedUntil) return "Lock this computer to try it.";
    return "Armed until " + faceShortTime(*armedUntil) + ". Lock this computer to try it.";
}

// Picks one line in a fixed order: the end time while armed, else the first thing that blocks a
// scan, else the plain paused text.
std::string FaceUnlockPageText::armedText(FaceUnlockController& controller) {
    if (controller.isArmed() && controller.armedUntil())
        return "Working until " + faceShortTime(*controller.armedUntil()) + " unless used again.";
    // The readiness's conditions: the lock screen and the scan budget count as present.
    const auto conditions = controller.setup().conditions();
    // Being unarmed is what this line already says with "Paused", so that block is passed over and
    // the first other one gives the reason. With blocks {notArmed, X} the result is "Paused.
    // <message of X>."; with notArmed alone the loop ends and pausedReady is returned.
    for (auto block : FaceUnlockGate::scanBlocks(conditions))
        if (block != FaceUnlockBlock::notArmed) return "Paused. " + std::string(FaceUnlockBlocks::message(block)) + ".";
    return pausedReady;
}

// Names where the vault's key is kept. The protected item is looked up first, so its footnote wins
// when both exist. A presence other than `found` counts as not there, and with neither item the
// result is nullopt and the Arming section has no footnote.
std::optional<std::string> FaceUnlockPageText::keyFootnote(const FaceVault& vault) {
    using Kind = FaceVault::Presence::Kind;
    if (vault.itemExists(true).kind == Kind::found) return std::string(protectedFootnote);
    if (vault.itemExists(false).kind == Kind::found) return std::string(keyringFootnote);
    return std::nullopt;
}

// --- Small views -------------------------------------------------------------------------------

View SetupStepTile(int number, bool done, double size) {
    // Draws a green tile with a checkmark, or a pale one with the step's number. `number` is used
    // only when `done` is false, so a finished tile can be given any number.
    return EnvironmentReader([number, done, size](const Environment& e) {
        // The report is optional in the environment, hence the null test. Setting the flag tells
        // whoever supplied it that a tile was drawn.
        if (const auto& report = e.get(kit::tileReportKey)) report->hasTile = true;
        // The corner radius follows the size, so the tile keeps its shape at any scale: a size of
        // 20 gives a radius of 6.4.
        const Shape tile = RoundedRectangle(size * 0.32, RoundedCornerStyle::continuous);
        View mark = done ? Symbol("checkmark").font(Font::system(10, FontWeight::bold)).foregroundColor(Color::white())
                         : Text(std::to_string(number))
                               .font(Font::system(11, FontWeight::semibold).withMonospacedDigits())
                               .foregroundStyle(InkStyle{0.88, 0.93});
        // The children are ignored for accessibility so that the label is read in place of a bare
        // glyph or digit, for example "Step 2, not done".
        return ZStack({done ? tile.fill(SettingsInk::green) : tile.fill(InkStyle{0.06, 0.12}), mark})
            .frame(size, size)
            .accessibility({.label = done ? std::string("Done") : "Step " + std::to_string(number) + ", not done",
                            .children = AccessibilityChildren::ignore});
    });
}

// The switch is bound to a constant false, so flipping it has no effect. The anchor and the
// identifier are the same as those of the full page's hero, so a lookup by either works with both.
View FaceUnlockComingSoon() {
    View hero = SettingsHero("Face Unlock", std::string(FaceUnlockAvailability::comingSoonLine), "faceid", Binding<bool>::constant(false),
                             std::string(FaceUnlockAvailability::badge), std::nullopt, true)
                    .accessibilityIdentifier("settings.hero.face-unlock");
    return VStack(HorizontalAlignment::leading, 18, {settingsAnchor(hero, "face.switch")});
}

namespace {

// The next step's button: filled in the kit's blue.
View ProminentStepButton(const std::string& title, std::function<void()> action) {
    // The action is copied into the accessibility press here, before the std::move below empties
    // `action`. Swapping the two would leave the accessibility press with nothing to call.
    auto actions = std::make_shared<AccessibilityActions>();
    actions->press = action;
    View label = Text(title).font(SettingsFont::control).lineLimit(1).foregroundColor(Color::white());
    return kit::pressable(label, std::move(action),
                          [](const View& l, bool pressed) {
                              // The page puts .disabled(...) on the finished button, from outside.
                              // The enabled state is therefore read from the environment while the
                              // label is drawn, not passed in as an argument.
                              return Component([l, pressed] {
                                  const auto& e = kit::environment();
                                  const Shape shape = RoundedRectangle(7, RoundedCornerStyle::continuous);
                                  return l.padding(Padding{.horizontal = 12, .vertical = 5})
                                      .background(shape.fill(pressed ? SettingsInk::blue.opacity(0.8) : SettingsInk::blue))
                                      .contentShape(shape)
                                      .opacity(e.isEnabled ? 1.0 : SettingsMotion::disabledOpacity);
                              });
                          })
        .accessibility({.role = AccessibilityRole::button, .actions = actions});
}

// The page's own state. Closures capture this struct by value and call set on their copies, so the
// members have to stay handles on shared state and not become plain values.
struct FacePageState {
    State<bool> askRisk, editingPassword, confirmErase;
    State<std::shared_ptr<platform::ui::SecureText>> password;  // the field's own buffer
    // True while the field holds text. Typing changes the buffer's content but not the pointer in
    // `password`, so this flag, set by the field's change callback, is what enables Save.
    State<bool> typed;
    // `passwordProblem` is the answer of the last save, nullopt after a success. `footnote` keeps
    // the last vault lookup, so drawing the page does not query the vault each time.
    State<std::optional<std::string>> passwordProblem, footnote;
    // Both opens the sheet and picks its first step: nullopt means no sheet.
    State<std::optional<FaceUnlockSetupStep>> guide;
};

}  // namespace

// Needs a non-null controller, since it is dereferenced unchecked at each rendering. The component
// holds it strongly, while the tasks started here hold it weakly and do nothing if it has gone.
View FaceUnlockPage(std::shared_ptr<FaceUnlockController> controller) {
    return Component([controller] {
        // The values are matched to the struct's members by position. Three of the first members
        // are bools, so reordering either list alone could still compile and swap their meanings.
        FacePageState st{state(false), state(false), state(false), state(std::make_shared<platform::ui::SecureText>()), state(false), state(std::optional<std::string>()),
                     state(std::optional<std::string>()), state(std::optional<FaceUnlockSetupStep>())};
        auto& c = *controller;
        auto& settings = c.settings();
        std::weak_ptr<FaceUnlockController> weak = controller;
        // `setup` and `busy` are snapshots for this rendering. Code that runs later, such as the
        // guide opener, asks the controller again.
        const auto setup = c.setup();
        const bool busy = c.busy();

        auto switchBinding = SettingsView::switchBinding(FeatureCatalog::faceUnlock);
        // Opens the setup sheet a moment after the feature is switched on, at the step that is
        // next by then.
        auto openGuideSoon = [weak, st] {
            platform::spawn([weak, st]() -> platform::Task<void> {
                try {
                    // Whatever the sleep throws is dropped and the checks below still run, so a
                    // wait cut short opens the guide earlier but does not skip the checks.
                    co_await platform::sleepFor(0.35);
                } catch (...) {
                }
                auto self = weak.lock();
                // Checked after the wait because the controller may have gone or the feature may
                // have been switched off again in the meantime.
                if (!self || !faceFeatureActive(*self)) co_return;
                // If no step is left to do, the guide stays closed.
                if (auto step = self->setup().nextStep()) st.guide.set(*step);
            });
        };
        Binding<bool> featureSwitch(
            [switchBinding] { return switchBinding.get(); },
            [weak, st, switchBinding, openGuideSoon](bool on) {
                auto self = weak.lock();
                if (!self) return;
                // Until the risk is accepted, turning on only raises the alert. The feature's
                // setting is left alone, so the switch still reads off, and the alert's "Turn On"
                // button makes the change. Turning off is never held up by this test.
                if (on && !self->settings().riskAccepted()) {
                    st.askRisk.set(true);
                    return;
                }
                switchBinding.set(on);
                // Switching off also ends an armed session, so the two do not drift apart.
                if (!on) self->disarm(false);
                else openGuideSoon();
            });
        // Called when the page appears and after each action here that can alter the vault:
        // removing a face, saving or forgetting the password, and erasing everything.
        auto readFootnote = [weak, st] {
            if (auto self = weak.lock()) st.footnote.set(FaceUnlockPageText::keyFootnote(self->vault()));
        };
        auto startGuide = [st](FaceUnlockSetupStep step) { return [st, step] { st.guide.set(step); }; };
        auto arm = [weak] {
            platform::spawn([weak]() -> platform::Task<void> {
                // `self` lives in the coroutine until arm() finishes, so the controller cannot be
                // destroyed halfway through the await.
                if (auto self = weak.lock()) co_await self->arm();
            });
        };

        std::vector<View> items;
        // Hero.
        items.push_back(settingsAnchor(SettingsHero("Face Unlock", FaceUnlockPageText::heroSummary, "faceid", featureSwitch,
                                                    std::string("Beta"), std::nullopt, false)
                                           .accessibilityIdentifier("settings.hero.face-unlock"),
                                       "face.switch"));

        // Setup.
        if (setup.featureEnabled) {
            std::vector<View> rows;
            // A finished setup shrinks to a single row. The tile's 0 is not shown, because a done
            // tile draws the checkmark.
            if (setup.isReady()) {
                rows.push_back(HStack(VerticalAlignment::center, 10,
                                      {SetupStepTile(0, true), RowText("Face Unlock is ready", FaceUnlockPageText::readyText(c.armedUntil())),
                                       Spacer(8)}));
            } else {
                for (auto step : FaceUnlockSetupSteps::allCases) {
                    const bool done = setup.isDone(step);
                    std::vector<View> parts{SetupStepTile(rawValue(step), done),
                                            RowText(std::string(FaceUnlockSetupSteps::title(step)), std::string(setup.detail(step))),
                                            Spacer(8)};
                    if (!done) {
                        const std::string title(FaceUnlockSetupSteps::action(step));
                        // Arming needs no further input, so its button acts at once; the other
                        // steps open the guide at their own page.
                        auto press = step == FaceUnlockSetupStep::arm ? std::function<void()>(arm) : std::function<void()>(startGuide(step));
                        // Only the next step gets the filled button. Other unfinished steps stay
                        // reachable through plain ones, so they can be done out of order.
                        View button = setup.nextStep() == step ? ProminentStepButton(title, press) : StyledButton(title, press);
                        // Arm waits for the face step alone: with no face its button is shown but
                        // disabled, whatever the state of the steps between.
                        parts.push_back(settingsHelpHidden(button)
                                            .disabled(busy || (step == FaceUnlockSetupStep::arm && !setup.isDone(FaceUnlockSetupStep::face)))
                                            .accessibilityIdentifier("face.step." + std::to_string(rawValue(step))));
                    }
                    View row = HStack(VerticalAlignment::center, 10, std::move(parts));
                    rows.push_back(settingsHelp(row, step == FaceUnlockSetupStep::face ? "Face Unlock setup" : ""));
                }
            }
            items.push_back(settingsAnchor(settingsHelp(SettingsSection("Setup", std::nullopt, std::move(rows)), "Face Unlock setup"),
                                           "face.setup"));
        }

        items.push_back(CardNote(std::string(FaceUnlockCopy::riskBody), CardNoteTone::warning));
        // Held back while the guide is open. Dismissing the guide clears the notice, so a message
        // raised there does not turn up on the page afterwards.
        if (c.notice() && !st.guide.get()) items.push_back(CardNote(*c.notice(), CardNoteTone::problem).accessibilityIdentifier("face.notice"));

        // Faces.
        {
            std::vector<View> rows;
            const auto& faces = settings.faces();
            if (faces.empty()) rows.push_back(RowText("Faces", std::string("No face is set up yet.")));
            for (const auto& entry : faces) {
                // The id is copied because the Remove closure runs after this loop's `entry`
                // reference is gone.
                const auto id = entry.id;
                rows.push_back(
                    HStack(VerticalAlignment::center, 8,
                           {Symbol("person.crop.circle").foregroundStyle(SettingsInk::secondary),
                            VStack(HorizontalAlignment::leading, 1,
                                   {Text(entry.name).font(SettingsFont::rowTitle),
                                    Text("Added " + platform::text::Calendar::current().formatSkeleton(entry.created, "yMMMd"))
                                        .font(Font::system(10))
                                        .foregroundStyle(SettingsInk::secondary)}),
                            Spacer(),
                            StyledButton("Remove",
                                         [weak, id, readFootnote] {
                                             // The footnote is read only after the removal has
                                             // been awaited, so it describes the vault as the
                                             // removal left it.
                                             platform::spawn([weak, id, readFootnote]() -> platform::Task<void> {
                                                 if (auto self = weak.lock()) co_await self->removeFace(id);
                                                 readFootnote();
                                             });
                                         })
                                .disabled(busy)})
                        .id(entry.id.uuidString()));
            }
            rows.push_back(SettingsWideButton(faces.empty() ? "Set up a face" : "Add another face", "faceid", std::nullopt,
                                              startGuide(FaceUnlockSetupStep::face))
                               .disabled(busy)
                               .accessibilityIdentifier("face.addFace"));
            items.push_back(settingsAnchor(
                SettingsSection("Faces", std::string("Only numbers describing each face are saved, encrypted. No picture is kept."),
                                std::move(rows)),
                "face.faces"));
        }

        // Login password.
        {
            std::vector<View> rows;
            // Shared by the Save button and the field's submit, so both take the same path.
            auto save = [weak, st, readFootnote] {
                const auto& buffer = st.password.get();
                // The secret is made from the bytes first, and only then is the buffer cleared.
                // The typed text thus leaves the field before the save starts, and after a failure
                // it has to be typed again. If no secret could be made, nothing is saved.
                auto secret = UnlockSecret::make(buffer->bytes().data(), buffer->size());
                buffer->clear();
                st.typed.set(false);
                if (!secret) return;
                platform::spawn([weak, st, secret, readFootnote]() -> platform::Task<void> {
                    auto self = weak.lock();
                    if (!self) co_return;
                    auto answer = co_await self->savePassword(secret);
                    // The answer is a problem text, or nullopt on success. Success closes the form
                    // and removes an earlier problem; a failure leaves the form open with the text
                    // below it.
                    st.passwordProblem.set(answer);
                    if (!answer) st.editingPassword.set(false);
                    readFootnote();
                });
            };
            // The form shows when no password is saved, or when "Change" was pressed on a saved
            // one. The old password stays in place while the form is open.
            if (c.passwordSaved() && !st.editingPassword.get()) {
                rows.push_back(SettingsRow(
                    "Login password", std::string("Saved, encrypted behind your password."), std::string("key"),
                    HStack(VerticalAlignment::center, 8,
                           {StyledButton("Change", [st] { st.editingPassword.set(true); }),
                            StyledButton("Forget", [weak, readFootnote] {
                                if (auto self = weak.lock()) {
                                    // The vault entry and the settings flag record the same fact,
                                    // so they are changed together, and the footnote is read after
                                    // both.
                                    self->vault().forgetPassword();
                                    self->settings().setPasswordSaved(false);
                                }
                                readFootnote();
                            })})));
            } else {
                std::vector<View> form{
                    SecureField(st.password.get(), [st] { st.typed.set(!st.password.get()->empty()); },
                                TextFieldOptions{.placeholder = FaceUnlockPageText::passwordPrompt,
                                                 .onSubmit = save,
                                                 .maxLength = 1024,
                                                 .identifier = "face.passwordField"}),
                    StyledButton("Save", save).disabled(!st.typed.get() || busy).accessibilityIdentifier("face.savePassword")};
                // Cancel is offered only when the form was opened by "Change"; with no saved
                // password there is no row to go back to. It empties the buffer as well, so a
                // half-typed password is not left behind.
                if (st.editingPassword.get())
                    form.push_back(StyledButton("Cancel", [st] {
                        st.password.get()->clear();
                        st.typed.set(false);
                        st.editingPassword.set(false);
                    }));
                rows.push_back(HStack(VerticalAlignment::center, 8, std::move(form)));
                if (st.passwordProblem.get()) rows.push_back(CardNote(*st.passwordProblem.get(), CardNoteTone::problem));
            }
            items.push_back(settingsAnchor(SettingsSection("Login password", std::string(FaceUnlockCopy::passwordBody), std::move(rows)),
                                           "face.password"));
        }

        // Permissions. Nothing opens a privacy pane here: the camera's button asks and reads again,
        // and without the X test extension there is nothing to allow.
        {
            // There are three cases: allowed shows the check, denied offers "Check Again", and not
            // yet decided offers "Allow". Both buttons run the same refresh.
            View cameraEnd = c.cameraAllowed()
                                 ? GrantedCheck()
                                 : StyledButton(c.cameraDenied() ? "Check Again" : "Allow",
                                                [weak] {
                                                    if (auto self = weak.lock()) self->refreshPermissions();
                                                })
                                       .accessibilityIdentifier("face.cameraButton");
            View keysEnd = c.accessibilityTrusted() ? GrantedCheck() : View();
            items.push_back(settingsAnchor(
                SettingsSection("Face Unlock permissions", std::nullopt,
                                {SettingsRow("Camera access", std::string(FaceUnlockCopy::cameraBody), std::string("camera"), cameraEnd),
                                 SettingsRow("Accessibility access", std::string(FaceUnlockCopy::accessibilityBody), std::string("keyboard"),
                                             keysEnd)}),
                "face.access"));
        }

        // Arming.
        {
            const bool armed = c.isArmed();
            // Pausing has no conditions, so an armed session can be ended even while the
            // controller is busy. Arming needs a face, an active feature and no work in progress.
            View end = armed ? StyledButton("Pause", [weak] {
                if (auto self = weak.lock()) self->disarm(false);
            })
                             : StyledButton("Arm", arm).disabled(busy || !c.hasFaces() || !faceFeatureActive(c));
            OptionList<FaceUnlockSessionLength> lengths;
            for (auto l : FaceUnlockSessionLengths::allCases) lengths.push_back({l, std::string(FaceUnlockSessionLengths::title(l))});
            Binding<FaceUnlockSessionLength> length(
                [controller] { return controller->settings().sessionLength(); },
                [weak](FaceUnlockSessionLength l) {
                    auto self = weak.lock();
                    // Picking the length already set returns here, so it does not reach a running
                    // session. A new length is first saved and then applied by the controller.
                    if (!self || self->settings().sessionLength() == l) return;
                    self->settings().setSessionLength(l);
                    self->applySessionLength(l);
                });
            items.push_back(settingsAnchor(
                SettingsSection("Arming", st.footnote.get(),
                                {SettingsRow("Armed", FaceUnlockPageText::armedText(c), std::string(armed ? "lock.open" : "pause.circle"),
                                             end.accessibilityIdentifier("face.armButton")),
                                 SettingsPicker("Stay armed for", SettingsRowDecor{std::string("timer"), std::nullopt}, lengths, length)}),
                "face.session"));
        }

        // Checks.
        {
            OptionList<FaceMatchStrictness> matches;
            for (auto s : FaceMatchStrictnesses::allCases) matches.push_back({s, std::string(FaceMatchStrictnesses::title(s))});
            OptionList<LivenessStrictness> liveness;
            for (auto s : LivenessStrictnesses::allCases) liveness.push_back({s, std::string(LivenessStrictnesses::title(s))});
            // These four choices are written straight to the settings, with no further call on the
            // controller, unlike the session length above.
            Binding<FaceMatchStrictness> match([controller] { return controller->settings().matchStrictness(); },
                                               [controller](FaceMatchStrictness s) { controller->settings().setMatchStrictness(s); });
            Binding<LivenessStrictness> live([controller] { return controller->settings().livenessStrictness(); },
                                             [controller](LivenessStrictness s) { controller->settings().setLivenessStrictness(s); });
            Binding<bool> badge([controller] { return controller->settings().showBadge(); },
                                [controller](bool v) { controller->settings().setShowBadge(v); });
            Binding<bool> onLock([controller] { return controller->settings().scanOnLock(); },
                                 [controller](bool v) { controller->settings().setScanOnLock(v); });
            items.push_back(settingsAnchor(
                SettingsSection(
                    "Checks", std::nullopt,
                    {SettingsPicker("Match",
                                    SettingsRowDecor{std::string("person.crop.square"), std::string(FaceMatchStrictnesses::title(settings.matchStrictness()))},
                                    matches, match),
                     SettingsSegmented("Liveness",
                                       SettingsRowDecor{std::string("eye"), std::string(LivenessStrictnesses::summary(settings.livenessStrictness()))},
                                       liveness, live),
                     settingsHelp(settingsRow(tolvin::Toggle("Scan badge", badge), std::string("rectangle.topthird.inset.filled"),
                                              std::string("Shows at the lock screen while it looks for you, or says why it cannot.")),
                                  "Scan badge"),
                     settingsHelp(settingsRow(tolvin::Toggle(FaceUnlockPageText::scanOnLockTitle, onLock), std::string("lock"),
                                              std::string("Looks for you a moment after a lock, without waiting for the mouse. Lock it "
                                                          "while still in front of it and it may unlock again.")),
                                  FaceUnlockPageText::scanOnLockTitle)}),
                "face.checks"));
        }

        // Erase.
        items.push_back(SettingsSection(std::nullopt, std::string(FaceUnlockPageText::eraseFootnote),
                                        {SettingsWideButton("Remove all Face Unlock data", "trash", ButtonRole::destructive,
                                                            [st] { st.confirmErase.set(true); })
                                             .accessibilityIdentifier("face.erase")}));

        // Runs when the sheet is dismissed. An enrollment still under way is cancelled, so it does
        // not go on without its sheet.
        auto closeGuide = [weak] {
            if (auto self = weak.lock()) {
                self->cancelEnrollment();
                self->clearNotice();
            }
        };
        const auto guide = st.guide.get();
        // Presents the optional step as the bool the sheet expects. Writing false clears the step;
        // writing true is ignored, since it would not say which step to open.
        Binding<bool> guideShown([st] { return st.guide.get().has_value(); },
                                 [st](bool on) {
                                     if (!on) st.guide.set(std::nullopt);
                                 });
        return VStack(HorizontalAlignment::leading, 18, std::move(items))
            .onAppear([weak, readFootnote] {
                // Permissions can change outside the app while the page is not on screen, so they
                // are read again at each appearance.
                if (auto self = weak.lock()) self->refreshPermissions();
                readFootnote();
            })
            .alert(std::string(FaceUnlockCopy::riskTitle), st.askRisk.binding(),
                   {DialogButton{"Turn On", DialogButtonRole::defaultAction,
                                 [weak, switchBinding, openGuideSoon] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     // The acceptance is stored before the switch is set.
                                     // `switchBinding` is used directly because the alert's answer
                                     // already settles the question `featureSwitch` would ask.
                                     self->settings().setRiskAccepted(true);
                                     switchBinding.set(true);
                                     openGuideSoon();
                                 }},
                    DialogButton{"Cancel", DialogButtonRole::cancel, {}}},
                   std::string(FaceUnlockCopy::riskBody))
            .confirmationDialog("Remove all Face Unlock data?", st.confirmErase.binding(),
                                {DialogButton{"Remove", DialogButtonRole::destructive,
                                              [weak, readFootnote] {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  // Enrollment and the armed session are stopped
                                                  // first, so neither is still at work on the data
                                                  // being deleted. The vault and the settings follow,
                                                  // and the footnote is read last so that it reflects
                                                  // the emptied vault.
                                                  self->cancelEnrollment();
                                                  self->disarm(false);
                                                  self->vault().eraseAll();
                                                  self->settings().reset();
                                                  self->clearNotice();
                                                  readFootnote();
                                              }}},
                                "The saved faces, the saved password and the key are deleted. This cannot be undone.")
            .sheet(guideShown, closeGuide, [controller, guide, st] {
                // Clearing the step is what closes the sheet, since `guideShown` then reads false.
                auto close = [st] { st.guide.set(std::nullopt); };
                // The step is part of the view's identity: opening at step 2 gives "faceSetup.2",
                // so a sheet opened at another step starts with its own state. The fallbacks, the
                // face step and 0, cover a rendering in which no step is set.
                return FaceSetupSheet(controller, close, guide.value_or(FaceUnlockSetupStep::face))
                    .id("faceSetup." + std::to_string(guide ? rawValue(*guide) : 0));
            });
    });
}

}  // namespace tolvin
