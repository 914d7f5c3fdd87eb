/*
 * Groups timed words into phrases of one to three, picks a type variant and entry direction for a
 * phrase, and works out the spring motion and the small neighbours stacked around it. One greedy
 * step, phraseStarting, decides where a phrase ends, and both phrases and phrase walk through it,
 * so they agree on the breaks. The look depends on the words and their indices alone, with no
 * stored state, so the same song gets the same look each time. For the stack, a Layout is computed
 * first and then handed to neighbours, which moves them with the same spring.
 */
#include "core/Lyrics/KineticType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/Lyrics/LayoutMath.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace unicode = platform::unicode;

namespace {

// Compared exactly, so entries must be lower case with an ASCII apostrophe, the form leanForm
// yields.
constexpr std::array<std::string_view, 37> kLeaners = {
    "a",  "an",  "the", "of", "to",  "in",   "on",    "at",    "by", "for", "and", "or",   "but",
    "so", "as",  "is",  "my", "your", "our", "his",   "her",   "its", "their", "i",  "i'm", "we",
    "you", "it", "be",  "if", "no",  "up",   "with",  "from",  "into", "let", "all"};

constexpr int kDirections[6] = {0, 2, 1, 0, 2, 3};
constexpr KineticType::Variant kChoices[4] = {KineticType::Variant::heavy, KineticType::Variant::condensed,
                                              KineticType::Variant::serifItalic, KineticType::Variant::rounded};

// Lower-cased, only letters and the ASCII apostrophe kept.
std::string leanForm(std::string_view text) {
    const std::string lower = unicode::lowercased(text);
    std::string out;
    for (std::string_view g : unicode::graphemes(lower)) {
        if (g == "'") {
            out += g;
            continue;
        }
        // The first scalar decides for the whole grapheme, so a letter keeps its combining marks.
        std::size_t i = 0;
        if (unicode::isLetter(unicode::decodeUTF8(g, i))) out += g;
    }
    return out;
}

// Very short words lean even when unlisted, such as "oh,". A word without letters, such as "42",
// reduces to an empty form and leans too.
bool leans(std::string_view text) {
    const std::string form = leanForm(text);
    return KineticType::isLeaner(form) || unicode::graphemeCount(form) <= 2;
}

}  // namespace

std::optional<KineticType::Variant> KineticType::variant(int rawValue) {
    if (rawValue < 0 || rawValue > 5) return std::nullopt;
    return static_cast<Variant>(rawValue);
}

bool KineticType::isLeaner(std::string_view lowerCased) {
    return std::find(kLeaners.begin(), kLeaners.end(), lowerCased) != kLeaners.end();
}

// Greedy: the first word is taken whatever its length, so a valid start never gives an empty
// range. "in the night" grows 2, 6, 12 characters and stays whole; "in the morning" would reach
// 14, so "morning" starts the next phrase.
WordRange KineticType::phraseStarting(int start, const std::vector<ScriptWord>& words) {
    const int count = static_cast<int>(words.size());
    if (start < 0 || start >= count) return {start, start};
    std::size_t length = unicode::graphemeCount(words[static_cast<std::size_t>(start)].text);
    int i = start + 1;
    while (i < count && i - start < maxPhraseWords) {
        const ScriptWord& previous = words[static_cast<std::size_t>(i - 1)];
        const ScriptWord& word = words[static_cast<std::size_t>(i)];
        // A NaN difference fails the comparison and so does not join.
        if (word.line != previous.line || !(word.start - previous.start <= maxJoinGap)) break;
        // Only the word before the join has to lean; the phrase may end on any word.
        if (!leans(previous.text)) break;
        // The extra 1 is the space that text() puts between words.
        const std::size_t grown = length + 1 + unicode::graphemeCount(word.text);
        if (grown > static_cast<std::size_t>(maxPhraseLength)) break;
        length = grown;
        ++i;
    }
    return {start, i};
}

std::vector<WordRange> KineticType::phrases(const std::vector<ScriptWord>& words) {
    std::vector<WordRange> out;
    const int count = static_cast<int>(words.size());
    for (int s = 0; s < count;) {
        out.push_back(phraseStarting(s, words));
        s = out.back().upperBound;
    }
    return out;
}

// A line change always ends a phrase, so replaying from the first word of the line finds the same
// breaks as phrases() without walking the whole song.
WordRange KineticType::phrase(int containing, const std::vector<ScriptWord>& words) {
    const int w = containing;
    const int count = static_cast<int>(words.size());
    if (w < 0 || w >= count) return {w, w};
    int s = w;
    while (s > 0 && words[static_cast<std::size_t>(s - 1)].line == words[static_cast<std::size_t>(w)].line) --s;
    while (s <= w) {
        const WordRange p = phraseStarting(s, words);
        if (p.contains(w)) return p;
        s = p.upperBound;
    }
    return {w, w + 1};
}

std::string KineticType::text(WordRange phrase, const std::vector<ScriptWord>& words) {
    std::string out;
    // Only the part of the range that lies inside the words.
    const int from = std::max(phrase.lowerBound, 0);
    const int to = std::min(phrase.upperBound, static_cast<int>(words.size()));
    for (int i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out += words[static_cast<std::size_t>(i)].text;
    }
    return out;
}

// Unsigned arithmetic wraps by definition, and the shift leaves 31 bits, so the result is never
// negative and h % 4 in variant() is a valid index.
long long KineticType::hash(std::string_view text, long long seed) {
    std::uint64_t h = 1469598103934665603ull + static_cast<std::uint64_t>(seed);
    for (unsigned char b : text) h = (h ^ b) * 0x100000001B3ull;
    return static_cast<long long>(h >> 33);
}

// The order of the tests matters: length wins over line end, and line end over shortness. The seed
// is the first word's index, so a repeated phrase can look different elsewhere in the song.
KineticType::Variant KineticType::variant(WordRange phrase, const std::vector<ScriptWord>& words) {
    const int a = phrase.lowerBound;
    const int e = phrase.upperBound;
    if (a < 0 || a >= static_cast<int>(words.size())) return Variant::heavy;
    const std::string t = text(phrase, words);
    const long long h = hash(t, a);
    const std::size_t characters = unicode::graphemeCount(t);
    const bool endsLine = e >= static_cast<int>(words.size()) ||
                          words[static_cast<std::size_t>(e)].line != words[static_cast<std::size_t>(a)].line;
    const bool odd = (h & 1) != 0;
    if (characters > 9) return odd ? Variant::condensed : Variant::compressed;
    if (endsLine) return odd ? Variant::rounded : Variant::heavy;
    // The list matters here for leaners of four letters or more, such as "with" left alone because
    // "with everything" would take 15 characters.
    if ((e - a == 1 && isLeaner(unicode::lowercased(t))) || characters <= 3)
        return odd ? Variant::serifItalic : Variant::expanded;
    return kChoices[h % 4];
}

// 7 * a + 3 equals a + 3 modulo 6, so first words 0 to 5 give codes 0, 2, 3, 0, 2, 1. The long
// long keeps the product from overflowing.
int KineticType::direction(WordRange phrase) {
    const long long a = phrase.lowerBound;
    return kDirections[((7 * a + 3) % 6 + 6) % 6];  // a negative index still reads the table
}

KineticType::Heading KineticType::heading(int direction) {
    switch (direction % 4) {
    case 0: return {1, 0};
    case 1: return {0, -1};
    case 2: return {-1, 0};
    default: return {0, 1};
    }
}

// Overshoots 1 before settling: with omega 15 and damping 0.52 it peaks near 1.15 at t of about
// 0.245. Damping of 1 would make wd zero and divide by it. The negated test also turns NaN into 0.
double KineticType::spring(double t, double omega, double damping) {
    if (!(t > 0)) return 0;
    const double wd = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-damping * omega * t) * (std::cos(wd * t) + (damping * omega / wd) * std::sin(wd * t));
}

// The exact derivative of spring(), so the two formulas must change together.
double KineticType::springSpeed(double t, double omega, double damping) {
    if (!(t > 0)) return 0;
    const double wd = omega * std::sqrt(1 - damping * damping);
    return std::exp(-damping * omega * t) * (omega * omega / wd) * std::sin(wd * t);
}

std::string KineticType::atlasKey(std::string_view text, Variant variant) {
    std::string out;
    unicode::appendUTF8(out, keyPrefix);
    // One character holds the variant, which split() relies on when it reads a single digit.
    out += static_cast<char>('0' + static_cast<int>(variant));
    out += text;
    return out;
}

std::optional<KineticType::KeyParts> KineticType::split(std::string_view key) {
    std::size_t i = 0;
    // Decoding moves i past the prefix to the digit; a key that ends there is refused, while one
    // with a digit and no text is accepted.
    if (key.empty() || unicode::decodeUTF8(key, i) != keyPrefix || i >= key.size()) return std::nullopt;
    const char digit = key[i];
    if (digit < '0' || digit > '9') return std::nullopt;
    const auto v = variant(digit - '0');
    if (!v) return std::nullopt;
    return KeyParts{*v, std::string(key.substr(i + 1))};
}

KineticStack::Band KineticStack::band(double height, bool clockAtTop) {
    return {clockAtTop ? clockReserve * height : 0, height};
}

KineticStack::Layout KineticStack::layout(double height, double phraseHeight, bool clockAtTop) {
    Layout l;
    l.top = band(height, clockAtTop).lower;
    l.bottom = height;
    l.centre = (l.top + l.bottom) / 2;
    // 1.6 is Layout::height() per unit of phrase height, 1 + 2 * (0.02 + 0.28), so it must follow
    // gap and neighbourScale. A height of 1000 with the clock on top leaves 860 and caps the
    // phrase at 537.5.
    l.phraseHeight = std::max(std::min(phraseHeight, (l.bottom - l.top) / 1.6), 0.0);
    l.neighbourHeight = neighbourScale * l.phraseHeight;
    l.spacing = gap * l.phraseHeight;
    return l;
}

std::vector<KineticStack::Neighbour> KineticStack::neighbours(double age, bool motion, const Layout& layout,
                                                              Band drawn, int before, int after) {
    std::vector<Neighbour> result;
    neighbours(age, motion, layout, drawn, before, after, result);
    return result;
}

// Cross-fades two pairs: offsets -2 and 0 surrounded the previous phrase and fade out, while -1
// and +1 fade in. With motion the column shifts by one slot as t runs from 1 to 0; without it they
// fade in place.
void KineticStack::neighbours(double age, bool motion, const Layout& layout, Band drawn, int before, int after,
                              std::vector<Neighbour>& result) {
    result.clear();
    const double r = layout.neighbourHeight;
    const double o = r / 2;
    const double slot = layout.slot();
    const double s = age / fade > 0 ? std::min(age / fade, 1.0) : 0;  // NaN counts as 0
    const double in = layout_math::smoothstep(s);
    const double out = 1 - in;
    const double t = motion ? 1 - KineticType::spring(age, 15, 0.52) : 0;
    // Falls from 1 to 0 as the neighbour passes the layout's edge, so one halfway out gets 0.5.
    // The floor of 1 on the divisor avoids dividing by a zero height.
    const auto visibility = [&](double y) {
        const double overflow = std::max(layout.top - (y - o), (y + o) - layout.bottom);
        return std::max(1 - std::max(overflow, 0.0) / std::max(r, 1.0), 0.0);
    };
    // The closest centres that keep a neighbour clear of the phrase as drawn, even while the
    // spring overshoots.
    const double above = drawn.lower - layout.spacing - o;
    const double below = drawn.upper + layout.spacing + o;
    const auto add = [&](int offset, double y, double share) {
        const double opacity = neighbourOpacity * share * visibility(y);
        if (opacity > 0.001) result.push_back({offset, y, opacity});
    };
    if (before > 1 && out > 0.001) add(-2, std::min(layout.centre + (motion ? t - 2 : -1) * slot, above), out);
    if (before >= 1 && in > 0.001) add(-1, std::min(layout.centre + (motion ? t - 1 : -1) * slot, above), in);
    // Offset 0 is the current phrase as it waited below the previous one, so it needs a phrase
    // before it.
    if (before >= 1 && out > 0.001) add(0, std::max(layout.centre + (motion ? t : 1) * slot, below), out);
    if (after > 0 && in > 0.001) add(1, std::max(layout.centre + (motion ? t + 1 : 1) * slot, below), in);
}

// Turns codes 3, 7 and so on into 1, whose heading is the opposite vertical one; negative codes
// pass through unchanged.
int KineticStack::entry(int direction) { return direction >= 0 && direction % 4 == 3 ? 1 : direction; }

}  // namespace tolvin
