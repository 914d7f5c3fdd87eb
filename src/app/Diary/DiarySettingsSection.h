#pragma once
// The Listening Log's card on the Now Playing page: the feature's switch and, while it is on, the
// hot-key switch, a button that opens the log's window and a note on how a song is counted. Its
// two switches are the card's own state, set from the controller when the card appears; every
// change goes through the controller, the feature registry and the user defaults.
#include <memory>

#include "app/Diary/DiaryController.h"
#include "platform/ui/View.h"

namespace tolvin {

struct DiarySettingsSection {
    static constexpr const char* shortcutLabel = "Open with Ctrl+Alt+Super+N";
    static constexpr const char* note =
        "A song counts after you hear half of it, or four minutes of a long one. The log stays on this computer.";

    std::shared_ptr<DiaryController> diary;

    platform::ui::View body() const;
};

}  // namespace tolvin
