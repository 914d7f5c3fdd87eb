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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform {

enum class PasteboardName { general, drag, selection };

// Text from other programs is cut here; a larger image is refused whole.
inline constexpr std::size_t kPasteboardMaxBytes = 4u << 20;
// Images from other programs with more pixels than this are refused before decoding.
inline constexpr std::uint64_t kPasteboardMaxImagePixels = 4096ull * 4096ull;
// Our own typed item may be larger (a whole card as PNG and TIFF); more is refused.
inline constexpr std::size_t kPasteboardMaxItemBytes = 32u << 20;

// One representation of a typed item: bytes as encoded, under their MIME type ("image/png").
struct PasteboardData {
    std::string type;
    std::string bytes;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows by one each time the contents change (a drag that starts changes the drag pasteboard).
    virtual std::int64_t changeCount() const = 0;
    // File paths on the pasteboard (file URLs only), in order.
    virtual std::vector<std::string> filePaths() const = 0;
    // Whether it can provide files, without fetching them (a drag under way offers its types
    // before it drops).
    virtual bool holdsFiles() const { return !filePaths().empty(); }
    virtual std::string string() const = 0;
    // An image on the pasteboard (offered and read as PNG between programs); null when none.
    virtual ImageRef image() const = 0;
    virtual void clearContents() = 0;
    virtual void writeFilePaths(const std::vector<std::string>& paths) = 0;
    virtual void writeString(const std::string& text) = 0;
    virtual void writeImage(ImageRef image) = 0;
    // Replaces the contents with one item of typed bytes, offered as they are (nothing is
    // re-encoded). False, with the contents cleared, when the item is empty or too large.
    virtual bool writeData(const std::vector<PasteboardData>& item) = 0;
    // The types on the pasteboard ("image/png", "text/uri-list", ...), as their owner offers them.
    virtual std::vector<std::string> types() const = 0;
    // The bytes under `type`, whole; empty when it is not offered, or too large to take.
    virtual std::string data(const std::string& type) const = 0;
};

// A pasteboard held in memory (the headless server's, and the drag pasteboard's contents).
class MemoryPasteboard : public Pasteboard {
public:
    std::int64_t changeCount() const override { return changes_; }
    std::vector<std::string> filePaths() const override { return paths_; }
    std::string string() const override { return text_; }
    ImageRef image() const override;
    void clearContents() override;
    void writeFilePaths(const std::vector<std::string>& paths) override;
    void writeString(const std::string& text) override;
    void writeImage(ImageRef image) override;
    bool writeData(const std::vector<PasteboardData>& item) override;
    std::vector<std::string> types() const override;
    std::string data(const std::string& type) const override;

private:
    std::int64_t changes_ = 0;
    std::vector<PasteboardData> item_;
    std::vector<std::string> paths_;
    std::string text_;
    ImageRef image_;
};

// The local files of a dropped or pasted address list (UriList.h); each refused entry is logged
// with its line and reason (never its text). `refused`, when given, receives how many entries
// were refused.
std::vector<std::string> checkedDroppedPaths(std::string_view uriList, std::size_t* refused = nullptr);

// The bytes of an item to write; 0 when it is empty or a representation has no type or bytes.
std::size_t pasteboardItemBytes(const std::vector<PasteboardData>& item);

// PNG bytes from another program as an image: null when they are not a whole PNG of at most
// kPasteboardMaxImagePixels (logged, never shown).
ImageRef decodePastedImage(std::string_view png);

// Views take drops and start drags through the view layer (ui::DropTarget, View::onDrop,
// View::onDrag); the window server carries them to and from other programs.

}  // namespace platform
