#pragma once
// The place for the pasteboard and drag-and-drop (needed by the file shelf). Interfaces only:
// no server implements them yet, so `WindowServer::pasteboard()` answers null and callers take
// their "nothing on the pasteboard" path.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform {

enum class PasteboardName { general, drag };

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows by one each time the contents change (a drag that starts changes the drag pasteboard).
    virtual std::int64_t changeCount() const = 0;
    // File paths on the pasteboard (file URLs only), in order.
    virtual std::vector<std::string> filePaths() const = 0;
    virtual std::string string() const = 0;
    virtual void clearContents() = 0;
    virtual void writeFilePaths(const std::vector<std::string>& paths) = 0;
    virtual void writeString(const std::string& text) = 0;
};

enum class DragOperation : std::uint32_t { none = 0, copy = 1, link = 2, move = 16 };

// What a window that accepts drops is told while a drag passes over it.
struct DraggingInfo {
    Point locationInWindow{};
    std::vector<std::string> filePaths;
    DragOperation sourceMask = DragOperation::copy;
};

class DropTarget {
public:
    virtual ~DropTarget() = default;
    virtual DragOperation draggingEntered(const DraggingInfo& info) = 0;
    virtual DragOperation draggingUpdated(const DraggingInfo& info) { return draggingEntered(info); }
    virtual void draggingExited() {}
    virtual bool performDrop(const DraggingInfo& info) = 0;
};

// A drag this application starts (a file out of the shelf, the cover out of the island).
class DragSource {
public:
    virtual ~DragSource() = default;
    virtual void draggingEnded(Point screenLocation, DragOperation operation) = 0;
};

}  // namespace platform
