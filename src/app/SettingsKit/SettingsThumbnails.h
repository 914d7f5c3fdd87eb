#pragma once
// Small drawn previews of the desktop-scene and lock-screen choices, for ThumbPicker. They are
// pure drawings: no real cover or song, the same under light and dark, hidden from assistive
// tools (the picker labels each option). Lengths are proportions of the frame they get, so a
// preview scales with it; only the small corner radii, capsule heights and shadows are fixed.
#include <functional>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Desktop/DesktopScene.h"
#include "core/Lock/FlowGradient.h"
#include "platform/graphics/Image.h"

namespace tolvin {

// The dark little screen each preview is drawn on; `content` gets the preview's width and height.
View ThumbScreen(std::function<View(double w, double h)> content);
// The stand-in album cover: a warm gradient in a rounded rectangle (a circle past half the side).
View ThumbCover(double corner);

View DesktopStyleThumb(DesktopSceneStyle style);
View LockStartThumb(LockFlowStep step);
View LockBackgroundThumb(LockBackground background);

// The still of the flowing gradient the living-background preview shows: made from five fixed
// colours on first use and kept for the life of the program.
const platform::ImageRef& lockThumbFlowingColours();

}  // namespace tolvin
