#pragma once
// Pasteboards and drag and drop.
//
// `general` is the clipboard (X11 CLIPBOARD), `selection` what is selected now (X11 PRIMARY,
// pasted with the middle button), `drag` what the drag under way carries. Each counts its
// changes: `changeCount` grows whenever the contents change, by us or another program (a drag
// that starts changes the drag pasteboard). The headless server keeps them in memory; the X11
// server reads and writes the selections (text as UTF8_STRING/STRING, files as text/uri-list).
// Text read from other programs is bounded in size and repaired to UTF-8; address lists keep
// only checked local files (UriList.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

enum class PasteboardName { general, drag, selection };

// Text from other programs is cut here.
inline constexpr std::size_t kPasteboardMaxBytes = 4u << 20;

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

// A pasteboard held in memory (the headless server's, and the drag pasteboard's contents).
class MemoryPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changes_; }
    std::vector<std::string> filePaths() const override { return paths_; }
    std::string string() const override { return text_; }
    void clearContents() override;
    void writeFilePaths(const std::vector<std::string>& paths) override;
    void writeString(const std::string& text) override;

private:
    std::int64_t changes_ = 0;
    std::vector<std::string> paths_;
    std::string text_;
};

// The local files of a dropped or pasted address list (UriList.h); each refused entry is logged
// with its line and reason (never its text).
std::vector<std::string> checkedDroppedPaths(std::string_view uriList);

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
