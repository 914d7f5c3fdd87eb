#pragma once
// The full-screen picture behind the lock stage, drawn from the held cover in the user's
// background style (sharp, blurred, aura lights or flowing colours), with its vignette or,
// over the blurred background, local scrims behind the clock, hint and card. Main thread.
#include "app/LockStage/LockStageModel.h"
#include "core/Lock/LockLayout.h"
#include "platform/ui/View.h"

namespace tolvin {

platform::ui::View CoverBackdrop(LockStageModel& model, const LockLayout& layout, bool live);

}  // namespace tolvin
