#pragma once
// The island's shelf page: a strip of tiles, one per file on the shelf, or, while the shelf is
// empty, one large drop area. A tile shows the file's thumbnail (else its type's icon) and name,
// drags out as the file (XDND, text/uri-list), opens with a double click, and has a context menu
// (Open, Show in Files, Remove from Shelf) and a remove button while the pointer is over it.
// Opening and showing go through the shared workspace (platform/workspace: xdg-open; the file
// manager's ShowItems when the app installed FileManagerWorkspace).
//
// The page takes no drop itself: the island view that hosts it accepts dropped files, adds them
// to the store and says whether a drag hovers (`isDropTargeted`).
#include <memory>

#include "app/Shelf/ShelfStore.h"
#include "platform/ui/View.h"

namespace tolvin {

// Accessibility identifiers: "shelf.dropZone", "shelf.strip", "shelf.dropOutline",
// "shelf.tile.<id>", "shelf.tile.<id>.remove".
platform::ui::View ShelfPanel(std::shared_ptr<ShelfStore> shelf, bool isDropTargeted);
platform::ui::View DropZone(bool isTargeted);
platform::ui::View ShelfTile(const ShelfItem& item, std::shared_ptr<ShelfStore> shelf);

struct ShelfPage {
    static constexpr double tileSpacing = 10;
    static constexpr double thumbnailSize = 52;
    static constexpr double nameWidth = 70;
    static constexpr const char* emptyText = "Drop files here to keep them handy";
    static constexpr const char* targetedText = "Drop to keep it here";
    static constexpr const char* tileHint = "Drag out to use, double-click to open";
};

}  // namespace tolvin
