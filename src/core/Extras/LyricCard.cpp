/*
 * Builds file names for lyric card images and holds the fixed strings and text measurements of
 * each card style. fileName cleans title and artist separately, joins them with a suffix and, if
 * the result has too many bytes, shortens the parts and joins them again. Cleaning works on
 * scalars first and on whole graphemes afterwards, so no visible character is split. The style
 * functions are plain lookups without changing state.
 */
#include "core/Extras/LyricCard.h"

#include <vector>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace {
namespace uni = platform::unicode;

constexpr std::size_t kPartCharacters = 80;

bool isTrailingJunk(std::string_view g) { return g == "." || g == " " || g == "-"; }

// Drops whole characters from the end while they are dots, spaces or hyphens.
void trimEnd(std::vector<std::string_view>& chars) {
    while (!chars.empty() && isTrailingJunk(chars.back())) chars.pop_back();
}

std::string join(const std::vector<std::string_view>& chars) {
    std::string out;
    for (auto c : chars) out.append(c);
    return out;
}

// Replaces, drops and spaces out scalars; the result is valid UTF-8 whatever came in.
std::string mapScalars(std::string_view text) {
    // AC/DC: "Live?" becomes AC-DC- Live: separators turn into hyphens, while quotes and the
    // question mark disappear without leaving a blank. The loop has no step of its own; decodeUTF8
    // moves i forward.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = uni::decodeUTF8(text, i);
        switch (c) {
        case '"': case '*': case '<': case '>': case '?': continue;
        case '/': case ':': case '\\': case '|': out.push_back('-'); continue;
        default: break;
        }
        if (uni::generalCategory(c) == uni::GeneralCategory::control || uni::isWhiteSpace(c))
            out.push_back(' ');
        else
            uni::appendUTF8(out, c);
    }
    return out;
}

std::string withSuffix(const std::string& artist, const std::string& title) {
    if (artist.empty() && title.empty()) return "Lyric card.png";
    std::string name = artist.empty() ? title : title.empty() ? artist : artist + " - " + title;
    return name + " (lyric card).png";
}
}  // namespace

namespace lyric_card_style {
std::string_view rawValue(LyricCardStyle style) {
    switch (style) {
    case LyricCardStyle::poster: return "poster";
    case LyricCardStyle::paper: return "paper";
    default: return "aura";
    }
}
// Searches by way of rawValue, so the two directions cannot drift apart; a style missing from
// allCases would not be found.
std::optional<LyricCardStyle> fromRawValue(std::string_view raw) {
    for (auto s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}
std::string_view title(LyricCardStyle style) {
    switch (style) {
    case LyricCardStyle::poster: return "Poster";
    case LyricCardStyle::paper: return "Paper";
    default: return "Aura";
    }
}
std::string_view symbol(LyricCardStyle style) {
    switch (style) {
    case LyricCardStyle::poster: return "textformat";
    case LyricCardStyle::paper: return "text.quote";
    default: return "sparkles";
    }
}
const LyricCardTextBox& textBox(LyricCardStyle style) {
    // The values follow the field order of LyricCardTextBox: width, height, largest and smallest
    // font size, leading, spacing, run gap, glyph scale, uppercase. Reordering the fields would
    // silently change their meaning.
    static const LyricCardTextBox aura{880, 600, 84, 38, 1.16, 0.42, 0.55, 1.0, false};
    static const LyricCardTextBox poster{904, 640, 136, 44, 1.02, 0.26, 0.5, 0.8, true};
    static const LyricCardTextBox paper{880, 700, 96, 36, 1.28, 0.5, 0.7, 0.98, false};
    switch (style) {
    case LyricCardStyle::poster: return poster;
    case LyricCardStyle::paper: return paper;
    default: return aura;
    }
}
}  // namespace lyric_card_style

namespace LyricCard {

// The steps depend on their order. "  .. Hi  there. " is first joined to ".. Hi there.", then
// loses its leading dots and blank, and last its final dot, leaving "Hi there".
std::string clean(std::string_view text) {
    const std::string mapped = mapScalars(text);
    std::string joined;
    std::size_t i = 0;
    while (i < mapped.size()) {
        const std::size_t j = mapped.find(' ', i);
        const std::size_t end = j == std::string::npos ? mapped.size() : j;
        if (end > i) {
            if (!joined.empty()) joined.push_back(' ');
            joined.append(mapped, i, end - i);
        }
        i = end + 1;
    }
    // The graphemes are views into joined, which must stay alive and unchanged until join has
    // copied them.
    std::vector<std::string_view> chars = uni::graphemes(joined);
    std::size_t first = 0;
    while (first < chars.size() && (chars[first] == "." || chars[first] == " ")) ++first;
    chars.erase(chars.begin(), chars.begin() + std::ptrdiff_t(first));
    // The end is trimmed after this cut, because the cut itself can leave a blank, dot or hyphen
    // last.
    if (chars.size() > kPartCharacters) chars.resize(kPartCharacters);
    trimEnd(chars);
    return join(chars);
}

std::string fileName(std::string_view title, std::string_view artist) {
    const std::string cleanTitle = clean(title), cleanArtist = clean(artist);
    std::string name = withSuffix(cleanArtist, cleanTitle);
    if (name.size() <= maximumFileNameBytes) return name;
    // Too long for the file system: take characters off the longer part's end.
    std::vector<std::string_view> t = uni::graphemes(cleanTitle), a = uni::graphemes(cleanArtist);
    std::size_t tBytes = cleanTitle.size(), aBytes = cleanArtist.size();
    auto bytesOf = [](const std::vector<std::string_view>& chars) {
        std::size_t n = 0;
        for (auto c : chars) n += c.size();
        return n;
    };
    // Mirrors withSuffix in bytes and must change with it: 14 for "Lyric card.png", otherwise both
    // parts, 3 for " - " if both exist, and 17 for " (lyric card).png".
    auto total = [&] {
        if (aBytes == 0 && tBytes == 0) return std::size_t(14);
        return aBytes + tBytes + (aBytes && tBytes ? 3 : 0) + 17;
    };
    // Two parts of 240 bytes in three-byte characters total 500. On a tie the title is shortened
    // first, then the parts take turns down to 117 each, total 254. The longer part cannot be
    // empty while the total is over the limit, so pop_back has something to remove.
    while (total() > maximumFileNameBytes) {
        auto& part = aBytes > tBytes ? a : t;
        part.pop_back();
        trimEnd(part);
        tBytes = bytesOf(t);
        aBytes = bytesOf(a);
    }
    return withSuffix(join(a), join(t));
}

}  // namespace LyricCard
}  // namespace tolvin
