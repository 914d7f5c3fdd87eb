/*
 * Works out how far face unlock setup has come from a handful of flags, without storing any
 * progress. conditions() turns the flags into gate input, FaceUnlockGate::scanBlocks() names what
 * is in the way, and isDone() checks a step's own blocks against that answer. nextStep(),
 * remaining(), canStart() and lockNotice() all build on isDone(), so a new rule in the gate
 * reaches them without changes here. The texts are views of string literals and stay valid for the
 * whole run.
 */
#include "core/FaceUnlock/FaceUnlockSetup.h"

#include <algorithm>


namespace tolvin {

namespace FaceUnlockSetupSteps {
std::string_view title(FaceUnlockSetupStep step) {
    switch (step) {
        case FaceUnlockSetupStep::face: return "Face set up";
        case FaceUnlockSetupStep::password: return "Login password saved";
        case FaceUnlockSetupStep::permissions: return "Camera and Accessibility allowed";
        case FaceUnlockSetupStep::arm: return "Armed";
    }
    return "";
}
std::string_view action(FaceUnlockSetupStep step) {
    switch (step) {
        case FaceUnlockSetupStep::face: return "Set Up Face";
        case FaceUnlockSetupStep::password: return "Save Password";
        case FaceUnlockSetupStep::permissions: return "Allow";
        case FaceUnlockSetupStep::arm: return "Arm";
    }
    return "";
}
std::string_view symbol(FaceUnlockSetupStep step) {
    switch (step) {
        case FaceUnlockSetupStep::face: return "faceid";
        case FaceUnlockSetupStep::password: return "key";
        case FaceUnlockSetupStep::permissions: return "hand.raised";
        case FaceUnlockSetupStep::arm: return "lock.open";
    }
    return "";
}
// Ties each step to the gate's blocks. Permissions owns two, so one granted permission leaves the
// step undone. No step lists featureOff, so that block alone never makes a step undone.
std::vector<FaceUnlockBlock> blocks(FaceUnlockSetupStep step) {
    switch (step) {
        case FaceUnlockSetupStep::face: return {FaceUnlockBlock::noFaces};
        case FaceUnlockSetupStep::password: return {FaceUnlockBlock::noPassword};
        case FaceUnlockSetupStep::permissions: return {FaceUnlockBlock::noCamera, FaceUnlockBlock::noAccessibility};
        case FaceUnlockSetupStep::arm: return {FaceUnlockBlock::notArmed};
    }
    return {};
}
}  // namespace FaceUnlockSetupSteps

std::optional<FaceUnlockSetupStep> faceUnlockSetupStepFromRawValue(long long raw) {
    // The range is tested before the cast because raw may be any stored number: 3 gives
    // permissions, while 0 and 5 give nothing. The bounds must follow the enum if a step is added.
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<FaceUnlockSetupStep>(raw);
}

FaceUnlockConditions FaceUnlockReadiness::conditions() const {
    // Filled by position, so the values must keep the field order of FaceUnlockConditions; two
    // swapped bools would still compile. The three inner trues make atLockScreen() hold, and the
    // last one is attemptsLeft.
    return {featureEnabled, sessionArmed, {true, true, true}, accessibilityTrusted, cameraAllowed, passwordStored, facesEnrolled, true};
}

std::vector<FaceUnlockBlock> FaceUnlockReadiness::blocks() const { return FaceUnlockGate::scanBlocks(conditions()); }

bool FaceUnlockReadiness::isDone(FaceUnlockSetupStep step) const {
    const auto present = blocks();
    for (auto b : FaceUnlockSetupSteps::blocks(step))
        if (std::find(present.begin(), present.end(), b) != present.end()) return false;
    return true;
}

std::optional<FaceUnlockSetupStep> FaceUnlockReadiness::nextStep() const {
    // allCases sets the order in which the user is led. With noCamera and notArmed both present,
    // this returns permissions, and arm has to wait.
    for (auto s : FaceUnlockSetupSteps::allCases)
        if (!isDone(s)) return s;
    return std::nullopt;
}

std::vector<FaceUnlockSetupStep> FaceUnlockReadiness::remaining() const {
    std::vector<FaceUnlockSetupStep> out;
    for (auto s : FaceUnlockSetupSteps::allCases)
        if (!isDone(s)) out.push_back(s);
    return out;
}

bool FaceUnlockReadiness::canStart(FaceUnlockSetupStep step) const {
    // Only arming has a precondition, and it is the face alone: a missing password or permission
    // does not hold it back.
    return step == FaceUnlockSetupStep::arm ? isDone(FaceUnlockSetupStep::face) : true;
}

std::string_view FaceUnlockReadiness::detail(FaceUnlockSetupStep step) const {
    switch (step) {
        case FaceUnlockSetupStep::face:
            return isDone(step) ? "Saved as numbers, encrypted. No picture is kept."
                                : "Look at the camera for a few seconds while it learns your face.";
        case FaceUnlockSetupStep::password:
            return isDone(step) ? "Checked against this computer and kept encrypted."
                                : "Face Unlock types it at the lock screen, so it needs it once.";
        case FaceUnlockSetupStep::permissions:
            // This step reads the flags themselves, since isDone() cannot tell which permission is
            // missing. The test for both comes first, or the camera line would answer for the
            // pair.
            if (!cameraAllowed && !accessibilityTrusted) return "Camera to see you, Accessibility to type your password.";
            if (!cameraAllowed) return "Camera access is still off.";
            if (!accessibilityTrusted) return "Accessibility access is still off.";
            return "The camera sees you; Accessibility lets it type.";
        case FaceUnlockSetupStep::arm:
            if (isDone(step)) return "Working at the lock screen.";
            // A missing face is reported before a lapsed session, because canStart() refuses to
            // arm without one and advice to arm again would lead nowhere.
            if (!isDone(FaceUnlockSetupStep::face)) return "Set up a face first, then confirm with your password.";
            if (sessionLapsed) return "The armed time ran out. Confirm with your password to arm it again.";
            return "Confirm with your password. It stays armed while you use it.";
    }
    return "";
}

std::optional<std::string_view> FaceUnlockReadiness::lockNotice() const {
    if (!featureEnabled) return std::nullopt;
    const auto next = nextStep();
    if (!next) return std::nullopt;
    // Arm is last in allCases, so getting it here means face, password and permissions are done
    // and only arming remains. The other three steps share the notice below.
    if (*next == FaceUnlockSetupStep::arm)
        return sessionLapsed ? "Face Unlock timed out \u2014 arm it again in Settings" : "Face Unlock is paused \u2014 arm it in Settings";
    return "Face Unlock isn't set up \u2014 open Settings";
}

}  // namespace tolvin
