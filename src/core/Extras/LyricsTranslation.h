#pragma once
// The second lyric line's model: the user's choice (off, romanize, translate; the target
// language; plain letters), language identifiers, the script tests, the romanizer, the plan of
// the lines worth working on and the table from each line to its second line.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace tolvin {

enum class LyricsTranslationMode { off, romanize, translate };

namespace lyrics_translation_mode {
const std::vector<LyricsTranslationMode>& allCases();
std::string rawValue(LyricsTranslationMode m);
std::optional<LyricsTranslationMode> fromRawValue(std::string_view raw);  // exact, case-sensitive
std::string title(LyricsTranslationMode m);
}  // namespace lyrics_translation_mode

namespace LyricsTranslationKeys {
inline const std::string mode = "lyrics.translation.mode";
inline const std::string target = "lyrics.translation.target";
inline const std::string plainLetters = "lyrics.translation.plainLetters";
inline const std::vector<std::string> all{mode, target, plainLetters};
}  // namespace LyricsTranslationKeys

struct LyricsTranslationSettings {
    LyricsTranslationMode mode = LyricsTranslationMode::off;
    std::string target;  // as stored; empty follows the system language
    bool plainLetters = false;

    static LyricsTranslationSettings standard() { return {}; }
    // Reads the three keys; an unknown mode reads as off. Writes nothing.
    static LyricsTranslationSettings fromDefaults(const platform::UserDefaults& defaults);

    // The language to translate into: the stored target without surrounding spaces and tabs,
    // else the first preferred language (or "en") in its short form.
    std::string resolvedTarget(const std::vector<std::string>& preferred) const;

    bool operator==(const LyricsTranslationSettings&) const = default;
};

namespace LanguageID {
// "zh_hant_TW" → "zh-Hant", "pt-BR" → "pt"; a text without parts comes back unchanged.
std::string normalized(std::string_view identifier);
// The same language code and the same script after likely-subtags expansion.
bool same(std::string_view a, std::string_view b);
}  // namespace LanguageID

namespace LyricScript {
bool hasLetters(std::string_view text);
bool needsRomanization(std::string_view text);
inline bool isLatin(std::string_view text) { return !needsRomanization(text); }
bool hasKana(std::string_view text);
}  // namespace LyricScript

namespace Romanizer {
struct Word {
    std::string text;
    bool operator==(const Word&) const = default;
};
struct Mark {
    std::string text;
    bool operator==(const Mark&) const = default;
};
using Piece = std::variant<Word, Mark>;

// The 22 CJK punctuation marks and their Latin counterparts.
const std::unordered_map<char32_t, std::string>& marks();

// The line in Latin letters; nothing when it is Latin already, or comes out empty or unchanged.
std::optional<std::string> romanize(std::string_view line, bool plainLetters);
std::string japanese(std::string_view text);
std::string join(const std::vector<Piece>& pieces);
std::string punctuation(std::string_view text);
}  // namespace Romanizer

namespace TranslationPlan {
// The distinct trimmed lines worth working on, in the order they first appear.
std::vector<std::string> lines(const std::vector<std::string>& lyricLines, LyricsTranslationMode mode);
// The lines joined with line feeds, cut to `limit` user-perceived characters.
std::string sample(const std::vector<std::string>& lines, std::size_t limit);
}  // namespace TranslationPlan

struct TranslationTable {
    std::map<std::string, std::string> lines;

    TranslationTable() = default;
    explicit TranslationTable(std::map<std::string, std::string> l) : lines(std::move(l)) {}
    std::size_t count() const { return lines.size(); }
    // The second line of a lyric line; nothing when missing, empty or only a change of case.
    std::optional<std::string> secondLine(std::string_view line) const;
    bool operator==(const TranslationTable&) const = default;
};

// Trims White_Space (spaces, tabs, line breaks) from both ends.
std::string trimmedLine(std::string_view line);

}  // namespace tolvin
