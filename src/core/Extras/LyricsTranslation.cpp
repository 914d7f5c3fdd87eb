/*
 * Prepares lyric lines for a second line in another script or language and looks the finished ones
 * up again. The plan trims, filters and deduplicates the lines; the romanizer takes a line through
 * Japanese tokens or a general transliteration, as the script tests decide; the table then finds a
 * line's result. The trimmed text of a line is the key that ties these steps together, so a table
 * must be filled under the same trimming that the lookup uses. The settings and language
 * identifiers supply the mode and the target.
 */
#include "core/Extras/LyricsTranslation.h"

#include <unordered_set>

#include "platform/foundation/UserDefaults.h"
#include "platform/text/JapaneseTokenizer.h"
#include "platform/text/Languages.h"
#include "platform/text/Transliteration.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uni = platform::unicode;
using platform::text::Transform;

// ---- Mode and settings -----------------------------------------------------

namespace lyrics_translation_mode {

const std::vector<LyricsTranslationMode>& allCases() {
    static const std::vector<LyricsTranslationMode> all{LyricsTranslationMode::off, LyricsTranslationMode::romanize,
                                                         LyricsTranslationMode::translate};
    return all;
}

// These strings are what the settings are read back from, so a changed spelling makes a stored
// mode read as off.
std::string rawValue(LyricsTranslationMode m) {
    switch (m) {
    case LyricsTranslationMode::off: return "off";
    case LyricsTranslationMode::romanize: return "romanize";
    case LyricsTranslationMode::translate: return "translate";
    }
    return "off";
}

// Searching through rawValue keeps the two directions in step: a mode added to allCases and
// rawValue is understood here too.
std::optional<LyricsTranslationMode> fromRawValue(std::string_view raw) {
    for (auto m : allCases())
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

std::string title(LyricsTranslationMode m) {
    switch (m) {
    case LyricsTranslationMode::off: return "Off";
    case LyricsTranslationMode::romanize: return "Romanize";
    case LyricsTranslationMode::translate: return "Translate";
    }
    return "Off";
}

}  // namespace lyrics_translation_mode

LyricsTranslationSettings LyricsTranslationSettings::fromDefaults(const platform::UserDefaults& defaults) {
    LyricsTranslationSettings s;
    if (auto raw = defaults.string(LyricsTranslationKeys::mode))
        s.mode = lyrics_translation_mode::fromRawValue(*raw).value_or(LyricsTranslationMode::off);
    // A missing target becomes the empty string, which resolvedTarget takes as no choice.
    s.target = defaults.string(LyricsTranslationKeys::target).value_or("");
    s.plainLetters = defaults.boolValue(LyricsTranslationKeys::plainLetters).value_or(false);
    return s;
}

std::string LyricsTranslationSettings::resolvedTarget(const std::vector<std::string>& preferred) const {
    // A stored choice is returned as written apart from the trimming; only the system language
    // goes through normalized, which drops its region.
    const std::string_view chosen = uni::trimSpacesAndTabs(target);
    if (!chosen.empty()) return std::string(chosen);
    return LanguageID::normalized(preferred.empty() ? std::string_view("en") : std::string_view(preferred.front()));
}

// ---- Language identifiers --------------------------------------------------

namespace LanguageID {

std::string normalized(std::string_view identifier) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : identifier) {
        if (c == '_' || c == '-') {
            // Empty parts are skipped, so doubled or leading separators do no harm. The clear puts
            // the moved-from string back into a known state before it is filled again.
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    // Reached for an empty identifier or one made of separators alone.
    if (parts.empty()) return std::string(identifier);
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::string language = lower(parts[0]);
    // Only a second part of four ASCII letters counts as a script. "zh-TW" gives "zh" because the
    // region is too short, and "de-1996" gives "de" because digits fail the letter test.
    if (parts.size() > 1 && parts[1].size() == 4) {
        bool letters = true;
        for (char c : parts[1]) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (letters) {
            std::string script = lower(parts[1]);
            // The script is already lower case here, which this subtraction relies on.
            script[0] = static_cast<char>(script[0] - 'a' + 'A');
            return language + "-" + script;
        }
    }
    return language;
}

bool same(std::string_view a, std::string_view b) {
    auto pa = platform::text::parseLanguage(a);
    auto pb = platform::text::parseLanguage(b);
    // An identifier that does not parse or names no language matches nothing, not even an
    // identical string.
    if (!pa || !pb || pa->language.empty() || pb->language.empty()) return false;
    if (pa->language != pb->language) return false;
    // The language code alone is not enough: zh-Hans and zh-Hant share it but are written
    // differently.
    return platform::text::likelyScript(a) == platform::text::likelyScript(b);
}

}  // namespace LanguageID

// ---- Scripts -----------------------------------------------------------------

namespace {

// These marks lie outside the Latin ranges below. The letter tests skip them so that a decomposed
// accent does not make a Latin line look foreign.
bool isCombiningDiacritic(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Full-width Latin letters are included, so a line written in them alone is not sent to the
// romanizer.
bool inLatinRange(char32_t c) {
    return c <= 0x2AF || (c >= 0x1D00 && c <= 0x1DBF) || (c >= 0x1E00 && c <= 0x1EFF) ||
           (c >= 0x2C60 && c <= 0x2C7F) || (c >= 0xA720 && c <= 0xA7FF) || (c >= 0xAB30 && c <= 0xAB6F) ||
           (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// Stops at the first match. The loop has no step of its own because decodeUTF8 moves i past the
// scalar it reads.
template <class Pred>
bool anyScalar(std::string_view text, Pred pred) {
    for (std::size_t i = 0; i < text.size();)
        if (pred(uni::decodeUTF8(text, i))) return true;
    return false;
}

}  // namespace

namespace LyricScript {

bool hasLetters(std::string_view text) {
    return anyScalar(text, [](char32_t c) { return !isCombiningDiacritic(c) && uni::isAlphabetic(c); });
}

bool needsRomanization(std::string_view text) {
    return anyScalar(text, [](char32_t c) {
        return !isCombiningDiacritic(c) && uni::isAlphabetic(c) && !inLatinRange(c);
    });
}

// Decides between the two routes in romanize: a line with at least one kana is read as Japanese,
// while one in Chinese characters alone takes the general transliteration. Half-width katakana
// count as well.
bool hasKana(std::string_view text) {
    return anyScalar(text, [](char32_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
    });
}

}  // namespace LyricScript

std::string trimmedLine(std::string_view line) { return std::string(uni::trimWhiteSpace(line)); }

// ---- Romanizer ---------------------------------------------------------------

namespace Romanizer {

const std::unordered_map<char32_t, std::string>& marks() {
    // Built on the first call and shared by later ones, so callers may hold the reference. The
    // ideographic space becomes a plain space, which romanize can then collapse.
    static const std::unordered_map<char32_t, std::string> table{
        {0x3001, ","},      {0xFF64, ","},      {0xFF0C, ","},      {0x3002, "."},      {0xFF61, "."},
        {0xFF0E, "."},      {0xFF01, "!"},      {0xFF1F, "?"},      {0xFF1A, ":"},      {0xFF1B, ";"},
        {0x300C, "\u201C"}, {0x300E, "\u201C"}, {0xFF62, "\u201C"}, {0x300D, "\u201D"}, {0x300F, "\u201D"},
        {0xFF63, "\u201D"}, {0xFF08, "("},      {0xFF09, ")"},      {0x30FB, "\u00B7"}, {0x301C, "~"},
        {0xFF5E, "~"},      {0x3000, " "},
    };
    return table;
}

std::string punctuation(std::string_view text) {
    const auto& table = marks();
    if (!anyScalar(text, [&](char32_t c) { return table.count(c) != 0; })) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = uni::decodeUTF8(text, i);
        if (auto found = table.find(c); found != table.end())
            out += found->second;
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

// Puts a space before a word or an opening mark unless the text so far ends in an opening mark or
// is empty; closing marks attach to what comes before them. The words a and b with curly quotes
// around b give a “b”, and "kimi", ",", "boku" give "kimi, boku".
std::string join(const std::vector<Piece>& pieces) {
    std::string out;
    // True while the next piece must follow without a space. It starts true so that the result has
    // no leading space.
    bool glued = true;
    auto opens = [](const std::string& mark) {
        for (std::string_view opening : {"\u201C", "\u2018", "(", "[", "{", "\u00BF", "\u00A1"})
            if (std::string_view(mark).substr(0, opening.size()) == opening) return true;
        return false;
    };
    for (const Piece& piece : pieces) {
        if (const Word* word = std::get_if<Word>(&piece)) {
            if (!glued) out += ' ';
            out += word->text;
            glued = false;
        } else {
            const std::string& mark = std::get<Mark>(piece).text;
            if (!mark.empty() && opens(mark)) {
                if (!glued) out += ' ';
                out += mark;
                glued = true;
            } else {
                out += mark;
                glued = false;
            }
        }
    }
    return out;
}

std::string japanese(std::string_view text) {
    auto tokens = platform::text::tokenizeJapanese(text);
    // Without a tokenizer the whole text is transliterated at once, and it comes back as it is if
    // that fails too.
    if (!tokens) return platform::text::transliterate(text, Transform::toLatin).value_or(std::string(text));
    std::vector<Piece> pieces;
    for (const auto& token : *tokens) {
        // White space tokens are dropped because join sets the spaces itself; keeping them would
        // double the gaps.
        if (!anyScalar(token.text, [](char32_t c) { return !uni::isWhiteSpace(c); })) continue;
        if (!LyricScript::hasLetters(token.text)) {
            pieces.push_back(Mark{punctuation(token.text)});
        } else if (!LyricScript::needsRomanization(token.text)) {
            pieces.push_back(Word{token.text});
        } else {
            std::optional<std::string> latin;
            // The reading is preferred because the sound of a kanji depends on the word it stands
            // in. The token's own text is transliterated only when there is no reading or letters
            // outside the Latin ranges remain, and if that fails the token is kept as written.
            if (token.reading) latin = platform::text::transliterate(*token.reading, Transform::katakanaToLatin);
            if (!latin || LyricScript::needsRomanization(*latin))
                latin = platform::text::transliterate(token.text, Transform::toLatin);
            pieces.push_back(Word{latin.value_or(token.text)});
        }
    }
    return join(pieces);
}

std::optional<std::string> romanize(std::string_view line, bool plainLetters) {
    const std::string source = trimmedLine(line);
    if (!LyricScript::needsRomanization(source)) return std::nullopt;
    std::string text = LyricScript::hasKana(source)
                           ? japanese(source)
                           : platform::text::transliterate(source, Transform::toLatin).value_or(source);
    // Both routes pass through here, since a transliteration may leave CJK marks in place. Marks
    // already replaced are not keys of the table, so a second pass changes nothing.
    text = punctuation(text);
    // Diacritics go only after the letters are Latin; a failed transform keeps the accented text.
    if (plainLetters) text = platform::text::transliterate(text, Transform::stripDiacritics).value_or(text);
    std::string collapsed;
    // Splits at spaces and joins the parts with single ones, so "  a  b " becomes "a b". The
    // comparison with the source follows this step, so the source's own spacing can make a
    // difference.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t space = text.find(' ', i);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > i) {
            if (!collapsed.empty()) collapsed += ' ';
            collapsed.append(text, i, end - i);
        }
        i = end + 1;
    }
    if (collapsed.empty() || collapsed == source) return std::nullopt;
    return collapsed;
}

}  // namespace Romanizer

// ---- Plans and tables --------------------------------------------------------

namespace TranslationPlan {

std::vector<std::string> lines(const std::vector<std::string>& lyricLines, LyricsTranslationMode mode) {
    std::vector<std::string> out;
    if (mode == LyricsTranslationMode::off) return out;
    std::unordered_set<std::string> seen;
    for (const auto& raw : lyricLines) {
        std::string line = trimmedLine(raw);
        // Lines without a letter, such as a row of dots or a lone note sign, are skipped in both
        // modes.
        if (line.empty() || !LyricScript::hasLetters(line)) continue;
        if (mode == LyricsTranslationMode::romanize && !LyricScript::needsRomanization(line)) continue;
        // The set takes a copy before the line is moved into the result; the order of first
        // appearance comes from the vector, as the set has none.
        if (seen.insert(line).second) out.push_back(std::move(line));
    }
    return out;
}

std::string sample(const std::vector<std::string>& lines, std::size_t limit) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    // `end` is the byte offset just after the last counted cluster, so the cut never splits a
    // character. The line feeds count towards the limit: "ab" and "cd" with a limit of 4 give
    // "ab", a line feed and "c".
    std::size_t count = 0, end = 0;
    for (std::string_view g : uni::graphemes(joined)) {
        if (count == limit) break;
        ++count;
        end = static_cast<std::size_t>(g.data() - joined.data()) + g.size();
    }
    // The clusters are views into `joined`, so it is shortened only after the loop; a limit of 0
    // leaves it empty.
    joined.resize(end);
    return joined;
}

}  // namespace TranslationPlan

std::optional<std::string> TranslationTable::secondLine(std::string_view line) const {
    // The caller may pass the raw lyric line, since the key is trimmed here just as the plan trims
    // its lines.
    const std::string key = trimmedLine(line);
    auto found = lines.find(key);
    if (found == lines.end()) return std::nullopt;
    std::string value = trimmedLine(found->second);
    if (value.empty()) return std::nullopt;
    // Both sides are folded, so a result differing from its line only in case is not shown as a
    // second line.
    const uni::FoldOptions caseless{.caseInsensitive = true};
    if (uni::fold(value, caseless) == uni::fold(key, caseless)) return std::nullopt;
    return value;
}

}  // namespace tolvin
