#pragma once
// NetEase Cloud Music: a search that lists songs without lyrics, then a lyric
// request for the chosen song. Credit lines are filtered out of the lyric text
// before it is parsed or stored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/LyricsMatch.h"
#include "core/Lyrics/LyricsQuery.h"
#include "core/Lyrics/LyricsSources.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"

namespace tolvin::NetEase {

const std::string& host();
std::optional<platform::URL> searchURL(const LyricsQuery& q);
std::optional<platform::URL> lyricURL(std::string_view id);

// Throws LyricsDecodingError when the body is not JSON of the search answer's shape.
std::vector<LyricsCandidate> decodeSearch(const platform::Data& body);
// Throws LyricsDecodingError when the body is not JSON of the lyric answer's shape.
LyricsRecord decodeLyric(const platform::Data& body, const LyricsCandidate& candidate);

// The lyric text without its credit lines, joined with "\n".
std::string filterCredits(std::string_view text);

}  // namespace tolvin::NetEase
