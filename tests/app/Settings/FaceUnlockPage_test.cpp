// Face unlock's settings page and setup sheet over a controller made with shipping on, and the
// coming-soon card this build shows instead.
#include <gtest/gtest.h>

#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/Settings/FaceSetupSheet.h"
#include "app/Settings/FaceUnlockPage.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/windows/KeyCodes.h"
#include "app/Settings/SettingsView.h"
#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/camera/Camera.h"
#include "platform/ui/ViewHost.h"

namespace face_page_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Point;
using platform::Size;
using Step = FaceUnlockSetupStep;

// The feature's on/off switch as stored in the shared switches, which outlive a single test.
const std::string switchKey = "feature.faceUnlock.enabled";

Point middle(const platform::Rect& r) { return {r.midX(), r.midY()}; }

// Drives the whole page through its host and checks three places for the effect: the elements on
// screen, the controller in face, and the stored feature switch. The helpers that press something
// end with settle(), so a test can check the result straight after them.
class FaceUnlockPageTest : public ::testing::Test {
protected:
    // Both start off whatever an earlier test left behind. An accepted risk would let the switch
    // turn on without its alert, and a switch left on would show the setup section from the start.
    void SetUp() override {
        switches().set(switchKey, false);
        face.settings->setRiskAccepted(false);
    }
    // The host goes first, so no page is left to react when the switch is cleared.
    void TearDown() override {
        host.reset();
        switches().set(switchKey, false);
    }
    static DefaultsSwitches& switches() { return DefaultsSwitches::shared(); }
    // The first layout makes the page appear, which starts its reading; settle() then lets that
    // finish and lays out again with the result.
    ui::ViewHost& show() {
        auto controller = face.controller;
        host = std::make_unique<ui::ViewHost>([controller] { return settingsControls(FaceUnlockPage(controller)); },
                                              Size{640, 2400}, 1);
        host->layout();
        settle();  // what the page read as it appeared
        return *host;
    }
    // One round only. Work that the layout here starts is run by the next call, which is why a
    // test sometimes settles twice in a row.
    void settle(double seconds = 0) {
        time.advance(seconds);
        time.runPending();
        host->layout();
    }
    // Shown, whole or as a brief line whose tooltip holds the rest.
    bool has(std::string_view text) {
        if (host->findText(text)) return true;
        // A tooltip must equal the text in full; a part of it does not count.
        for (const auto& e : host->elements())
            if (e.tooltip == text) return true;
        return false;
    }
    // Clicks whichever element findText() returns, so it suits text that stands once on screen;
    // for a dialog button use clickInDialog().
    void clickText(std::string_view text) {
        auto e = host->findText(text);
        ASSERT_TRUE(e) << text;
        host->click(middle(e->frame));
        settle();
    }
    void click(std::string_view id) {
        auto e = host->find(id);
        ASSERT_TRUE(e) << id;
        host->click(middle(e->frame));
        settle();
    }
    // A button of the dialog on screen (the page behind may hold one of the same title).
    void clickInDialog(std::string_view text) {
        auto card = host->find("dialog.card");
        ASSERT_TRUE(card);
        // An element counts as the dialog's when its middle lies inside the card's frame. The
        // first match is clicked and ends the search.
        for (const auto& e : host->elements())
            if ((e.text == text || e.label == text) && card->frame.contains(middle(e.frame))) {
                host->click(middle(e.frame));
                settle();
                return;
            }
        FAIL() << "no " << text << " in the dialog";
    }
    bool enabled(std::string_view id) {
        auto e = host->find(id);
        return e && e->isEnabled;
    }
    // The hero's switch, pressed as an assistive tool presses it.
    void pressSwitch() {
        // Found by role and label together, since the same words can also stand as a plain title.
        for (const auto& e : host->elements())
            if (e.role == ui::AccessibilityRole::toggle && e.label == "Face Unlock") {
                host->click(middle(e.frame));
                settle();
                return;
            }
        FAIL() << "no switch";
    }
    // Arms through the controller without touching the page, and the caller can test isArmed()
    // right after it.
    void armNow() { facetest::TestController::run(time, face.controller->arm()); }
    // Leaves arming as the one step still open, which the page then shows by enabling step 4 and
    // dropping the button of step 1.
    void everythingButArm() {
        face.enrol();
        face.controller->refreshPermissions();
    }

    platform::VirtualTime time;
    // The second argument is shipping: on here, off for the coming-soon card's controller further
    // down. The flags are read from the standard user defaults, not from a store of the fixture's
    // own.
    facetest::TestController face{true, true, std::make_shared<DefaultsFlagStore>(platform::UserDefaults::standard())};
    std::unique_ptr<ui::ViewHost> host;
};

// Three passes over the switch: the alert cancelled, the alert accepted, and off and on again once
// the risk is accepted.
TEST_F(FaceUnlockPageTest, SwitchingOnGoesThroughTheRiskAlertAndOpensTheGuide) {
    show();
    EXPECT_FALSE(has("Face set up"));  // off: no setup section
    pressSwitch();
    EXPECT_TRUE(host->isPresentingDialog());
    // The press alone must not store anything; the switch turns on only after "Turn On" in the
    // alert.
    EXPECT_FALSE(switches().value(switchKey, false));
    clickInDialog("Cancel");
    EXPECT_FALSE(host->isPresentingDialog());
    EXPECT_FALSE(switches().value(switchKey, false));
    EXPECT_FALSE(face.settings->riskAccepted());

    pressSwitch();
    clickInDialog("Turn On");
    EXPECT_TRUE(face.settings->riskAccepted());
    EXPECT_TRUE(switches().value(switchKey, false));
    EXPECT_TRUE(has("Face set up"));
    // The settles since "Turn On" moved the clock by 0, so this stands at 0.34 s, just short of
    // the delay, and the next one at 0.36 s, just past it.
    settle(0.34);
    EXPECT_FALSE(host->isPresentingDialog());
    settle(0.02);  // 0.35 s after: the sheet at the first unfinished step
    settle();      // the step's task ran
    ASSERT_TRUE(host->isPresentingDialog());
    ASSERT_TRUE(host->find("face.sheet.caption"));
    EXPECT_EQ(host->find("face.sheet.caption")->label, "Step 1 of 4");
    // Nothing to enrol with here: the face step says why.
    EXPECT_TRUE(has(FaceUnlockController::cameraUnavailable));
    EXPECT_TRUE(host->find("face.sheet.tryAgain"));
    click("face.sheet.notNow");
    EXPECT_FALSE(host->isPresentingDialog());
    EXPECT_FALSE(face.controller->enrollment());  // closing cancelled the enrolment

    // Accepted once: off disarms, on needs no alert.
    face.enrol();
    armNow();
    ASSERT_TRUE(face.controller->isArmed());
    pressSwitch();
    // The second argument is the fallback for a key that is not stored. With true here, the check
    // passes only if the page really wrote false; the checks for on use false for the same reason.
    EXPECT_FALSE(switches().value(switchKey, true));
    EXPECT_FALSE(face.controller->isArmed());
    pressSwitch();
    EXPECT_FALSE(host->isPresentingDialog());
    EXPECT_TRUE(switches().value(switchKey, false));
}

TEST_F(FaceUnlockPageTest, SetupRowsFollowTheReadiness) {
    // Stored directly, so the page opens with its setup section and without the risk alert.
    switches().set(switchKey, true);
    show();
    ASSERT_TRUE(has("Face set up"));
    // Nothing done: face is next and prominent; arm waits for a face even when it comes next.
    EXPECT_TRUE(enabled("face.step.1"));
    EXPECT_FALSE(enabled("face.step.4"));
    EXPECT_TRUE(has("No face is set up yet."));
    EXPECT_TRUE(has("Set up a face"));
    EXPECT_FALSE(enabled("face.armButton"));

    everythingButArm();
    // The controller was changed behind the page's back, so a layout is asked for outright before
    // the rows are checked again.
    host->setNeedsLayout();
    host->layout();
    EXPECT_FALSE(host->find("face.step.1"));  // done: no button
    EXPECT_TRUE(enabled("face.step.4"));
    EXPECT_TRUE(has("Ada"));
    EXPECT_TRUE(has("Add another face"));
    EXPECT_TRUE(enabled("face.armButton"));
    EXPECT_TRUE(has(FaceUnlockPageText::pausedReady));

    click("face.armButton");
    ASSERT_TRUE(face.controller->isArmed());
    EXPECT_TRUE(has("Face Unlock is ready"));
    EXPECT_TRUE(has(FaceUnlockPageText::readyText(face.controller->armedUntil())));
    // The check above compares readyText() with itself and would hold for any wording; this one
    // pins the words.
    EXPECT_NE(FaceUnlockPageText::readyText(face.controller->armedUntil()).find("Armed until "), std::string::npos);
    EXPECT_FALSE(host->find("face.step.4"));
}

TEST_F(FaceUnlockPageTest, ArmedTextNamesTheFirstMissingPiece) {
    struct Case {
        const char* name;
        bool faces, camera;
        std::string expected;
    } cases[] = {
        {"all there", true, true, FaceUnlockPageText::pausedReady},
        {"no face", false, true, "Paused. " + std::string(FaceUnlockBlocks::message(FaceUnlockBlock::noFaces)) + "."},
        // The gate lists the faces before the camera.
        {"no face, no camera", false, false, "Paused. " + std::string(FaceUnlockBlocks::message(FaceUnlockBlock::noFaces)) + "."},
        {"no camera", true, false, "Paused. " + std::string(FaceUnlockBlocks::message(FaceUnlockBlock::noCamera)) + "."},
    };
    // No page is needed here: armedText() is called on the controller directly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row, so the face enrolled for the first is not there for the
        // "no face" rows.
        facetest::TestController t;
        if (c.faces) t.enrol();
        t.cameraOK = c.camera;
        // The controller keeps the permissions it last read, so cameraOK has to be set before this
        // call to count.
        t.controller->refreshPermissions();
        EXPECT_EQ(FaceUnlockPageText::armedText(*t.controller), c.expected);
    }
    // With no end time there is nothing to put after "Armed until", and the line invites a try
    // instead.
    EXPECT_EQ(FaceUnlockPageText::readyText(std::nullopt), "Lock this computer to try it.");
}

TEST_F(FaceUnlockPageTest, PasswordFormSavesForgetsAndChanges) {
    // The feature switch is still off, and the password form shows all the same.
    show();
    EXPECT_FALSE(enabled("face.savePassword"));
    EXPECT_FALSE(has("Cancel"));  // nothing saved: no Cancel
    host->focus("face.passwordField");
    host->insertText("wrong");
    settle();
    EXPECT_TRUE(enabled("face.savePassword"));
    face.passwordOK = false;
    host->keyDown(ui::KeyPress{platform::KeyCode::returnKey, 0, {}});  // Return in the field saves
    settle();
    // Saving reports back later, so its outcome is awaited on the main run loop.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return has("That is not this computer's login password."); }, 20));
    host->layout();
    // For a secure field an empty value proves little; the disabled button in the next check shows
    // that the text is really gone.
    EXPECT_EQ(host->find("face.passwordField")->value, "");  // secure: nothing read out
    EXPECT_FALSE(enabled("face.savePassword"));               // and empty right after pressing

    face.passwordOK = true;
    host->focus("face.passwordField");
    host->insertText("secret");
    settle();
    click("face.savePassword");
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { host->layout(); return has("Saved, encrypted behind your password."); }, 20));
    EXPECT_TRUE(face.controller->passwordSaved());

    // Opens the form again without giving up the saved password: after Cancel the page still says
    // it is saved.
    clickText("Change");
    EXPECT_TRUE(has("Cancel"));
    clickText("Cancel");
    EXPECT_TRUE(has("Saved, encrypted behind your password."));
    clickText("Forget");
    // "Forget" takes effect at once, with no dialog in between, unlike the erase button.
    EXPECT_FALSE(face.controller->passwordSaved());
    EXPECT_TRUE(host->find("face.passwordField"));
    EXPECT_FALSE(has("Cancel"));
}

TEST_F(FaceUnlockPageTest, EraseLeavesNothingButTheSwitch) {
    switches().set(switchKey, true);
    face.enrol();
    armNow();
    face.settings->setRiskAccepted(true);
    // Hidden beforehand so that the return to the default, shown, can be seen after erasing.
    face.settings->setShowBadge(false);
    // Shown only after the state is in place, because the page reads the keyring footnote as it
    // appears.
    show();
    EXPECT_TRUE(has(FaceUnlockPageText::keyringFootnote));  // read when the page showed
    click("face.erase");
    ASSERT_TRUE(host->isPresentingDialog());
    clickInDialog("Remove");
    EXPECT_TRUE(face.controller->settings().faces().empty());
    EXPECT_FALSE(face.controller->passwordSaved());
    EXPECT_FALSE(face.controller->isArmed());
    EXPECT_FALSE(face.controller->notice());
    EXPECT_TRUE(face.settings->showBadge());   // back to its default
    EXPECT_FALSE(face.settings->riskAccepted());
    EXPECT_TRUE(face.keyring->items.empty());  // no key
    EXPECT_FALSE(has(FaceUnlockPageText::keyringFootnote));
    EXPECT_TRUE(switches().value(switchKey, false));  // the feature switch stays as it was
}

TEST(FaceUnlockComingSoonCard, OffDisabledAndAnnounced) {
    ui::ViewHost host([] { return settingsControls(FaceUnlockComingSoon()); }, Size{640, 200}, 1);
    host.layout();
    // Either spelling passes, as the badge may be drawn in capitals.
    EXPECT_TRUE(host.findText("Coming soon") || host.findText("COMING SOON"));
    EXPECT_TRUE(host.findText(std::string(FaceUnlockAvailability::comingSoonLine)));
    // Without this flag the loop would pass on a card that has no switch at all.
    bool sawSwitch = false;
    for (const auto& e : host.elements())
        if (e.role == ui::AccessibilityRole::toggle) {
            sawSwitch = true;
            EXPECT_FALSE(e.isEnabled);
            // A switch that reports no value counts as off.
            EXPECT_EQ(e.currentValue.value_or(0), 0);
        }
    EXPECT_TRUE(sawSwitch);
    EXPECT_TRUE(host.find("settings.hero.face-unlock"));
    // The window shows it for no controller and for one made with shipping off.
    platform::VirtualTime time;
    facetest::TestController held(true, false);
    SettingsView view;
    view.fixedPage = SettingsPage::faceUnlock;
    view.faceUnlock = held.controller;
    // Ephemeral defaults keep the navigator from reading or changing what is stored in the
    // standard ones.
    auto nav = SettingsNavigator::make(SettingsSearchIndex::standard(), platform::UserDefaults::ephemeral());
    ui::ViewHost page([view, nav] { return view.body(nav); }, Size{640, 800}, 1);
    page.layout();
    EXPECT_TRUE(page.findText(std::string(FaceUnlockAvailability::comingSoonLine)));
    // The card must stand in place of the real page, not above it.
    EXPECT_FALSE(page.findText("Faces"));
}

// This build's window: the face page is the card, "webcam" finds it, nothing else of it is found.
TEST(FaceUnlockSettingsWindow, ThisBuildIndexesOnlyTheCard) {
    const auto& index = SettingsSearchIndex::standard();
    const auto webcam = index.search("webcam", 5);
    // Stops the test here when nothing is found, since front() on an empty result is undefined.
    ASSERT_FALSE(webcam.empty());
    EXPECT_EQ(webcam.front().anchor, "face.switch");
    // Alone, this loop would also pass if the index held nothing for the page; the search above
    // has shown that the anchor is there.
    for (const auto& e : index.entries())
        if (e.page == SettingsPage::faceUnlock) EXPECT_EQ(e.anchor, "face.switch");
    // Left without a controller, and the sidebar marks the page "Soon".
    SettingsView view;
    EXPECT_EQ(view.sidebarHooks().status(SettingsPage::faceUnlock), std::optional<std::string>("Soon"));
}

}  // namespace face_page_test
