#pragma once
// The island's tools page: the camera mirror's round tile and the note with its two small
// buttons, side by side. Each part reads only its own service.
#include <functional>
#include <memory>
#include <string>

#include "app/Tools/CameraMirror.h"
#include "app/Tools/ToolsHub.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;
class IslandPanel;

platform::ui::View ToolsPage(std::shared_ptr<IslandController> island, bool large);

// The column of note buttons: "New note" and "Show notes in Files".
platform::ui::View NoteActions(std::shared_ptr<ToolsHub> tools);
// A 22-point round icon button that brightens under the pointer.
platform::ui::View SmallActionButton(std::string systemName, std::string help, std::function<void()> action);

// The note: a multi-line editor on the selected note, saved as the user types. While the pointer
// is over it or it has the keyboard, the island's panel may take the keyboard (`panel`).
platform::ui::View IslandNoteField(std::shared_ptr<ToolsHub> tools, platform::Color tint, std::weak_ptr<IslandPanel> panel);
// Lets `panel` take the keyboard while `enabled`; when it leaves the screen the panel lets go
// and no view keeps the keyboard. Draws nothing and takes no clicks.
platform::ui::View IslandKeyboard(bool enabled, std::weak_ptr<IslandPanel> panel);

// The round camera tile of `diameter` points: a click turns the mirror on and off.
platform::ui::View MirrorTile(std::shared_ptr<CameraMirror> mirror, platform::Color tint, double diameter);
// A frame as the tile shows it: the middle square (aspect fill), mirrored left to right,
// `side` pixels across, at `scale` pixels a point. Null for an empty frame.
platform::ImageRef mirrorImage(const platform::VideoFrame& frame, int side, double scale);

}  // namespace tolvin
