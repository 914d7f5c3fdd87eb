#pragma once
// An indeterminate progress spinner: a ring with an open quarter turning once a second. Under
// reduce motion it stands still (repeating motion does). It asks for frames only while shown.
#include "platform/ui/View.h"

namespace platform::ui {

// `diameter` in points; the ring is drawn in the foreground style. Identifier "progress.spinner".
View ProgressSpinner(double diameter = 16);

}  // namespace platform::ui
