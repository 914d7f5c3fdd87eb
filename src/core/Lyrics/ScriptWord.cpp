#include "core/Lyrics/ScriptWord.h"

#include <algorithm>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

// Letters, marks and numbers stay, as do apostrophes and "&".
bool keeps(char32_t c) {
    return c == U'\'' || c == U'\u2019' || c == U'&' || uc::isAlphanumeric(c) || uc::isMark(c);
}

std::string_view trimWord(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t i = b;
        if (keeps(uc::decodeUTF8(s, i))) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t j = e;
        if (keeps(uc::decodeUTF8Backward(s, j))) break;
        e = j;
    }
    return s.substr(b, e - b);
}

}  // namespace

std::vector<std::vector<ScriptWord>> WordStage::script(const Lyrics& lyrics) {
    std::vector<std::vector<ScriptWord>> out;
    if (lyrics.kind != LyricsKind::synced) return out;
    for (std::size_t li = 0; li < lyrics.lines.size(); ++li) {
        const LyricLine& line = lyrics.lines[li];
        std::vector<ScriptWord> words;
        for (const LyricWord& w : line.words) {
            const std::string_view text = trimWord(w.text);
            if (text.empty()) continue;
            words.push_back({std::string(text), w.start, std::max(w.start, w.end), static_cast<int>(li), line.wordsAreTimed});
        }
        if (!words.empty()) out.push_back(std::move(words));
    }
    return out;
}

}  // namespace tolvin
