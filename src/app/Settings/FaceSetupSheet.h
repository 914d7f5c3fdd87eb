#pragma once
// The setup sheet of face unlock: the four steps one at a time (a face, the login password, the
// camera and Accessibility, arming), then a closing "ready" view. Everything it shows comes from
// the controller and every action goes through it; the sheet keeps only the step on screen, the
// password field and the last save's problem. Presented by the face-unlock page as a sheet of
// the settings window, opened at the step picked there.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/FaceUnlock/FaceUnlockController.h"
#include "platform/ui/View.h"

namespace tolvin {

namespace FaceSetupSheetText {
// "Step 2 of 4".
std::string caption(FaceUnlockSetupStep step);
std::string title(std::optional<FaceUnlockSetupStep> step);
std::string intro(std::optional<FaceUnlockSetupStep> step, LivenessStrictness liveness);
std::string primaryTitle(std::optional<FaceUnlockSetupStep> step);
// The armed-until time in the short style, or "you pause it".
std::string armedUntil(const std::optional<platform::Date>& until);
}  // namespace FaceSetupSheetText

// The sheet at `step`; `close` dismisses it (the presenter clears its step).
platform::ui::View FaceSetupSheet(std::shared_ptr<FaceUnlockController> controller, std::function<void()> close,
                                  FaceUnlockSetupStep step);

// The face camera's newest picture, filling the frame (aspect-fill) and mirrored like a mirror;
// black until a picture comes.
platform::ui::View FaceCameraPreview(std::shared_ptr<FaceCameraSource> camera, bool live);

}  // namespace tolvin
