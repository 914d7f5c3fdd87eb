#pragma once
// JSON form of the lyrics model: LyricWord {"text","start","end"}, LyricLine
// {"text","start","end","words","wordsAreTimed"}, Lyrics {"kind","lines",
// "metadata","fileOffset"} with the kind as its raw value.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Lyrics/Lyrics.h"

namespace tolvin {

// Thrown when JSON does not hold a well-formed value: a missing key, a
// mistyped value, an unknown kind or a time that is not a finite number.
class LyricsDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void to_json(nlohmann::json& j, const LyricWord& w);
void to_json(nlohmann::json& j, const LyricLine& l);
void to_json(nlohmann::json& j, const Lyrics& l);

LyricWord decodeLyricWord(const nlohmann::json& j);
LyricLine decodeLyricLine(const nlohmann::json& j);
Lyrics decodeLyrics(const nlohmann::json& j);

}  // namespace tolvin
