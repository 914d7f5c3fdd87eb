/*
 * Decides from text alone, without touching the file system, whether a link's target remains under
 * its root.
 */
#include "platform/foundation/RelativePath.h"

#include <cstddef>

namespace platform {

bool linkStaysInside(std::string_view linkPath, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Only the depth matters: a ".." that would climb above the root ends the walk.
    std::size_t depth = 0;
    // dropLast leaves out the link's own name, which is not a folder. For "a/b/link" the depth is
    // 2, so "../../c" passes and "../../../c" fails.
    auto walk = [&depth](std::string_view text, bool dropLast) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = text.find('/', start);
            const bool last = slash == std::string_view::npos;
            if (last && dropLast) return true;
            const auto part = text.substr(start, last ? std::string_view::npos : slash - start);
            if (part == "..") {
                if (depth == 0) return false;
                --depth;
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            if (last) return true;
            start = slash + 1;
        }
    };
    return walk(linkPath, true) && walk(target, false);
}

}  // namespace platform
