#pragma once
// The lyric card window's content: on the left the song's pickable lines with a counter and the
// hint banner, on the right the look picker, the live card preview at 4:5 (hovered: the PNG is
// rendered ahead; dragged: its file goes out) and Copy and Save. Escape, Ctrl+W and the window
// manager's close end the card; Ctrl+C copies and Ctrl+S saves. Main thread.
#include <memory>

#include "platform/foundation/Geometry.h"
#include "platform/ui/View.h"

namespace platform {
class Window;
}

namespace tolvin {

class LyricCardModel;
class LyricCardController;
class SettingsWindowChrome;

namespace LyricCardWindowView {
inline constexpr double linesWidth = 340;
inline constexpr double copiedDuration = 1.6;

// `chrome` (the settings window's, shared) moves the window by its background; none headless.
platform::ui::View make(std::shared_ptr<LyricCardModel> model, std::shared_ptr<LyricCardController> controller,
                        std::shared_ptr<SettingsWindowChrome> chrome = nullptr);
// The card's size in a preview area: the largest 4:5 rectangle that fits.
platform::Size previewSize(platform::Size area);
}  // namespace LyricCardWindowView

}  // namespace tolvin
