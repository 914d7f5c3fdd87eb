/*
 * Rates how well a lyrics candidate fits the song asked for and picks the best of a list. Each
 * candidate is tested on duration, title and artist in that order, and a failed test drops it; the
 * survivors get a weighted sum with small bonuses and deductions. Titles and artists are compared
 * as normalized text, first for equality and then by the share of neighbouring character pairs
 * they have in common. No state is kept between calls.
 */
#include "core/Lyrics/LyricsMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

std::string withoutSpaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// The added spaces make the search match whole words: "art" is not found in "heart". An empty nb
// must be refused first, because its needle of two spaces would be found in the padding of an
// empty na.
bool containsNormalized(const std::string& na, const std::string& nb) {
    if (nb.empty()) return false;
    const std::string hay = " " + na + " ";
    const std::string needle = " " + nb + " ";
    return hay.find(needle) != std::string::npos;
}

}  // namespace

bool LyricsMatch::containsWord(std::string_view a, std::string_view b) {
    return containsNormalized(LyricsQuery::normalize(a), LyricsQuery::normalize(b));
}

// Twice the shared pairs over all pairs: "night" and "nacht" have four each and share "ht", giving
// 2 * 1 / 8 = 0.25. Inputs under two characters have no pairs, so they score by equality alone,
// which also keeps size() - 1 from wrapping.
double LyricsMatch::dice(const std::vector<std::string_view>& x, const std::vector<std::string_view>& y) {
    if (x.size() < 2 || y.size() < 2) return x == y ? 1 : 0;
    // Bigrams as views into one joined buffer would cost a copy; a pair of views compares the same.
    using Bigram = std::pair<std::string_view, std::string_view>;
    std::vector<Bigram> bag;
    bag.reserve(x.size() - 1);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) bag.emplace_back(x[i], x[i + 1]);
    std::sort(bag.begin(), bag.end());
    // Lets each pair of x be matched once. For "aa" against "aaa" the single pair counts once,
    // giving 2 / 3; without the marks it would count twice and the result would pass 1.
    std::vector<bool> taken(bag.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i + 1 < y.size(); ++i) {
        const Bigram g(y[i], y[i + 1]);
        // Needs the sorted bag: equal pairs lie side by side, so stepping on from the first
        // reaches any that is not yet taken.
        auto it = std::lower_bound(bag.begin(), bag.end(), g);
        while (it != bag.end() && *it == g && taken[static_cast<std::size_t>(it - bag.begin())]) ++it;
        if (it != bag.end() && *it == g) {
            taken[static_cast<std::size_t>(it - bag.begin())] = true;
            ++matches;
        }
    }
    return 2.0 * static_cast<double>(matches) / static_cast<double>((x.size() - 1) + (y.size() - 1));
}

double LyricsMatch::dice(std::string_view x, std::string_view y) { return dice(uc::graphemes(x), uc::graphemes(y)); }

double LyricsMatch::similarity(std::string_view a, std::string_view b) {
    const std::string na = LyricsQuery::normalize(a);
    const std::string nb = LyricsQuery::normalize(b);
    if (na.empty() || nb.empty()) return 0;
    if (na == nb) return 1;
    // A difference in spacing alone, as in "sun flower" and "sunflower", ranks just below
    // equality.
    if (withoutSpaces(na) == withoutSpaces(nb)) return 0.98;
    const auto ga = uc::graphemes(na);
    const auto gb = uc::graphemes(nb);
    const double d = dice(ga, gb);
    const bool bShorter = gb.size() < ga.size();
    const std::string& shorter = bShorter ? nb : na;
    const std::string& longer = bShorter ? na : nb;
    // Lengths count graphemes, not bytes. "hello" in "hello you" is 5 of 9, over half, so its 0.67
    // rises to 0.9; in "hello again" it is 5 of 11 and keeps the plain pair score.
    const double shortLen = static_cast<double>(bShorter ? gb.size() : ga.size());
    const double longLen = static_cast<double>(bShorter ? ga.size() : gb.size());
    // Both are already normalized, and normalize is idempotent, so the containment test
    // can work on them directly.
    if (shortLen >= 3 && shortLen / longLen >= 0.5 && containsNormalized(longer, shorter)) return std::max(d, 0.9);
    return d;
}

// None means rejected, which differs from a low score. The highest possible result is 1.08, so it
// is not a fraction of 1.
std::optional<double> LyricsMatch::score(const LyricsCandidate& c, const LyricsQuery& q) {
    bool compared = false;
    if (q.duration > 0 && c.duration && *c.duration > 0) {
        if (!(std::fabs(*c.duration - q.duration) <= durationTolerance)) return std::nullopt;
        compared = true;
    }

    const std::string qCleanTitle = LyricsQuery::cleanTitle(q.title);
    const std::string cCleanTitle = LyricsQuery::cleanTitle(c.title);
    // Taking the better of the cleaned and the full titles means cleaning can raise the score but
    // not lower it.
    const double t = std::max(similarity(cCleanTitle, qCleanTitle), similarity(c.title, q.title));
    if (t < 0.5) return std::nullopt;

    // Without an artist in the query this stays 1, so the title alone decides.
    double a = 1;
    if (!uc::trimSpacesAndTabs(q.artist).empty()) {
        const std::string qPrimary = LyricsQuery::primaryArtist(q.artist);
        const std::string cPrimary = LyricsQuery::primaryArtist(c.artist);
        // The containment tests run both ways, so a primary artist named within the other side's
        // longer credit still earns 0.9.
        a = std::max({similarity(LyricsQuery::cleanArtist(c.artist), LyricsQuery::cleanArtist(q.artist)),
                      similarity(cPrimary, qPrimary), containsWord(c.artist, qPrimary) ? 0.9 : 0.0,
                      containsWord(q.artist, cPrimary) ? 0.9 : 0.0});
        if (a < 0.4) return std::nullopt;
    }

    // With t = 0.9 and a = 1 this is 0.585 + 0.35 = 0.935, and synced lyrics lift it to 1.015.
    double s = 0.65 * t + 0.35 * a;
    if (c.hasSynced) s += 0.08;
    // A title counts as decorated when cleaning changes more than its white space. The deduction
    // applies only if the query's own title is plain.
    const bool hitDecorated = cCleanTitle != uc::collapseWhiteSpace(c.title);
    const bool queryPlain = qCleanTitle == uc::collapseWhiteSpace(q.title);
    if (hitDecorated && queryPlain) s -= 0.03;
    // The query has a length but the candidate's could not be checked against it.
    if (q.duration > 0 && !compared) s -= 0.05;
    return s;
}

std::optional<LyricsCandidate> LyricsMatch::best(const std::vector<LyricsCandidate>& candidates, const LyricsQuery& q) {
    const LyricsCandidate* held = nullptr;
    double heldScore = 0;
    // An unknown length counts as infinitely far, so on equal scores a candidate with a known
    // length wins.
    auto distance = [&q](const LyricsCandidate& c) {
        if (!c.duration) return std::numeric_limits<double>::infinity();
        return std::fabs(*c.duration - q.duration);
    };
    for (const LyricsCandidate& c : candidates) {
        const auto s = score(c, q);
        if (!s || *s < minimumScore) continue;
        // Strictly greater, so on a full tie the earlier candidate stays.
        if (!held || *s > heldScore) {
            held = &c;
            heldScore = *s;
        } else if (*s == heldScore && q.duration > 0 && c.duration && distance(c) < distance(*held)) {
            // The scores are equal here, so heldScore needs no update.
            held = &c;
        }
    }
    if (!held) return std::nullopt;
    return *held;
}

}  // namespace tolvin
