/*
 * Picks the extra links of each constellation page from a finished layout and computes the flare's
 * angle and the halo's size. Candidates are gathered in order of preference, repeated words first
 * and then shuffled near pairs, and a greedy pass accepts those that keep clear of stars and other
 * lines until the page's budget is spent. The layout is only read, and the random choices depend
 * on its seed and the page index alone.
 */
#include "core/Lyrics/StarExtras.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/Lyrics/SeededRandom.h"
#include "platform/text/Unicode.h"

namespace tolvin::StarExtras {

namespace uc = platform::unicode;
using constellation_geometry::distanceToSegment;
using constellation_geometry::properlyCross;
using Edge = StarLayout::Edge;

// Whole UTF-8 sequences are copied by their byte range, since decoding moves i past each one. Text
// with no letter or digit gives an empty key, which links() never matches.
std::string key(std::string_view text) {
    const std::string lower = uc::lowercased(text);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const std::size_t b = i;
        const char32_t c = uc::decodeUTF8(lower, i);
        if (uc::isAlphanumeric(c)) out.append(lower, b, i - b);
    }
    return out;
}

std::vector<Edge> links(const StarLayout& layout, int pageIndex) {
    const ConstellationPage& page = layout.pages[static_cast<std::size_t>(pageIndex)];
    const int u = page.words.lowerBound, v = page.words.upperBound, n = v - u;
    std::vector<Edge> accepted;
    if (n < wordsPerLink) return accepted;
    // Rounded down, so 9 words allow 2 links.
    const std::size_t budget = static_cast<std::size_t>(n / wordsPerLink);
    const double r = layout.style.ringRadius;
    auto star = [&](int w) { return layout.placements[static_cast<std::size_t>(w)].star; };

    std::vector<Edge> chain;
    for (const Edge& e : layout.edges)
        if (page.words.contains(e.from) && page.words.contains(e.to)) chain.push_back(e);

    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    for (int w = u; w < v; ++w) keys.push_back(key(layout.words[static_cast<std::size_t>(w)].text));

    std::vector<Edge> candidates;
    for (int w = u; w < v; ++w) {
        const std::string& k = keys[static_cast<std::size_t>(w - u)];
        if (k.empty()) continue;
        // Searches backwards from two places before, because the word directly before is already
        // joined by the chain, and stops at the nearest repeat.
        for (int i = w - 2; i >= u; --i) {
            if (keys[static_cast<std::size_t>(i - u)] == k) {
                candidates.push_back({i, w});
                break;
            }
        }
    }
    struct Keyed {
        std::uint64_t key;
        Edge edge;
    };
    std::vector<Keyed> random;
    // The starting state comes from the seed and the page index, so a page gets the same links
    // whether it is asked for alone or with the whole song.
    SeededRandom rng(layout.seed + static_cast<std::uint64_t>(static_cast<std::int64_t>(pageIndex) + 1) * SeededRandom::gamma);
    for (int w = u; w < v; ++w) {
        // One number is drawn per existing pair, in a fixed order; sorting by those numbers
        // shuffles the pairs. A page of 5 words has 5 such pairs.
        for (int back = 2; back <= reach; ++back)
            if (w - back >= u) random.push_back({rng.next(), {w - back, w}});
    }
    std::stable_sort(random.begin(), random.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (const Keyed& k : random) candidates.push_back(k.edge);

    std::vector<int> used(static_cast<std::size_t>(n), 0);
    auto sharesWord = [](const Edge& a, const Edge& b) { return a.from == b.from || a.from == b.to || a.to == b.from || a.to == b.to; };
    for (const Edge& c : candidates) {
        if (accepted.size() >= budget) break;
        // A repeated word two or three places back also turns up among the random pairs, so the
        // same link can come round twice.
        if (std::find(accepted.begin(), accepted.end(), c) != accepted.end()) continue;
        if (used[static_cast<std::size_t>(c.from - u)] >= linksPerStar || used[static_cast<std::size_t>(c.to - u)] >= linksPerStar)
            continue;
        const platform::Point a = star(c.from), b = star(c.to);
        if (!(a.distance(b) > 2 * r)) continue;
        // Links that share a word meet at its star, which does not count as a crossing.
        auto crosses = [&](const Edge& other) {
            return !sharesWord(c, other) && properlyCross(a, b, star(other.from), star(other.to));
        };
        if (std::any_of(chain.begin(), chain.end(), crosses) || std::any_of(accepted.begin(), accepted.end(), crosses))
            continue;
        // A link passing within a ring radius of a third star would look joined to it.
        bool nearStar = false;
        for (int w = u; w < v && !nearStar; ++w)
            nearStar = w != c.from && w != c.to && distanceToSegment(star(w), a, b) < r;
        if (nearStar) continue;
        accepted.push_back(c);
        ++used[static_cast<std::size_t>(c.from - u)];
        ++used[static_cast<std::size_t>(c.to - u)];
    }
    std::sort(accepted.begin(), accepted.end(),
              [](const Edge& x, const Edge& y) { return x.to != y.to ? x.to < y.to : x.from < y.from; });
    return accepted;
}

std::vector<Edge> links(const StarLayout& layout) {
    std::vector<Edge> out;
    for (int p = 0; p < static_cast<int>(layout.pages.size()); ++p) {
        const auto page = links(layout, p);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

double flareAngle(double clock, bool motion) {
    if (!motion || !std::isfinite(clock)) return 0;
    // Whole turns are removed before scaling: a clock of 25 s is 1.25 turns, which gives a quarter
    // turn.
    return 2 * std::numbers::pi * std::fmod(flareTurns * clock, 1.0);
}

double ringScale(double kick, bool motion) {
    // The negated test also sends a NaN kick to the resting size. A kick of 0.5 gives 1.125, and
    // anything from 1 up gives 1.25.
    if (!motion || !(kick >= 0)) return 1;
    return 1 + ringKick * std::min(kick, 1.0);
}

}  // namespace tolvin::StarExtras
