/*
 * Builds the constellation pages from measured words, and separately the background star field.
 * Each line is cut into chunks, each chunk is arranged as a cluster around its own centre and
 * split in halves if it comes out too large, and each resulting cluster becomes a page whose
 * origin is chosen against the page before it. One seeded generator runs through all of this, so
 * the same input gives the same sky, and adding, dropping or reordering a draw changes everything
 * after it. Words and placements are appended in step, so a page's word range indexes both.
 */
#include "core/Lyrics/StarLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kStarTwoPi = 2 * std::numbers::pi;

Rect rectCentredOn(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }

// Union that keeps degenerate rectangles (a zero-sized label still marks its point).
Rect uniteKeepingPoints(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    const double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect outsetBy(const Rect& r, double d) { return {r.minX() - d, r.minY() - d, r.width() + 2 * d, r.height() + 2 * d}; }

double vectorLength(Point p) { return std::hypot(p.x, p.y); }

// Twice the signed area of the triangle a, b, c: the sign tells on which side of the line a-b the
// point c lies, and 0 means on it.
double orientationOf(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// The segment pulled in by `by` at both ends when it is longer than twice that.
std::pair<Point, Point> shortenedSegment(Point a, Point b, double by) {
    const Point d = b - a;
    const double len = vectorLength(d);
    // Short segments come back whole, which also keeps a zero length out of the division below.
    if (!(len > 2 * by)) return {a, b};
    const Point u = d * (1 / len);
    return {a + u * by, b - u * by};
}

// Works out both footprints of a word at once. The reserved one holds the resting label and star,
// the big one adds the grown label and a larger star, so it always contains the first. Each is
// widened by half the spacing, so two footprints that do not overlap leave the full spacing
// between their contents.
WordPlacement makeWordPlacement(Point s, WordPlacement::Side side, Size size, double g, const StarLayout::Style& style) {
    const double r = style.ringRadius;
    const double labelOffset = 0.55 * r + style.labelGap;
    const Point dir = WordPlacement::direction(side);
    WordPlacement p;
    p.star = s;
    p.side = side;
    p.size = size;
    p.grow = g;
    // The middle of the label edge that faces the star. Growth keeps this point still: a label 20
    // high hung 10 below its star has its centre at 20, and at 1.5 times its size the centre moves
    // to 25 while the top edge stays at 10.
    p.emphasisAnchor = s + dir * labelOffset;
    p.label = p.emphasisAnchor + Point{dir.x * size.width / 2, dir.y * size.height / 2};
    p.reserved = outsetBy(uniteKeepingPoints(rectCentredOn(p.label, size.width, size.height), rectCentredOn(s, 0.9 * r, 0.9 * r)), style.spacing / 2);
    const Point grownCentre = p.emphasisAnchor + (p.label - p.emphasisAnchor) * g;
    p.big = uniteKeepingPoints(p.reserved, outsetBy(uniteKeepingPoints(rectCentredOn(grownCentre, g * size.width, g * size.height),
                                           rectCentredOn(s, 2.5 * r, 2.5 * r)),
                                     style.spacing / 2));
    return p;
}

// Shifts every absolute position together; a field left behind would break the later overlap
// tests.
void movePlacement(WordPlacement& p, Point by) {
    p.star = p.star + by;
    p.label = p.label + by;
    p.emphasisAnchor = p.emphasisAnchor + by;
    p.reserved = p.reserved.offsetBy(by.x, by.y);
    p.big = p.big.offsetBy(by.x, by.y);
}

double areaOf(const Rect& r) { return r.width() * r.height(); }

}  // namespace

namespace constellation_geometry {

bool properlyCross(Point a, Point b, Point c, Point d) {
    const double o1 = orientationOf(a, b, c), o2 = orientationOf(a, b, d);
    const double o3 = orientationOf(c, d, a), o4 = orientationOf(c, d, b);
    // Touching or collinear segments do not count, so two chain lines that meet at a star are not
    // reported as crossing.
    if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0) return false;
    return ((o1 > 0) != (o2 > 0)) && ((o3 > 0) != (o4 > 0));
}

double distanceToSegment(Point p, Point a, Point b) {
    const Point ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    // A segment of zero length is measured from its first point. Clamping t keeps the nearest
    // point between the two ends.
    double t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return p.distance(a + ab * t);
}

}  // namespace constellation_geometry

using constellation_geometry::distanceToSegment;
using constellation_geometry::properlyCross;

Point WordPlacement::direction(Side side) {
    switch (side) {
    case Side::below: return {0, 1};
    case Side::above: return {0, -1};
    case Side::right: return {1, 0};
    case Side::left: break;
    }
    return {-1, 0};
}

Rect WordPlacement::labelRect(double scale) const { return rectCentredOn(labelCentre(scale), size.width * scale, size.height * scale); }

std::uint64_t StarLayout::seedFor(std::string_view key) { return LyricsScatter::id(key); }

// Keeps the full-width strip below or above the avoided rectangle, whichever is taller, with ties
// going to the one below. With safe from 0 to 600, avoid from 250 to 300 and a gap of 20, the
// strips are 280 and 230 high, so the lower one wins.
Rect StarLayout::areaFor(const Rect& safe, const Rect& avoid, double gap) {
    if (avoid.isEmpty() || !avoid.intersects(safe)) return safe;
    const Rect after{safe.minX(), avoid.maxY() + gap, safe.width(), std::max(safe.maxY() - avoid.maxY() - gap, 0.0)};
    const Rect before{safe.minX(), safe.minY(), safe.width(), std::max(avoid.minY() - gap - safe.minY(), 0.0)};
    return after.height() >= before.height() ? after : before;
}

// The number of pages is the larger of what the summed width and the word limit ask for, held
// between 1 and the word count so that no page is empty.
std::vector<WordRange> StarLayout::chunks(const std::vector<ConstellationWord>& words, const Style& style,
                                          const Rect& area) {
    std::vector<WordRange> out;
    const auto n = static_cast<std::int64_t>(words.size());
    if (n == 0) return out;
    double sum = 0;
    for (const auto& w : words) sum += w.size.width + 2 * style.spacing;
    const double byWidth = std::ceil(sum / std::max(1.4 * area.width(), 1.0));
    const double byCount = std::ceil(static_cast<double>(n) / std::max(style.maxWordsPerPage, 1));
    double kd = std::max(byWidth, byCount);
    if (!(kd >= 1)) kd = 1;  // also NaN from an unmeasured word
    if (kd > static_cast<double>(n)) kd = static_cast<double>(n);
    const auto k = static_cast<std::int64_t>(kd);
    out.reserve(static_cast<std::size_t>(k));
    // Integer division spreads the remainder: 10 words on 3 pages give the ranges 0 to 3, 3 to 6
    // and 6 to 10. The 64-bit products cannot overflow here.
    for (std::int64_t j = 1; j <= k; ++j)
        out.push_back({static_cast<int>(n * (j - 1) / k), static_cast<int>(n * j / k)});
    return out;
}

// Draws a side for the label among those that do not point back toward the previous star, where
// the joining line arrives. Below and above weigh twice as much as left and right: with the
// previous star straight to the left, below, above and right have chances of 2, 2 and 1 in 5.
WordPlacement::Side StarLayout::side(Point awayFrom, Point at, SeededRandom& rng) {
    const Point d = awayFrom - at;
    const Point v = d * (1 / std::max(vectorLength(d), 0.000001));
    WordPlacement::Side allowed[4];
    double weights[4];
    int n = 0;
    double total = 0;
    for (auto s : WordPlacement::allSides) {
        const Point dir = WordPlacement::direction(s);
        if (dir.x * v.x + dir.y * v.y < 0.35) {
            allowed[n] = s;
            weights[n] = (s == WordPlacement::Side::below || s == WordPlacement::Side::above) ? 2 : 1;
            total += weights[n];
            ++n;
        }
    }
    // Drawn before the early return, so each call takes exactly one number from the stream.
    const double u = rng.unit();
    if (n == 0) return WordPlacement::Side::below;
    double pick = u * total;
    for (int i = 0; i < n; ++i) {
        if (pick < weights[i]) return allowed[i];
        pick -= weights[i];
    }
    // Reached only when rounding leaves pick just past the last weight.
    return allowed[n - 1];
}

// Either word may grow while the other rests, so each big footprint is tested against the other's
// reserved one. Two grown footprints may overlap.
bool StarLayout::fits(const WordPlacement& c, const std::vector<WordPlacement>& placed) {
    for (const auto& p : placed)
        if (p.reserved.intersects(c.big) || p.big.intersects(c.reserved)) return false;
    return true;
}

bool StarLayout::segment(Point a, Point b, const Rect& r) {
    // A segment lying wholly inside crosses no side, so its ends are tested first.
    if (r.contains(a) || r.contains(b)) return true;
    const Point c0{r.minX(), r.minY()}, c1{r.maxX(), r.minY()}, c2{r.maxX(), r.maxY()}, c3{r.minX(), r.maxY()};
    return properlyCross(a, b, c0, c1) || properlyCross(a, b, c1, c2) || properlyCross(a, b, c2, c3) ||
           properlyCross(a, b, c3, c0);
}

// Tests the line from the last placed star to a candidate in both directions: the new line against
// the labels already there, and the earlier lines against the new label. Strict mode adds the
// grown labels and the distance to the earlier stars. It relies on `from` being the last entry of
// placed.
bool StarLayout::lineIsClear(const WordPlacement& from, const WordPlacement& to, const std::vector<WordPlacement>& placed,
                             bool strict, const Style& style) {
    const double r = style.ringRadius;
    const Point F = from.star, T = to.star;
    if (!(F.distance(T) > 2 * r)) return false;
    // Trimmed at both ends so that the part near each star does not count as hitting a label
    // beside it.
    const auto [fs, ts] = shortenedSegment(F, T, 0.6 * r);
    const Rect toLabel = to.labelRect(1);
    if (segment(fs, ts, toLabel)) return false;
    for (const auto& p : placed)
        if (segment(fs, ts, p.labelRect(1))) return false;
    const Rect toGrown = to.labelRect(to.grow);
    for (std::size_t j = 1; j < placed.size(); ++j) {
        const Point a = placed[j - 1].star, b = placed[j].star;
        const auto [as, bs] = shortenedSegment(a, b, 0.6 * r);
        if (segment(as, bs, toLabel)) return false;
        // The last chain line ends at the star where the new one begins, so it is left out of the
        // crossing test.
        if (j + 1 < placed.size() && properlyCross(a, b, F, T)) return false;
        if (strict && segment(as, bs, toGrown)) return false;
    }
    if (!strict) return true;
    if (segment(fs, ts, toGrown) || segment(fs, ts, from.labelRect(from.grow))) return false;
    for (std::size_t i = 0; i + 1 < placed.size(); ++i)
        if (distanceToSegment(placed[i].star, F, T) < 1.2 * r) return false;
    return true;
}

// Places the words one after another, each near the one before, by scoring random candidates and
// relaxing the rules when none passes. The result is centred on (0, 0), and its words carry sizes
// that may have been reduced to fit the area.
StarLayout::Cluster StarLayout::place(const std::vector<ConstellationWord>& input, Size area, const Style& style,
                                      SeededRandom& rng) {
    const double W = area.width, H = area.height;
    const double r = style.ringRadius;
    Cluster out;
    out.words = input;
    std::vector<double> grows;
    grows.reserve(input.size());
    double tallest = input.empty() ? 16 : 0;
    for (auto& w : out.words) {
        // Scales a word down, keeping its proportions, to at most 45 % of the width and 20 % of
        // the height. In an area 1000 wide a word of 600 becomes 450, and its growth is then
        // capped at 600 / 450, about 1.33.
        const double s = std::min(0.45 * W / std::max(w.size.width, 1.0), 0.2 * H / std::max(w.size.height, 1.0));
        if (s < 1) w.size = {w.size.width * s, w.size.height * s};
        grows.push_back(std::max(1.0, std::min({style.emphasis, 0.6 * W / std::max(w.size.width, 1.0),
                                                0.26 * H / std::max(w.size.height, 1.0)})));
        tallest = std::max(tallest, w.size.height);
    }
    // The unit for step lengths and scores, so spacing follows the type size.
    const double U = std::max(tallest, r);

    auto& placed = out.placements;
    placed.reserve(input.size());
    Rect placedUnion;
    Point starSum;
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        const Size size = out.words[i].size;
        const double g = grows[i];
        if (placed.empty()) {
            const auto s = rng.unit() < 0.5 ? WordPlacement::Side::below : WordPlacement::Side::above;
            placed.push_back(makeWordPlacement({0, 0}, s, size, g, style));
        } else {
            const WordPlacement& P = placed.back();
            const std::size_t count = placed.size();
            const Point centroid = starSum * (1.0 / static_cast<double>(count));
            const double firstX = placed.front().star.x;
            Point previousStep;
            if (count >= 2) previousStep = P.star - placed[count - 2].star;
            // How the attempts loosen: the farthest step goes from 6 to 14.8 units while the size
            // limits widen. The second attempt drops the strict line test, the third allows the
            // full height, the fourth lets a run pass at a cost, and the fifth asks only that the
            // footprints fit.
            static constexpr double spreads[5] = {1.0, 1.6, 2.4, 3.2, 3.2};
            static constexpr double slacks[4] = {1.0, 1.35, 1.7, 1.7};
            std::optional<WordPlacement> found;
            for (int attempt = 0; attempt < 5 && !found; ++attempt) {
                std::optional<WordPlacement> best;
                double bestScore = 0;
                for (int t = 0; t < 64; ++t) {
                    // Each try takes four numbers, for angle, distance, side and jitter, before
                    // any test can reject it, so a rejection does not shift the draws of the tries
                    // after it.
                    const double theta = rng.unit() * kStarTwoPi;
                    const double R = U * (2 + 4 * rng.unit() * spreads[attempt]);
                    const Point star = P.star + Point{std::cos(theta), std::sin(theta)} * R;
                    const auto s = side(P.star, star, rng);
                    const double j = rng.unit();
                    WordPlacement c = makeWordPlacement(star, s, size, g, style);
                    if (!fits(c, placed)) continue;
                    // Three stars already moving the same way across, with a fourth that goes on
                    // or turns back by less than 0.3 units, would read as a plain staircase.
                    bool run = false;
                    if (count >= 3) {
                        const double x1 = placed[count - 3].star.x, x2 = placed[count - 2].star.x, x3 = P.star.x;
                        const double dx = star.x - x3;
                        run = (x2 - x1 > 0 && x3 - x2 > 0 && dx > -0.3 * U) || (x2 - x1 < 0 && x3 - x2 < 0 && dx < 0.3 * U);
                    }
                    if (attempt < 4) {
                        // The grown footprint counts too, so emphasising a word does not push the
                        // cluster past its limits.
                        const Rect all = uniteKeepingPoints(uniteKeepingPoints(placedUnion, c.reserved), c.big);
                        const double slack = slacks[attempt];
                        if (!(all.width() <= std::min(0.7 * W, W * style.clusterWidth * slack))) continue;
                        const double maxH = attempt < 2 ? H * style.clusterHeight * slack : H;
                        if (!(all.height() <= maxH)) continue;
                        if (run && attempt != 3) continue;
                        if (!lineIsClear(P, c, placed, attempt == 0, style)) continue;
                    }
                    const Point step = star - P.star;
                    const double d = vectorLength(step);
                    // Lower is better. Long steps, distance from the middle of the stars so far
                    // and sideways drift from the first star all cost, in units of U; the jitter
                    // keeps the choice from always being the tightest.
                    double score = 0.8 * j + d / U + 0.5 * star.distance(centroid) / U + 0.2 * std::fabs(star.x - firstX) / U;
                    if (run) score += 8;
                    const double prevLen = vectorLength(previousStep);
                    // Turns of less than about 37 degrees look straight and those beyond about 148
                    // double back, so both are penalised. The length checks keep zero out of the
                    // division.
                    if (count >= 2 && d > 0 && prevLen != 0) {
                        const double cosine = (step.x * previousStep.x + step.y * previousStep.y) / (d * prevLen);
                        if (cosine > 0.8) score += 2.5;
                        if (cosine < -0.85) score += 2;
                    }
                    if (!best || score < bestScore) {
                        best = c;
                        bestScore = score;
                    }
                }
                found = best;
            }
            if (!found) {
                // A large enough ring clears every placed rectangle; the cap only guards
                // against sizes that are not numbers.
                const double stepOut = U > 0 ? U : 1;
                double R = 2 * stepOut;
                // Walks outwards in rings of 24 directions and takes the first position that fits.
                // It draws no random numbers and ignores the line and size rules.
                for (int ring = 0; ring < 100000 && !found; ++ring, R += stepOut) {
                    for (int k = 0; k < 24 && !found; ++k) {
                        const double a = static_cast<double>(k) / 24 * kStarTwoPi;
                        const Point star = P.star + Point{std::cos(a), std::sin(a)} * R;
                        for (auto s : WordPlacement::allSides) {
                            WordPlacement c = makeWordPlacement(star, s, size, g, style);
                            if (fits(c, placed)) {
                                found = c;
                                break;
                            }
                        }
                    }
                }
                if (!found) found = makeWordPlacement(P.star + Point{R, 0}, WordPlacement::Side::below, size, g, style);
            }
            placed.push_back(*found);
        }
        const WordPlacement& last = placed.back();
        const Rect both = uniteKeepingPoints(last.reserved, last.big);
        // The first footprint starts the union; joining it to the default rectangle would mix in
        // bounds that belong to no word.
        placedUnion = placed.size() == 1 ? both : uniteKeepingPoints(placedUnion, both);
        starSum = starSum + last.star;
    }

    if (!placed.empty()) {
        // Moves the middle of the bounds to (0, 0), so a page origin is the point where the
        // cluster's centre lands.
        const Point shift{-placedUnion.midX(), -placedUnion.midY()};
        for (auto& p : placed) movePlacement(p, shift);
        out.bounds = placedUnion.offsetBy(shift.x, shift.y);
    }
    return out;
}

// Splits a chunk in two until each part fits the area and, from 4 words up, takes no more than 60
// % of its width: 7 rejected words become 3 and 4. A single word is always accepted, which ends
// the recursion. A rejected arrangement has still used up its random numbers.
std::vector<StarLayout::Cluster> StarLayout::clusters(const std::vector<ConstellationWord>& words, Size area,
                                                      const Style& style, SeededRandom& rng) {
    Cluster c = place(words, area, style, rng);
    const std::size_t n = words.size();
    const bool accepted = area.width >= c.bounds.width() && area.height >= c.bounds.height() &&
                          (c.bounds.width() <= 0.6 * area.width || n < 4);
    std::vector<Cluster> out;
    if (accepted || n < 2) {
        out.push_back(std::move(c));
        return out;
    }
    const auto half = static_cast<std::ptrdiff_t>(n / 2);
    out = clusters(std::vector<ConstellationWord>(words.begin(), words.begin() + half), area, style, rng);
    auto second = clusters(std::vector<ConstellationWord>(words.begin() + half, words.end()), area, style, rng);
    // First half before second, so the pages keep the order in which the words are sung.
    for (auto& s : second) out.push_back(std::move(s));
    return out;
}

StarLayout::StarLayout(const std::vector<std::vector<ConstellationWord>>& lines, const Rect& safe_, const Rect& avoid,
                       std::uint64_t seed_, const Style& style_)
    : safe(safe_), area(StarLayout::areaFor(safe_, avoid, style_.spacing)), style(style_), seed(seed_) {
    SeededRandom rng(seed_);
    const double diag = std::max(std::hypot(area.width(), area.height()), 1.0);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const auto& line = lines[li];
        // Skipped lines still count in li, so a page's line number matches the caller's list.
        if (line.empty()) continue;
        for (const WordRange& chunk : chunks(line, style, area)) {
            const std::vector<ConstellationWord> part(line.begin() + chunk.lowerBound, line.begin() + chunk.upperBound);
            for (Cluster& cluster : clusters(part, area.size, style, rng)) {
                const int C = static_cast<int>(words.size());
                const int pageIndex = static_cast<int>(pages.size());
                for (auto& w : cluster.words) words.push_back(std::move(w));
                const int D = static_cast<int>(words.size());
                // Joins neighbours inside one cluster only; no line runs from one page to the
                // next.
                for (int e = C; e + 1 < D; ++e) edges.push_back({e, e + 1});

                const Rect& B = cluster.bounds;
                // The range of origins that keeps the bounds inside the area: bounds from -200 to
                // 200 in an area from 0 to 1000 allow 200 to 800. Bounds that are too large turn
                // the range round, and it then collapses to the centred position.
                double xlo = area.minX() - B.minX(), xhi = area.maxX() - B.maxX();
                if (xlo > xhi) xlo = xhi = (xlo + xhi) / 2;
                double ylo = area.minY() - B.minY(), yhi = area.maxY() - B.maxY();
                if (ylo > yhi) ylo = yhi = (ylo + yhi) / 2;
                // Points into pages, so it must not be used after the push_back at the end of this
                // block, which may move the storage.
                const ConstellationPage* previous = pages.empty() ? nullptr : &pages.back();
                Rect Q;
                if (previous) Q = previous->bounds.offsetBy(previous->origin.x, previous->origin.y);
                Point bestOrigin;
                double bestScore = 0;
                // Of 96 random origins the lowest score wins. The first page is drawn to the
                // middle of the range; later pages are compared with the page before.
                for (int k = 0; k < 96; ++k) {
                    const double x = xlo + (xhi - xlo) * rng.unit();
                    const double y = ylo + (yhi - ylo) * rng.unit();
                    double score = 0.3 * rng.unit();
                    if (!previous) {
                        score += 2 * Point{x, y}.distance({(xlo + xhi) / 2, (ylo + yhi) / 2}) / diag;
                    } else {
                        const Rect moved = B.offsetBy(x, y);
                        // The overlap is measured against the smaller of the two pages, so a
                        // complete overlap costs 3 whatever their sizes.
                        if (moved.intersects(Q))
                            score += 3 * areaOf(moved.intersection(Q)) / std::max(std::min(areaOf(Q), areaOf(B)), 1.0);
                        for (const auto& mine : cluster.placements) {
                            const Rect big = mine.big.offsetBy(x, y);
                            for (int w = previous->words.lowerBound; w < previous->words.upperBound; ++w) {
                                const Rect reserved = placements[static_cast<std::size_t>(w)].reserved.offsetBy(
                                    previous->origin.x, previous->origin.y);
                                // Much dearer than overlapping bounds: each grown word of this
                                // page that would cover a resting word of the previous page adds
                                // 4.
                                if (big.intersects(reserved)) score += 4;
                            }
                        }
                        // Cheapest when the centres are 0.4 of the area's diagonal apart, so a
                        // page neither sits on the last one nor lands at the far end.
                        score += 3 * std::fabs(Point{x, y}.distance(Q.center()) / diag - 0.4);
                    }
                    // The first candidate is taken unconditionally, so an origin is set even if
                    // the scores are not comparable.
                    if (k == 0 || score < bestScore) {
                        bestScore = score;
                        bestOrigin = {x, y};
                    }
                }
                for (auto& p : cluster.placements) {
                    p.page = pageIndex;
                    placements.push_back(p);
                }
                pages.push_back({{C, D}, static_cast<int>(li), bestOrigin, B});
            }
        }
    }
}

StarLayout::StarLayout(const std::vector<std::vector<ConstellationWord>>& lines, const Rect& safe_, const Rect& avoid,
                       std::uint64_t seed_)
    : StarLayout(lines, safe_, avoid, seed_, Style()) {}

StarField::StarField(std::uint64_t seed, int count) {
    // The mask gives the field a different starting state from a layout built with the same seed.
    SeededRandom rng(seed ^ 0x5DEECE66D1CE4E5Bull);
    if (count <= 0) return;
    stars.reserve(static_cast<std::size_t>(count));
    constexpr float pi = 3.1415925f;  // single-precision pi rounded toward zero
    for (int i = 0; i < count; ++i) {
        double u[7];
        // All seven numbers are drawn before any is used, which fixes their order whatever the
        // lines below do.
        for (double& v : u) v = rng.unit();
        const auto f = [&](int k) { return static_cast<float>(u[k]); };
        Star s;
        s.position = {u[1], u[2]};
        s.depth = 0.6f * f(0) + 0.15f;
        // Shares its first number with depth, so stars with more depth can also be larger: 0.5
        // gives a depth of 0.45 and a size between 0.6 and 2.1. Over the whole range sizes run
        // from 0.6 to 2.8.
        s.size = (1.4f * f(0) + 0.8f) * f(3) + 0.6f;
        s.brightness = 0.55f * f(4) + 0.25f;
        s.phase = (2 * f(5)) * pi;
        s.rate = 1.8f * f(6) + 0.6f;
        stars.push_back(s);
    }
}

}  // namespace tolvin
