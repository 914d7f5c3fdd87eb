// Face unlock's setup sheet on its own host, over a controller made with shipping on, on the
// virtual clock.
#include <gtest/gtest.h>

#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "app/Settings/FaceSetupSheet.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/camera/Camera.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"

namespace face_sheet_test {

using namespace tolvin;
namespace ui = platform::ui;
using platform::Point;
using platform::Size;
using Step = FaceUnlockSetupStep;

Point middle(const platform::Rect& r) { return {r.midX(), r.midY()}; }

// Each test builds the sheet with open(), acts through the helpers and then looks elements up by
// identifier. The fixture keeps both ends the sheet talks to: the controller in face, and closes,
// which counts the calls of the sheet's close callback.
class FaceSetupSheetTest : public ::testing::Test {
protected:
    // The closure keeps the controller that face.controller holds at this moment, so a test that
    // swaps in another must do it before calling this. Opening again replaces the host, but closes
    // and the controller's state carry over.
    ui::ViewHost& open(Step step) {
        auto controller = face.controller;
        host = std::make_unique<ui::ViewHost>(
            [this, controller, step] { return settingsControls(FaceSetupSheet(controller, [this] { ++closes; }, step)); }, Size{420, 520},
            1);
        settle();
        return *host;
    }
    // Two rounds, because a layout can itself start work: the second runPending() runs what the
    // first layout queued, and the second layout shows its result. With 0 the clock stands still
    // and only work already due runs.
    void settle(double seconds = 0) {
        time.advance(seconds);
        time.runPending();
        host->layout();
        time.runPending();
        host->layout();
    }
    std::string text(std::string_view id) {
        auto e = host->find(id);
        return e ? (e->label.empty() ? e->text : e->label) : std::string("<none>");
    }
    // A missing element counts as not enabled, so a false result alone does not prove that the
    // button is on screen.
    bool enabled(std::string_view id) {
        auto e = host->find(id);
        return e && e->isEnabled;
    }
    // A failed ASSERT_TRUE leaves only this helper; the calling test runs on with the failure
    // recorded.
    void click(std::string_view id) {
        auto e = host->find(id);
        ASSERT_TRUE(e) << id;
        host->click(middle(e->frame));
        settle();
    }
    void pressReturn() {
        host->keyDown(ui::KeyPress{platform::KeyCode::returnKey, 0, {}});
        settle();
    }
    // Compares the exact count, so one "Allowed" too many fails as well as one too few.
    bool allowed(int count) {
        int n = 0;
        for (const auto& e : host->elements()) n += e.label == "Allowed";
        return n == count;
    }

    // Members are destroyed in reverse order: the host, whose content closure uses the fixture,
    // goes before the controller, and the clock outlives both.
    platform::VirtualTime time;
    facetest::TestController face;
    std::unique_ptr<ui::ViewHost> host;
    int closes = 0;
};

TEST_F(FaceSetupSheetTest, EachStepAtTheStart) {
    struct Case {
        Step step;
        const char* caption;
        const char* title;
        const char* primary;
        bool primaryEnabled;
    } cases[] = {
        {Step::face, "Step 1 of 4", "Set up your face", "Next", false},
        {Step::password, "Step 2 of 4", "Save your login password", "Save Password", false},
        {Step::permissions, "Step 3 of 4", "Allow the camera and Accessibility", "Next", true},
        {Step::arm, "Step 4 of 4", "Arm Face Unlock", "Arm with Password", false},  // no face yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        open(c.step);
        EXPECT_EQ(text("face.sheet.caption"), c.caption);
        EXPECT_TRUE(host->findText(c.title));
        EXPECT_EQ(text("face.sheet.primary"), c.primary);
        EXPECT_EQ(enabled("face.sheet.primary"), c.primaryEnabled);
        EXPECT_TRUE(host->find("face.sheet.notNow"));
        // Return presses the primary button, and only while it is enabled.
        pressReturn();
        // Both sides are booleans. For the permissions step the button is enabled, so Return moves
        // on: the caption differs (false) and !true is false. For the other three the caption
        // stays (true) and !false is true.
        EXPECT_EQ(text("face.sheet.caption") == c.caption, !c.primaryEnabled);
        EXPECT_EQ(closes, 0);
    }
    // The face step started an enrolment, which says why it cannot run here.
    open(Step::face);
    EXPECT_TRUE(host->findText(FaceUnlockController::cameraUnavailable));
    EXPECT_TRUE(host->find("face.sheet.tryAgain"));
    click("face.sheet.notNow");
    EXPECT_EQ(closes, 1);
}

TEST_F(FaceSetupSheetTest, FaceStepWithAFaceOrWhileBusy) {
    face.enrol();
    open(Step::face);
    EXPECT_TRUE(host->findText("A face is set up"));
    EXPECT_TRUE(enabled("face.sheet.primary"));
    EXPECT_FALSE(face.controller->enrollment());  // nothing started
    pressReturn();  // "Next"
    EXPECT_NE(text("face.sheet.caption"), "Step 1 of 4");

    // A second controller with no face enrolled, swapped in so that the missing buttons come from
    // being busy and not from a face already set up.
    facetest::TestController other;
    face.controller.swap(other.controller);
    // Set before open(), so the first layout already finds the controller busy; an idle one would
    // start an enrolment as the face step appears.
    face.controller->busyObservable().set(true);
    open(Step::face);
    EXPECT_FALSE(host->find("face.sheet.start"));
    EXPECT_FALSE(host->find("face.sheet.tryAgain"));
    // Cleared before the swap back, while face.controller still names the busy one; the other way
    // round this would reach the fixture's own controller.
    face.controller->busyObservable().set(false);
    face.controller.swap(other.controller);
}

TEST_F(FaceSetupSheetTest, SavingEmptiesTheFieldAndAdvancesPastDoneSteps) {
    face.enrol();
    // Comes after enrol(), so that the password is again a step still to do when the sheet opens.
    face.settings->setPasswordSaved(false);
    face.controller->refreshPermissions();
    open(Step::password);
    host->keyDown(ui::KeyPress{platform::KeyCode::returnKey, 0, {}});  // Return with nothing typed: nothing
    settle();
    EXPECT_EQ(text("face.sheet.caption"), "Step 2 of 4");
    EXPECT_FALSE(host->find("face.sheet.problem"));

    face.passwordOK = false;
    host->focus("face.sheet.password");
    host->insertText("wrong");
    settle();
    EXPECT_TRUE(enabled("face.sheet.primary"));
    click("face.sheet.primary");
    // The outcome is awaited on the main run loop. Each pass lays out before looking, so the check
    // sees the sheet as it is now.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { host->layout(); return host->find("face.sheet.problem").has_value(); }, 20));
    EXPECT_EQ(text("face.sheet.problem"), "That is not this computer's login password.");
    EXPECT_EQ(host->find("face.sheet.password")->value, "");
    EXPECT_FALSE(enabled("face.sheet.primary"));  // the field is empty again
    EXPECT_EQ(text("face.sheet.caption"), "Step 2 of 4");

    // Saved: the permissions are there too, so the next step not done is arming.
    face.passwordOK = true;
    host->focus("face.sheet.password");
    host->insertText("secret");
    settle();
    host->keyDown(ui::KeyPress{platform::KeyCode::returnKey, 0, {}});
    // On a timeout the message tells a refused password (a problem text) from one that was saved
    // without the sheet moving on.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { host->layout(); return text("face.sheet.caption") == "Step 4 of 4"; }, 3))
        << text("face.sheet.caption") << " / " << text("face.sheet.problem") << " / " << face.controller->passwordSaved();
    EXPECT_FALSE(host->find("face.sheet.problem"));

    // Arming (by Return) leads to the ready view: no caption, no "Not Now", only "Done".
    pressReturn();
    settle();
    ASSERT_TRUE(face.controller->isArmed());
    EXPECT_TRUE(host->findText("Face Unlock is ready"));
    EXPECT_FALSE(host->find("face.sheet.caption"));
    EXPECT_FALSE(host->find("face.sheet.notNow"));
    EXPECT_EQ(text("face.sheet.primary"), "Done");
    EXPECT_TRUE(host->findText("Armed until " + FaceSetupSheetText::armedUntil(face.controller->armedUntil())));
    EXPECT_NE(FaceSetupSheetText::intro(std::nullopt, LivenessStrictness::standard).find("and one clear blink."), std::string::npos);
    // With no end time the ready line reads "Armed until you pause it".
    EXPECT_EQ(FaceSetupSheetText::armedUntil(std::nullopt), "you pause it");
    pressReturn();  // "Done"
    EXPECT_EQ(closes, 1);
}

TEST_F(FaceSetupSheetTest, PermissionsAreReadEachSecondWhileTheStepShows) {
    face.cameraOK = false;
    face.controller->refreshPermissions();
    open(Step::permissions);
    EXPECT_TRUE(allowed(1));  // Accessibility only
    EXPECT_TRUE(host->find("face.sheet.camera"));
    EXPECT_FALSE(enabled("face.sheet.primary"));
    face.cameraOK = true;  // allowed elsewhere
    // 0.9 s falls short of the one-second reading and the further 0.2 s, 1.1 s in all, passes it.
    settle(0.9);
    EXPECT_TRUE(allowed(1));
    settle(0.2);
    EXPECT_TRUE(allowed(2));
    EXPECT_FALSE(host->find("face.sheet.camera"));
    EXPECT_TRUE(enabled("face.sheet.primary"));
    // Closed, the reading stops.
    host.reset();
    face.cameraOK = false;
    // The clock is advanced directly because settle() needs a host. Had the reading gone on,
    // cameraAllowed() would have turned false within these 3 s.
    time.advance(3);
    EXPECT_TRUE(face.controller->cameraAllowed());
}

// A camera frame whose left half is red shows red on the right: the preview is a mirror.
TEST(FaceCameraPreview, MirroredAndFilling) {
    // Says it started but calls neither callback, so the picture can come only from latestFrame().
    struct FrameCamera final : FaceCameraSource {
        std::shared_ptr<platform::VideoFrame> frame = std::make_shared<platform::VideoFrame>();
        bool start(OnRunning, OnReading) override { return true; }
        void stop() override {}
        std::shared_ptr<const platform::VideoFrame> latestFrame() const override { return frame; }
    };
    auto camera = std::make_shared<FrameCamera>();
    auto& f = *camera->frame;
    f.width = 64, f.height = 48, f.stride = 64 * 4;
    // 256 bytes a row times 48 rows makes 12288 bytes.
    f.pixels.resize(std::size_t(f.stride) * std::size_t(f.height));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::uint8_t* p = f.pixels.data() + y * f.stride + x * 4;  // BGRA
            const bool left = x < f.width / 2;
            // Left pixels become 0, 0, 255, 255, which is opaque red in BGRA; right ones 255, 0,
            // 0, 255, opaque blue.
            p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = 255;
        }
    ui::ViewHost host(FaceCameraPreview(camera, false).frame(380, 236), Size{380, 236}, 1);
    // The view's middle is at x 190, so both samples lie well away from the seam between the
    // colours.
    const auto right = host.colorAt({300, 118}), left = host.colorAt({80, 118});
    EXPECT_GT(right.r, 0.9);
    EXPECT_LT(right.b, 0.1);
    EXPECT_GT(left.b, 0.9);
    EXPECT_LT(left.r, 0.1);
    // Aspect-fill: the 4:3 frame covers the wider view to its edges.
    EXPECT_GT(host.colorAt({1, 1}).a, 0.9);
    // Fitted instead of filled, the frame would be about 315 points wide at this height, leaving
    // some 33 points empty on either side, where both samples lie.
    EXPECT_GT(host.colorAt({378, 234}).a, 0.9);
}

}  // namespace face_sheet_test
