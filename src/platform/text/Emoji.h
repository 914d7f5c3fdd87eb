#pragma once
// Which scalars belong to emoji pictures (ICU's emoji properties).

namespace platform::unicode {

// A scalar that is, or builds, an emoji picture: pictographs, regional indicators (flags), skin
// tones, the keycap mark and tag characters (subdivision flags). Plain digits, "#" and "*"
// are not counted, though they start keycaps.
bool isEmojiScalar(char32_t c);

}  // namespace platform::unicode
