/*
 * Checks how the setup screen of face unlock follows from a few flags, and how the feature is held
 * back until it ships. Readiness holds the flags and derives from them the blocks, the remaining
 * steps, the next step, the detail texts and the notice at the lock screen. Availability sits
 * above this and combines the feature registry with a shipping flag that is passed in. Its answer
 * at a lock is nothing, a setup hint or ready.
 */
#include "core/FaceUnlock/FaceUnlockSetup.h"

#include <gtest/gtest.h>

#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin::face_unlock_setup_test {
namespace {

using Step = FaceUnlockSetupStep;
using Response = FaceUnlockAvailability::LockResponse;

// The closing false is the lapsed flag. The other six must be true for readiness, and each variant
// in the tests below changes this state by a flag or two.
FaceUnlockReadiness allTrue() { return {true, true, true, true, true, true, false}; }

TEST(FaceUnlockSetupStep, Table) {
    // Permissions is the one step that clears two blocks, camera and accessibility, so either of
    // them missing leaves the step open.
    struct Case {
        Step step;
        int raw;
        const char *title, *action, *symbol;
        std::vector<FaceUnlockBlock> blocks;
    } cases[] = {
        {Step::face, 1, "Face set up", "Set Up Face", "faceid", {FaceUnlockBlock::noFaces}},
        {Step::password, 2, "Login password saved", "Save Password", "key", {FaceUnlockBlock::noPassword}},
        {Step::permissions, 3, "Camera and Accessibility allowed", "Allow", "hand.raised",
         {FaceUnlockBlock::noCamera, FaceUnlockBlock::noAccessibility}},
        {Step::arm, 4, "Armed", "Arm", "lock.open", {FaceUnlockBlock::notArmed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(faceUnlockSetupStepFromRawValue(c.raw), c.step);
        EXPECT_EQ(id(c.step), c.raw);
        EXPECT_EQ(FaceUnlockSetupSteps::title(c.step), c.title);
        EXPECT_EQ(FaceUnlockSetupSteps::action(c.step), c.action);
        EXPECT_EQ(FaceUnlockSetupSteps::symbol(c.step), c.symbol);
        EXPECT_EQ(FaceUnlockSetupSteps::blocks(c.step), c.blocks);
    }
    // Raw values run from 1 to 4, so the neighbours 0 and 5 are the nearest wrong inputs. A zero
    // left by default does not pass as a step.
    EXPECT_FALSE(faceUnlockSetupStepFromRawValue(0));
    EXPECT_FALSE(faceUnlockSetupStepFromRawValue(5));
    EXPECT_LT(Step::face, Step::arm);
}

TEST(FaceUnlockReadiness, StepsNextAndLockNotice) {
    auto off = FaceUnlockReadiness{};
    auto featureOffAllDone = allTrue();
    featureOffAllDone.featureEnabled = false;
    auto toArm = allTrue();
    toArm.sessionArmed = false;
    // Lapsed builds on the unarmed state, because a lapsed session is also not armed. The steps
    // are the same in both rows and only the notice differs.
    auto lapsed = toArm;
    lapsed.sessionLapsed = true;
    auto noPassword = allTrue();
    noPassword.passwordStored = false;
    // A switched-off feature is not ready, yet it adds no step, so next can be empty while ready
    // is false. It also silences the notice, even in the row where nothing is set up.
    struct Case {
        const char* name;
        FaceUnlockReadiness r;
        bool ready;
        std::optional<Step> next;
        std::vector<Step> remaining;
        std::optional<std::string_view> notice;
    } cases[] = {
        {"everything", allTrue(), true, std::nullopt, {}, std::nullopt},
        {"nothing", off, false, Step::face, {Step::face, Step::password, Step::permissions, Step::arm}, std::nullopt},
        {"to arm", toArm, false, Step::arm, {Step::arm}, "Face Unlock is paused \u2014 arm it in Settings"},
        {"lapsed", lapsed, false, Step::arm, {Step::arm}, "Face Unlock timed out \u2014 arm it again in Settings"},
        {"no password", noPassword, false, Step::password, {Step::password}, "Face Unlock isn't set up \u2014 open Settings"},
        {"switched off, all done", featureOffAllDone, false, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.r.isReady(), c.ready);
        EXPECT_EQ(c.r.nextStep(), c.next);
        EXPECT_EQ(c.r.remaining(), c.remaining);
        EXPECT_EQ(c.r.lockNotice(), c.notice);
    }
    EXPECT_EQ(featureOffAllDone.blocks(), std::vector<FaceUnlockBlock>{FaceUnlockBlock::featureOff});
    // Setup is judged away from the lock screen. The conditions built from readiness therefore
    // count the lock and the attempts as met; otherwise blocks() would list notAtLockScreen for a
    // finished setup.
    EXPECT_TRUE(off.conditions().lock.atLockScreen());
    EXPECT_TRUE(off.conditions().attemptsLeft);
}

TEST(FaceUnlockReadiness, DetailTexts) {
    // One record is carried through the whole test, so every check depends on the flags set above
    // it. Moving a line changes which text is due.
    auto r = FaceUnlockReadiness{};
    r.featureEnabled = true;
    // Arming waits for the earlier steps, while the password can be saved first, before a face
    // exists.
    EXPECT_FALSE(r.canStart(Step::arm));
    EXPECT_TRUE(r.canStart(Step::password));
    EXPECT_EQ(r.detail(Step::face), "Look at the camera for a few seconds while it learns your face.");
    EXPECT_EQ(r.detail(Step::password), "Face Unlock types it at the lock screen, so it needs it once.");
    EXPECT_EQ(r.detail(Step::permissions), "Camera to see you, Accessibility to type your password.");
    EXPECT_EQ(r.detail(Step::arm), "Set up a face first, then confirm with your password.");
    r.cameraAllowed = true;
    EXPECT_EQ(r.detail(Step::permissions), "Accessibility access is still off.");
    EXPECT_FALSE(r.isDone(Step::permissions));
    // Camera is taken back so that accessibility stands alone. With one permission of two, the
    // text names the one still missing.
    r.cameraAllowed = false;
    r.accessibilityTrusted = true;
    EXPECT_EQ(r.detail(Step::permissions), "Camera access is still off.");
    r.cameraAllowed = true;
    EXPECT_EQ(r.detail(Step::permissions), "The camera sees you; Accessibility lets it type.");
    r.facesEnrolled = r.passwordStored = true;
    EXPECT_TRUE(r.canStart(Step::arm));
    EXPECT_EQ(r.detail(Step::face), "Saved as numbers, encrypted. No picture is kept.");
    EXPECT_EQ(r.detail(Step::password), "Checked against this computer and kept encrypted.");
    EXPECT_EQ(r.detail(Step::arm), "Confirm with your password. It stays armed while you use it.");
    r.sessionLapsed = true;
    EXPECT_EQ(r.detail(Step::arm), "The armed time ran out. Confirm with your password to arm it again.");
    // The lapsed flag is still true here. The armed text appears all the same, so an armed session
    // takes precedence over an old lapse.
    r.sessionArmed = true;
    EXPECT_EQ(r.detail(Step::arm), "Working at the lock screen.");
}

TEST(FaceUnlockAvailability, HeldBackWhateverTheRegistrySays) {
    // Changing this flag to true affects more than this check: the two calls with the shipping
    // value and the first table row below also expect it to be false.
    EXPECT_FALSE(FaceUnlockAvailability::isShipping);
    EXPECT_EQ(FaceUnlockAvailability::sidebarStatus, "Soon");
    EXPECT_EQ(FaceUnlockAvailability::badge, "Coming soon");
    EXPECT_EQ(FaceUnlockAvailability::comingSoonLine, "Face Unlock is coming in a later update.");

    // A registry in which face unlock ships and is switched on: only the shipping flag holds it back.
    auto store = std::make_shared<InMemoryFlagStore>();
    FeatureRegistry registry({FeatureCatalog::faceUnlockDescriptor(true)}, store, nullptr);
    registry.setEnabled(FeatureCatalog::faceUnlock, true);
    // The registry itself must say active first. Only then do the false answers below show that
    // the shipping flag alone holds the feature back.
    ASSERT_TRUE(registry.isActive(FeatureCatalog::faceUnlock));
    const bool shipping = FaceUnlockAvailability::isShipping;
    EXPECT_FALSE(FaceUnlockAvailability::isActive(registry, shipping));
    EXPECT_FALSE(FaceUnlockAvailability::isPresent(registry, shipping));
    EXPECT_TRUE(FaceUnlockAvailability::isActive(registry, true));
    EXPECT_TRUE(FaceUnlockAvailability::isPresent(registry, true));
    registry.setEnabled(FeatureCatalog::faceUnlock, false);
    EXPECT_FALSE(FaceUnlockAvailability::isActive(registry, true));

    // The rows go from the strongest reason to the weakest. Not shipping or not active gives
    // nothing, whatever else is true; active but not ready gives the setup hint; ready passes the
    // scanOnLock choice along in the response.
    struct Case {
        bool active, ready, scanOnLock, shipping;
        Response response;
    } cases[] = {
        {true, true, true, shipping, Response::nothing()},
        {true, true, true, true, Response::ready(true)},
        {true, true, false, true, Response::ready(false)},
        {true, false, true, true, Response::setupHint()},
        {false, true, true, true, Response::nothing()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaceUnlockAvailability::lockResponse(c.active, c.ready, c.scanOnLock, c.shipping), c.response);
}

}  // namespace
}  // namespace tolvin::face_unlock_setup_test
