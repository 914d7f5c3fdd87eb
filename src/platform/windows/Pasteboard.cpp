/*
 * Holds pasteboard contents in memory and checks images and address lists that come from other
 * programs. The memory pasteboard has four separate slots (typed item, paths, text, image): the
 * single writers replace their own slot and leave the others, while `writeData` empties all of
 * them first. Each write raises the change count by one.
 */
#include "platform/windows/Pasteboard.h"

#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "platform/windows/UriList.h"

namespace platform {

void MemoryPasteboard::clearContents() {
    item_.clear();
    paths_.clear();
    text_.clear();
    image_.reset();
    ++changes_;
}

void MemoryPasteboard::writeFilePaths(const std::vector<std::string>& paths) {
    paths_ = paths;
    ++changes_;
}

void MemoryPasteboard::writeString(const std::string& text) {
    // Cutting by bytes can split a multi-byte character, so the repair to UTF-8 has to come after
    // the cut.
    text_ = sanitizeUTF8(text.substr(0, kPasteboardMaxBytes));
    ++changes_;
}

void MemoryPasteboard::writeImage(ImageRef image) {
    image_ = std::move(image);
    ++changes_;
}

ImageRef MemoryPasteboard::image() const {
    if (image_) return image_;
    const auto png = data("image/png");
    return png.empty() ? nullptr : decodePastedImage(png);
}

bool MemoryPasteboard::writeData(const std::vector<PasteboardData>& item) {
    // Clearing comes first, so a refused item still leaves the pasteboard empty; it also counts
    // the change, which is why nothing is added after storing.
    clearContents();
    const std::size_t total = pasteboardItemBytes(item);
    if (total == 0 || total > kPasteboardMaxItemBytes) return false;
    item_ = item;
    return true;
}

std::vector<std::string> MemoryPasteboard::types() const {
    std::vector<std::string> out;
    for (const auto& d : item_) out.push_back(d.type);
    if (!paths_.empty()) out.push_back("text/uri-list");
    if (!text_.empty()) out.push_back("text/plain;charset=utf-8");
    if (image_) out.push_back("image/png");
    return out;
}

std::string MemoryPasteboard::data(const std::string& type) const {
    for (const auto& d : item_)
        if (d.type == type) return d.bytes;
    return "";
}

std::size_t pasteboardItemBytes(const std::vector<PasteboardData>& item) {
    std::size_t total = 0;
    for (const auto& d : item) {
        // One bad representation voids the whole item: 10 bytes of PNG beside an empty TIFF give
        // 0, which `writeData` refuses.
        if (d.type.empty() || d.bytes.empty()) return 0;
        total += d.bytes.size();
    }
    return total;
}

ImageRef decodePastedImage(std::string_view png) {
    if (png.empty()) return nullptr;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    // The format is told from the bytes first, so data of another format never reaches the
    // decoder.
    if (sniffImageFormat(bytes) != ImageFormat::png) return nullptr;
    ImageDecodeOptions options;
    options.maxPixels = kPasteboardMaxImagePixels;
    auto result = decodeImage(bytes, options);
    if (!result) {
        static const Logger log("drop");
        log.notice("refused a pasted or dropped image: ", result.message);
    }
    return result.image;
}

std::vector<std::string> checkedDroppedPaths(std::string_view uriList, std::size_t* refused) {
    auto result = parseUriList(uriList);
    if (refused) *refused = result.refused.size();
    static const Logger log("drop");
    // Inside this loop `refused` is the list entry and hides the pointer parameter of the same
    // name.
    for (const auto& refused : result.refused) log.notice("refused dropped entry on line ", refused.line, ": ", refused.reason);
    return std::move(result.paths);
}

}  // namespace platform
