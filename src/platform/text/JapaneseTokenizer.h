#pragma once
// Japanese word segmentation with readings, over MeCab and its IPADIC dictionary. One model for
// the process (loaded on first use), one tagger per thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

struct JapaneseToken {
    std::string text;                    // the token as written
    std::optional<std::string> reading;  // its reading in katakana, when the dictionary has one
    bool spaceBefore = false;            // white space stood between it and the previous token
};

// The tokens of `text` in order; nothing when MeCab or its dictionary is missing (logged once).
// Invalid UTF-8 is read as U+FFFD.
std::optional<std::vector<JapaneseToken>> tokenizeJapanese(std::string_view text);

}  // namespace platform::text
