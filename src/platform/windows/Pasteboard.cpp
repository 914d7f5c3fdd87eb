#include "platform/windows/Pasteboard.h"

#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "platform/windows/UriList.h"

namespace platform {

void MemoryPasteboard::clearContents() {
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
    text_ = sanitizeUTF8(text.substr(0, kPasteboardMaxBytes));
    ++changes_;
}

void MemoryPasteboard::writeImage(ImageRef image) {
    image_ = std::move(image);
    ++changes_;
}

ImageRef decodePastedImage(std::string_view png) {
    if (png.empty()) return nullptr;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    if (sniffImageFormat(bytes) != ImageFormat::png) return nullptr;
    ImageDecodeOptions options;
    options.maxPixels = kPasteboardMaxImagePixels;
    auto result = decodeImage(bytes, options);
    if (!result) {
        static const Logger log("dev.tolvin.vantor", "drop");
        log.notice("refused a pasted or dropped image: ", result.message);
    }
    return result.image;
}

std::vector<std::string> checkedDroppedPaths(std::string_view uriList, std::size_t* refused) {
    auto result = parseUriList(uriList);
    if (refused) *refused = result.refused.size();
    static const Logger log("dev.tolvin.vantor", "drop");
    for (const auto& refused : result.refused) log.notice("refused dropped entry on line ", refused.line, ": ", refused.reason);
    return std::move(result.paths);
}

}  // namespace platform
