#include "platform/windows/Pasteboard.h"

#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "platform/windows/UriList.h"

namespace platform {

void MemoryPasteboard::clearContents() {
    paths_.clear();
    text_.clear();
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

std::vector<std::string> checkedDroppedPaths(std::string_view uriList) {
    auto result = parseUriList(uriList);
    static const Logger log("dev.tolvin.vantor", "drop");
    for (const auto& refused : result.refused) log.notice("refused dropped entry on line ", refused.line, ": ", refused.reason);
    return std::move(result.paths);
}

}  // namespace platform
