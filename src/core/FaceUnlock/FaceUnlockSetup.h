#pragma once
// The four setup steps of face unlock (face, password, permissions, arm): which are done, which
// comes next, what to say about each, and what the lock screen says while one is missing.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/FaceUnlock/FaceUnlockGate.h"

namespace tolvin {

enum class FaceUnlockSetupStep { face = 1, password = 2, permissions = 3, arm = 4 };

namespace FaceUnlockSetupSteps {
inline constexpr std::array<FaceUnlockSetupStep, 4> allCases{FaceUnlockSetupStep::face, FaceUnlockSetupStep::password,
                                                              FaceUnlockSetupStep::permissions, FaceUnlockSetupStep::arm};
std::string_view title(FaceUnlockSetupStep step);   // once done
std::string_view action(FaceUnlockSetupStep step);  // its button
std::string_view symbol(FaceUnlockSetupStep step);
// The blocks whose absence means the step is done.
std::vector<FaceUnlockBlock> blocks(FaceUnlockSetupStep step);
}  // namespace FaceUnlockSetupSteps
inline int rawValue(FaceUnlockSetupStep step) { return static_cast<int>(step); }
inline int id(FaceUnlockSetupStep step) { return rawValue(step); }
std::optional<FaceUnlockSetupStep> faceUnlockSetupStepFromRawValue(long long raw);

struct FaceUnlockReadiness {
    bool featureEnabled = false;
    bool facesEnrolled = false;
    bool passwordStored = false;
    bool cameraAllowed = false;
    bool accessibilityTrusted = false;
    bool sessionArmed = false;
    bool sessionLapsed = false;

    // The lock screen and the scan budget count as present: only what setup can change is judged.
    FaceUnlockConditions conditions() const;
    std::vector<FaceUnlockBlock> blocks() const;
    bool isReady() const { return blocks().empty(); }
    bool isOn() const { return featureEnabled; }
    bool isDone(FaceUnlockSetupStep step) const;
    std::optional<FaceUnlockSetupStep> nextStep() const;
    std::vector<FaceUnlockSetupStep> remaining() const;
    bool canStart(FaceUnlockSetupStep step) const;
    std::string_view detail(FaceUnlockSetupStep step) const;
    std::optional<std::string_view> lockNotice() const;

    friend bool operator==(const FaceUnlockReadiness&, const FaceUnlockReadiness&) = default;
};

}  // namespace tolvin
