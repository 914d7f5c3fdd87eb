#pragma once
// Texts from outside (titles, artists, device names) as the island shows them: one line of
// plain text with no control characters and no bidi embeddings, overrides or isolates, so a
// player cannot flip or hide the rest of the island's text.
#include <string>
#include <string_view>

namespace tolvin {

// Ill-formed UTF-8 is repaired; line breaks and tabs become a space; other control and bidi
// formatting characters (and a stray byte-order mark) are dropped.
std::string islandPlainText(std::string_view text);

}  // namespace tolvin
