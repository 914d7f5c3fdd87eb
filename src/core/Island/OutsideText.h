#pragma once
#include <string>
#include <string_view>

namespace tolvin {

// Texts the island shows that come from elsewhere (song titles, artists, device names) are
// drawn as plain text. This makes such a text safe to lay out on one line: invalid UTF-8 becomes
// U+FFFD, line breaks and tabs become spaces, and control characters and the invisible
// direction controls (embeddings, overrides, isolates, marks) are removed, so a name cannot
// reverse or hide the text drawn after it.
namespace OutsideText {
std::string plain(std::string_view text);
}  // namespace OutsideText

}  // namespace tolvin
