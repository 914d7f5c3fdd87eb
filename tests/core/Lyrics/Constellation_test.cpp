/*
 * Checks the constellation view, where each word is a star with a label. StarLayout cuts lines
 * into pages, places the words with a seeded generator and joins neighbours with edges. WordStage
 * combines that layout with word times into a frame: page opacity, word emphasis, edge progress
 * and the word in focus. CameraPath follows the current page, ConstellationMotion moves leaving
 * pages away, and StarExtras adds a few extra links. The layout must exist first, and the timed
 * words must match its words one for one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/StarExtras.h"
#include "core/Lyrics/StarLayout.h"

namespace constellation_test {

using namespace tolvin;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr double kEps = 1e-9;

// A negative width asks for an estimate of 11 per byte of text, so tests that do not care about
// sizes can leave it out.
ConstellationWord word(const std::string& text, double width = -1, double height = 22) {
    return {text, {width < 0 ? 11.0 * static_cast<double>(text.size()) : width, height}};
}

std::vector<ConstellationWord> lineOf(const std::string& text) {
    std::vector<ConstellationWord> out;
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t e = text.find(' ', b);
        if (e == std::string::npos) e = text.size();
        // Zero-length pieces are dropped, so double spaces do not make empty words.
        if (e > b) out.push_back(word(text.substr(b, e - b)));
        b = e + 1;
    }
    return out;
}

const Rect kSafe{0, 0, 900, 600};
// The strip across the top leaves an area that starts at 48, its own 40 plus a gap of 8.
const Rect kAvoid{0, 0, 900, 40};

struct LineSet {
    const char* name;
    std::vector<std::vector<ConstellationWord>> lines;
};

// Later tests pick sets by index (1 short lines, 2 long line, 3 repeats, 4 wide word), so the
// order must stay. The empty third line of the second set is deliberate input: it must produce no
// page.
std::vector<LineSet> lineSets() {
    return {
        {"one word", {lineOf("Hello")}},
        {"short lines",
         {lineOf("Coffee on the window"), lineOf("while the rain comes down"), {}, lineOf("and the city hums")}},
        {"long line", {lineOf("we were dancing in the kitchen light until the morning came and the radio went quiet")}},
        {"repeats", {lineOf("love love love me do"), lineOf("you know I love you, love"), lineOf("so please love me do")}},
        {"wide word", {{word("Supercalifragilisticexpialidocious", 1200, 40)}, lineOf("tiny")}},
    };
}

// Holds a finished layout to its rules: pages cover the words in order without gaps, labels keep
// clear of each other, and edges join neighbours within a page. It works for any seed because it
// checks relations, not positions.
void expectPagesSound(const StarLayout& l, const std::string& name) {
    int expectedWord = 0;
    std::size_t edgeCount = 0;
    for (std::size_t p = 0; p < l.pages.size(); ++p) {
        const ConstellationPage& page = l.pages[p];
        // Each page must begin where the one before ended, so no word is skipped or shown twice.
        EXPECT_EQ(page.words.lowerBound, expectedWord) << name;
        EXPECT_GT(page.words.count(), 0) << name;
        EXPECT_LE(page.words.count(), l.style.maxWordsPerPage) << name;
        expectedWord = page.words.upperBound;
        // A page of n words has n - 1 edges; none leads to the next page.
        edgeCount += static_cast<std::size_t>(page.words.count() - 1);
        // Centred on its local origin and inside the area.
        EXPECT_NEAR(page.bounds.midX(), 0, 1e-6) << name;
        EXPECT_NEAR(page.bounds.midY(), 0, 1e-6) << name;
        // Words are placed around the page's own origin, and this shift gives the position on
        // screen.
        const Rect placed = page.bounds.offsetBy(page.origin.x, page.origin.y);
        // A page larger than the area cannot lie inside it, so the containment check is left out
        // for that page.
        if (page.bounds.width() <= l.area.width() && page.bounds.height() <= l.area.height()) {
            EXPECT_GE(placed.minX(), l.area.minX() - 1e-6) << name;
            EXPECT_LE(placed.maxX(), l.area.maxX() + 1e-6) << name;
            EXPECT_GE(placed.minY(), l.area.minY() - 1e-6) << name;
            EXPECT_LE(placed.maxY(), l.area.maxY() + 1e-6) << name;
        }
        for (int i = page.words.lowerBound; i < page.words.upperBound; ++i) {
            const WordPlacement& a = l.placements[static_cast<std::size_t>(i)];
            EXPECT_EQ(a.page, static_cast<int>(p)) << name;
            EXPECT_GE(a.grow, 1) << name;
            // The space for the grown label must contain the space for the normal one, or a word
            // could collide at its starting size.
            EXPECT_LE(a.big.minX(), a.reserved.minX() + 1e-9) << name;
            EXPECT_LE(a.big.minY(), a.reserved.minY() + 1e-9) << name;
            EXPECT_GE(a.big.maxX(), a.reserved.maxX() - 1e-9) << name;
            EXPECT_GE(a.big.maxY(), a.reserved.maxY() - 1e-9) << name;
            // Starting at i + 1 visits each pair once. Both big-against-reserved directions are
            // tested because either word of a pair may be the grown one. Two grown words are not
            // compared.
            for (int j = i + 1; j < page.words.upperBound; ++j) {
                const WordPlacement& b = l.placements[static_cast<std::size_t>(j)];
                // Never overlapping at normal size; a grown word never covers a normal one.
                EXPECT_FALSE(a.reserved.intersects(b.reserved)) << name << " " << i << "/" << j;
                EXPECT_FALSE(a.big.intersects(b.reserved)) << name << " " << i << "/" << j;
                EXPECT_FALSE(a.reserved.intersects(b.big)) << name << " " << i << "/" << j;
            }
        }
    }
    // The chain of pages has to end at the last word; otherwise the final words would be missing.
    EXPECT_EQ(expectedWord, static_cast<int>(l.words.size())) << name;
    EXPECT_EQ(l.placements.size(), l.words.size()) << name;
    // This must stop the check on a mismatch, since the loop below indexes the edges by a running
    // counter.
    ASSERT_EQ(l.edges.size(), edgeCount) << name;
    std::size_t e = 0;
    for (const auto& page : l.pages)
        for (int i = page.words.lowerBound; i + 1 < page.words.upperBound; ++i, ++e)
            EXPECT_EQ(l.edges[e], (StarLayout::Edge{i, i + 1})) << name;
}

// Starts are evenly spaced across the whole layout, page breaks included. The texts come from the
// layout, so the list has exactly the length WordStage demands.
std::vector<ScriptWord> timedWords(const StarLayout& l, double start, double gap, double length) {
    std::vector<ScriptWord> out;
    for (std::size_t i = 0; i < l.words.size(); ++i) {
        const double s = start + gap * static_cast<double>(i);
        out.push_back({l.words[i].text, s, s + length, 0, true});
    }
    return out;
}

}  // namespace

TEST(StarLayout, SeedIsFnv1aOfTheKey) {
    EXPECT_EQ(StarLayout::seedFor(""), 0xCBF29CE484222325ull);
    // FNV-1a mixes in the byte by xor before it multiplies; the other order would give a different
    // number here.
    EXPECT_EQ(StarLayout::seedFor("a"), 0xAF63DC4C8601EC8Cull);
}

// The area is the larger of the bands above and below the avoided rectangle, 8 away from it. For
// the middle strip both bands are 272 high and the lower one wins. When the strip covers
// everything the result has height 0, not a negative one.
TEST(StarLayout, FittingArea) {
    const struct {
        const char* name;
        Rect avoid;
        Rect area;
    } rows[] = {
        {"empty", {}, kSafe},
        {"outside", {0, 700, 900, 40}, kSafe},
        {"top strip", kAvoid, {0, 48, 900, 552}},
        {"bottom strip", {0, 560, 900, 40}, {0, 0, 900, 552}},
        {"covering", {-10, -10, 920, 620}, {0, 618, 900, 0}},
        {"middle, equal bands", {0, 280, 900, 40}, {0, 328, 900, 272}},
    };
    for (const auto& r : rows) EXPECT_EQ(StarLayout::areaFor(kSafe, r.avoid, 8), r.area) << r.name;
}

TEST(StarLayout, ChunksSplitLongLinesEvenly) {
    const Rect area{0, 0, 900, 600};
    StarLayout::Style style;
    std::vector<ConstellationWord> ten(10, word("hi", 20));
    // Ten words exceed the limit of seven, so two chunks are needed, and they are made equal
    // instead of 7 and 3.
    EXPECT_EQ(StarLayout::chunks(ten, style, area), (std::vector<WordRange>{{0, 5}, {5, 10}}));
    std::vector<ConstellationWord> wide(4, word("wide", 600));
    // sum = 4 x 616 = 2464 over 1.4 x 900 asks for two.
    EXPECT_EQ(StarLayout::chunks(wide, style, area), (std::vector<WordRange>{{0, 2}, {2, 4}}));
    // A single word cannot be cut, however wide it is.
    EXPECT_EQ(StarLayout::chunks({word("a", 5000)}, style, area), (std::vector<WordRange>{{0, 1}}));
    EXPECT_TRUE(StarLayout::chunks({}, style, area).empty());
    std::vector<ConstellationWord> fifteen(15, word("x", 10));
    // 15 words over 7 rounds up to three chunks of five.
    EXPECT_EQ(StarLayout::chunks(fifteen, style, area), (std::vector<WordRange>{{0, 5}, {5, 10}, {10, 15}}));
}

TEST(StarLayout, OneWordCostsOneDrawForItsSide) {
    SeededRandom rng(1234);
    // The copy runs ahead by one draw. Equal states afterwards prove that place took exactly one
    // number, which keeps later pages on the same stream.
    SeededRandom probe = rng;
    const bool below = probe.unit() < 0.5;
    const auto c = StarLayout::place({word("Hello")}, {900, 552}, StarLayout::Style(), rng);
    EXPECT_EQ(rng.state, probe.state);
    ASSERT_EQ(c.placements.size(), 1u);
    // A lone word goes below or above with equal chance; the side places are not used.
    EXPECT_EQ(c.placements[0].side, below ? WordPlacement::Side::below : WordPlacement::Side::above);

    const StarLayout l({lineOf("Hello")}, kSafe, kAvoid, 99);
    ASSERT_EQ(l.pages.size(), 1u);
    EXPECT_EQ(l.pages[0].words, (WordRange{0, 1}));
    EXPECT_TRUE(l.edges.empty());
}

// A word may take at most 45 % of the area's width. 1000 becomes 405, a factor of 0.405, and the
// height shrinks by the same factor from 50 to 20.25.
TEST(StarLayout, WideWordShrinksInProportion) {
    SeededRandom rng(3);
    const auto c = StarLayout::place({word("enormous", 1000, 50)}, {900, 552}, StarLayout::Style(), rng);
    const Size s = c.words[0].size;
    EXPECT_NEAR(s.width, 0.45 * 900, 1e-9);
    EXPECT_NEAR(s.height, 50 * 0.405, 1e-9);
    EXPECT_EQ(c.placements[0].size, s);
    // Growing is limited to 60 % of the area's width: 540 / 405 is about 1.33, less than the usual
    // 2.6.
    EXPECT_NEAR(c.placements[0].grow, 0.6 * 900 / 405, 1e-9);  // limited by the area width
}

TEST(StarLayout, PlacementGeometry) {
    SeededRandom rng(5);
    const auto c = StarLayout::place({word("abc", 40, 20)}, {900, 600}, StarLayout::Style(), rng);
    const WordPlacement& p = c.placements[0];
    // The lone word lies above or below its star, so the vertical checks carry the sign of this
    // direction.
    const Point dir = WordPlacement::direction(p.side);
    // Anchor 0.55 r + gap from the star; label half its size beyond.
    EXPECT_NEAR(p.emphasisAnchor.x - p.star.x, dir.x * 11.15, kEps);
    EXPECT_NEAR(p.emphasisAnchor.y - p.star.y, dir.y * 11.15, kEps);
    // The label's near edge touches the anchor, so its centre is half the height of 20 further
    // out.
    EXPECT_NEAR(p.label.y - p.emphasisAnchor.y, dir.y * 10, kEps);
    // 40 x 2.6 = 104 is far below 60 % of the area's width, so the full growth is allowed.
    EXPECT_NEAR(p.grow, 2.6, kEps);
    EXPECT_EQ(p.labelRect(1).size, Size(40, 20));
    EXPECT_NEAR(p.labelRect(p.grow).width(), 104, kEps);
    const Point grown = p.labelCentre(p.grow);
    // The grown centre lies 26 from the anchor, half of 20 x 2.6. The edge at the star stays put
    // and the word grows away from it.
    EXPECT_NEAR(grown.y - p.emphasisAnchor.y, dir.y * 26, kEps);
    // reserved: the label with the 11.7 star square, 4 pt margin; big holds the 32.5 square.
    EXPECT_NEAR(p.reserved.width(), 40 + 8, kEps);
    EXPECT_NEAR(p.big.width(), 104 + 8, kEps);
    // With one word the page's bounds are its grown rectangle, not the normal one, so there is
    // room for the emphasis.
    EXPECT_NEAR(c.bounds.width(), p.big.width(), 1e-9);
    EXPECT_NEAR(c.bounds.minX(), p.big.minX(), 1e-9);
    EXPECT_NEAR(c.bounds.midX(), 0, kEps);
}

// The side is drawn by weight, 2 for below and above and 1 for right and left, after removing
// sides that point back at the previous star. y grows downwards, so a positive y lies below.
TEST(StarLayout, SideChoiceAvoidsPointingBack) {
    const Point at{0, 0};
    using S = WordPlacement::Side;
    const struct {
        Point awayFrom;
        // With above, right and left allowed the weights add up to 4, so the bounds are 2/4, 3/4
        // and 1. With all four they add up to 6, which gives 1/3, 2/3, 5/6 and 1.
        std::vector<std::pair<double, S>> picks;  // the draw's upper bound, the side
    } rows[] = {
        // The previous star lies below: below is not allowed; above 2, right 1, left 1.
        {{0, 10}, {{0.5, S::above}, {0.75, S::right}, {1.0, S::left}}},
        // Far to the upper right at 45 degrees: above and right are both at 0.707.
        {{10, -10}, {{2.0 / 3, S::below}, {1.0, S::left}}},
        // The same point: every side allowed.
        {{0, 0}, {{1.0 / 3, S::below}, {2.0 / 3, S::above}, {5.0 / 6, S::right}, {1.0, S::left}}},
    };
    for (const auto& r : rows) {
        // Many seeds are tried so that the draws fall into the different intervals.
        for (std::uint64_t seed = 0; seed < 64; ++seed) {
            SeededRandom rng(seed), probe(seed);
            const double u = probe.unit();
            const S got = StarLayout::side(r.awayFrom, at, rng);
            // The side must cost one draw however many sides are allowed, or the rest of the
            // layout would shift.
            EXPECT_EQ(rng.state, probe.state);
            S want = r.picks.back().second;
            for (const auto& [bound, side] : r.picks) {
                if (u < bound) {
                    want = side;
                    break;
                }
            }
            EXPECT_EQ(got, want) << seed << " u=" << u;
        }
    }
}

// A segment hits when it starts inside or properly crosses an edge. Touching the far edge or
// running along an edge does not count, so a line may graze a label's box.
TEST(StarLayout, SegmentHits) {
    const Rect r{0, 0, 10, 10};
    const struct {
        Point a, b;
        bool hits;
    } rows[] = {
        {{5, 5}, {50, 50}, true},     // starts inside
        {{-5, 5}, {15, 5}, true},     // straight through
        {{-5, -5}, {-1, 20}, false},  // passes beside
        {{-5, 0}, {15, 0}, false},    // along an edge: collinear, not proper
        {{15, 5}, {10, 5}, false},    // ends on the far edge
        {{10, -5}, {10, 20}, false},  // along the far edge
        {{-2, 3}, {5, -4}, true},     // clips a corner
    };
    for (const auto& row : rows) EXPECT_EQ(StarLayout::segment(row.a, row.b, r), row.hits) << row.a.x << "," << row.a.y;
    EXPECT_TRUE(constellation_geometry::properlyCross({0, 0}, {10, 10}, {0, 10}, {10, 0}));
    // The two segments share an end point, which is not a proper crossing. Chained edges meet this
    // way at each star.
    EXPECT_FALSE(constellation_geometry::properlyCross({0, 0}, {10, 10}, {10, 10}, {20, 0}));
    // The nearest point lies within the segment here, so this is the perpendicular distance. In
    // the next case it would lie before the start, so the distance goes to the end point: sqrt(9 +
    // 16) = 5.
    EXPECT_NEAR(constellation_geometry::distanceToSegment({5, 5}, {0, 0}, {10, 0}), 5, kEps);
    EXPECT_NEAR(constellation_geometry::distanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5, kEps);
}

TEST(StarLayout, LineSetsLayOutSoundlyAndReproducibly) {
    for (const auto& set : lineSets()) {
        const StarLayout l(set.lines, kSafe, kAvoid, StarLayout::seedFor(set.name));
        EXPECT_EQ(l.area, Rect(0, 48, 900, 552)) << set.name;
        EXPECT_EQ(l.safe, kSafe);
        expectPagesSound(l, set.name);
        // The same input and seed must give an identical layout, which lets it be rebuilt at any
        // time.
        EXPECT_EQ(l, StarLayout(set.lines, kSafe, kAvoid, StarLayout::seedFor(set.name), {})) << set.name;
        // A single word has little to vary, and another seed may draw the same side, so the
        // difference is expected from two words on.
        if (l.words.size() > 1) {
            EXPECT_NE(l.pages, StarLayout(set.lines, kSafe, kAvoid, StarLayout::seedFor(set.name) + 1, {}).pages);
        }
        for (std::size_t i = 0; i < l.pages.size(); ++i) {
            const auto& page = l.pages[i];
            const Point p = l.screenPoint(l.placements[static_cast<std::size_t>(page.words.lowerBound)].star, static_cast<int>(i));
            // Stars are stored relative to their page; adding the page's origin gives the point on
            // screen.
            EXPECT_EQ(p, l.placements[static_cast<std::size_t>(page.words.lowerBound)].star + page.origin);
        }
    }
    // Page lines follow the input lines, skipping the empty one.
    const StarLayout l(lineSets()[1].lines, kSafe, kAvoid, 7);
    ASSERT_EQ(l.pages.size(), 3u);
    EXPECT_EQ(l.pages[0].line, 0);
    EXPECT_EQ(l.pages[1].line, 1);
    // The page keeps the index of its input line, so the skipped empty line shows as a jump from 1
    // to 3.
    EXPECT_EQ(l.pages[2].line, 3);
    // The long line is cut into chunks of at most seven words.
    const StarLayout longLine(lineSets()[2].lines, kSafe, kAvoid, 7);
    EXPECT_EQ(longLine.words.size(), 16u);
    // 16 words at seven a page need at least three pages.
    EXPECT_GE(longLine.pages.size(), 3u);
    // The wide word is shrunk to 45 % of the area width.
    const StarLayout wide(lineSets()[4].lines, kSafe, kAvoid, 7);
    EXPECT_NEAR(wide.words[0].size.width, 405, 1e-9);
}

// Placement has to finish even where there is hardly room to avoid collisions.
TEST(StarLayout, SmallAreasAndTightStylesStillEnd) {
    StarLayout::Style tight;
    tight.maxWordsPerPage = 1;
    const StarLayout one(lineSets()[3].lines, {0, 0, 120, 80}, {}, 3, tight);
    // A limit of one word gives a page per word, and so no edges.
    EXPECT_EQ(one.pages.size(), one.words.size());
    StarLayout::Style big;
    big.maxWordsPerPage = 12;
    const StarLayout cramped({lineOf("a b c d e f g h i j k l")}, {0, 0, 200, 150}, {}, 11, big);
    // Twelve words in 200 x 150 must still obey the no-overlap rules; a page may outgrow the area,
    // but its words may not collide.
    expectPagesSound(cramped, "cramped");
    // Lines without words leave everything empty instead of making empty pages.
    const StarLayout empty({{}, {}}, kSafe, kAvoid, 1);
    EXPECT_TRUE(empty.words.empty());
    EXPECT_TRUE(empty.pages.empty());
    EXPECT_TRUE(empty.edges.empty());
}

TEST(StarField, SeededStars) {
    EXPECT_TRUE(StarField(5, 0).stars.empty());
    const StarField a(42, 10), b(42, 30);
    ASSERT_EQ(a.stars.size(), 10u);
    // Stars are drawn one after another, so asking for more keeps the earlier ones where they
    // were.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(a.stars[i], b.stars[i]);
    EXPECT_NE(StarField(43, 10), a);
    for (const auto& s : b.stars) {
        EXPECT_GE(s.position.x, 0);
        EXPECT_LT(s.position.x, 1);
        EXPECT_GE(s.depth, 0.15f);
        // The ranges exclude their upper ends because a draw is below 1: 0.6 x u + 0.15 stays
        // below 0.75.
        EXPECT_LT(s.depth, 0.75f);
        EXPECT_GE(s.size, 0.6f);
        EXPECT_LT(s.size, 2.8f);
        EXPECT_GE(s.brightness, 0.25f);
        EXPECT_LT(s.brightness, 0.8f);
        EXPECT_GE(s.rate, 0.6f);
        EXPECT_LT(s.rate, 2.4f);
        EXPECT_GE(s.phase, 0);
        EXPECT_LT(s.phase, 6.3f);
    }
    // The first star's draws: the stream starts at the seed xor the field's constant.
    SeededRandom rng(42 ^ 0x5DEECE66D1CE4E5Bull);
    // The order of draws is part of the result: depth comes first, then x, then y. Reordering them
    // would move all the stars for a given seed.
    const double u1 = rng.unit(), u2 = rng.unit(), u3 = rng.unit();
    EXPECT_EQ(a.stars[0].position, Point(u2, u3));
    EXPECT_EQ(a.stars[0].depth, 0.6f * static_cast<float>(u1) + 0.15f);
}

// ---- timing ------------------------------------------------------------------------------

TEST(WordStage, SupportsSyncedLatinCyrillicGreekOnly) {
    // The times play no part in the script check, so each line gets the same dummy span.
    auto lyrics = [](LyricsKind kind, std::vector<std::string> texts) {
        Lyrics l;
        l.kind = kind;
        for (auto& t : texts) l.lines.push_back(LyricLine{t, 0, 1, {}, false});
        return l;
    };
    // One line in an unsupported script rules out the whole song, as the Arabic row with its Latin
    // first line shows. Plain lyrics fail because they are not synced, and a song without lines
    // has nothing to stage.
    const struct {
        const char* name;
        Lyrics lyrics;
        bool supported;
    } rows[] = {
        {"latin", lyrics(LyricsKind::synced, {"Café déjà vu", "naïve"}), true},
        {"cyrillic greek", lyrics(LyricsKind::synced, {"Привет", "Καλημέρα"}), true},
        {"arabic", lyrics(LyricsKind::synced, {"hello", "مرحبا"}), false},
        {"hebrew", lyrics(LyricsKind::synced, {"שלום"}), false},
        {"japanese", lyrics(LyricsKind::synced, {"こんにちは"}), false},
        {"chinese", lyrics(LyricsKind::synced, {"你好"}), false},
        {"korean", lyrics(LyricsKind::synced, {"안녕"}), false},
        {"plain", lyrics(LyricsKind::plain, {"hello"}), false},
        {"no lines", lyrics(LyricsKind::synced, {}), false},
    };
    for (const auto& r : rows) EXPECT_EQ(WordStage::supports(r.lyrics), r.supported) << r.name;
}

namespace {

// Two pages of three words each (one line each), word starts and ends given.
WordStage twoPages(const std::vector<std::pair<double, double>>& times, bool timed = true, int perPage = 3) {
    // All words form one line, so this limit alone decides the pages: six words at three a page
    // give two, and a larger limit can give just one.
    StarLayout::Style style;
    style.maxWordsPerPage = perPage;
    std::vector<ConstellationWord> line;
    for (std::size_t i = 0; i < times.size(); ++i) line.push_back(word("w" + std::to_string(i), 30));
    const StarLayout layout({line}, kSafe, kAvoid, 17, style);
    std::vector<ScriptWord> words;
    // The text is copied from the layout so that the two lists agree word by word.
    for (std::size_t i = 0; i < times.size(); ++i) words.push_back({layout.words[i].text, times[i].first, times[i].second, 0, timed});
    return WordStage(words, layout);
}

}  // namespace

// A page fades in early, hands over to the next shortly before that one's first word, and fades
// out after it. At 13.9 both pages are fully visible, so the view never empties between them.
TEST(WordStage, PagesFadeInTakeOverAndLinger) {
    const WordStage st = twoPages({{10, 10.5}, {11, 11.5}, {12, 12.5}, {14, 14.5}, {15, 15.5}, {16, 16.5}});
    ASSERT_EQ(st.layout.pages.size(), 2u);
    // A page starts with its first word and ends with its last word's end, not with the last
    // word's start.
    EXPECT_EQ(st.pageStarts, (std::vector<double>{10, 14}));
    EXPECT_EQ(st.pageEnds, (std::vector<double>{12.5, 16.5}));

    // 5.9 is just before 6, which is 4 s ahead of the first word, so nothing shows yet. The page
    // index is 0 all the same.
    const auto before = st.frame(5.9);
    EXPECT_EQ(before.pages, (std::vector<float>{0, 0}));
    EXPECT_EQ(before.page, 0);
    EXPECT_FALSE(before.focus);
    EXPECT_EQ(st.frame(6.25).pages[0], 0.5f);  // the first page fades in over half a second from 4 s early
    EXPECT_NEAR(st.frame(6.5).pages[0], 1.0f, 1e-6);

    const double s1 = 14;
    // The takeover comes 0.7 s before the word at 14. Just before 13.3 the first page is still the
    // current one.
    EXPECT_EQ(st.frame(s1 - 0.7 - 1e-9).page, 0);
    const auto take = st.frame(s1 - 0.7);
    EXPECT_EQ(take.page, 1);
    // The index switches at the instant the new page begins to fade in, so it is current while
    // still invisible. The fade takes 0.35 s.
    EXPECT_EQ(take.pages[1], 0.0f);
    EXPECT_NEAR(st.frame(s1 - 0.7 + 0.175).pages[1], 0.5f, 1e-6);
    EXPECT_NEAR(st.frame(s1 - 0.35).pages[1], 1.0f, 1e-6);
    EXPECT_NEAR(st.frame(s1 - 0.1).pages[0], 1.0f, 1e-6);
    EXPECT_NEAR(st.frame(s1 + 0.3).pages[0], 0.5f, 1e-6);
    EXPECT_NEAR(st.frame(s1 + 0.7).pages[0], 0.0f, 1e-6);
    // The last page lingers 5 s after its last word, then fades over 1.2 s.
    EXPECT_NEAR(st.frame(16.5 + 5).pages[1], 1.0f, 1e-6);
    EXPECT_NEAR(st.frame(16.5 + 5.6).pages[1], 0.5f, 1e-6);
    EXPECT_NEAR(st.frame(16.5 + 6.2).pages[1], 0.0f, 1e-6);
    EXPECT_FALSE(st.frame(16.5 + 6.25).focus);  // its page is gone
    // At 22.6 the page is almost gone but not at zero, so its last word keeps the focus.
    EXPECT_EQ(st.frame(16.5 + 6.1).focus, 5);

    // A page whose successor comes more than 7 s after it ends fades 5 s after its end.
    const WordStage gap = twoPages({{10, 10.5}, {11, 11.5}, {12, 12.5}, {23.2, 23.5}, {24, 24.5}, {25, 25.5}});
    // 17.5 is 5 s after the page's end at 12.5. The fade then takes 1.2 s, so it is half done at
    // 18.1 and finished at 18.7.
    EXPECT_NEAR(gap.frame(17.5).pages[0], 1.0f, 1e-6);
    EXPECT_NEAR(gap.frame(18.1).pages[0], 0.5f, 1e-6);
    EXPECT_NEAR(gap.frame(18.7).pages[0], 0.0f, 1e-6);
    // Not when it comes 7 s or less after.
    const WordStage close = twoPages({{10, 10.5}, {11, 11.5}, {12, 12.5}, {20.1, 20.5}, {21, 21.5}, {22, 22.5}});
    // The next word starts 7.6 s after the page's end, but its takeover, 0.7 s earlier, falls 6.9
    // s after it. The page is still full at 19, when the one above had already gone.
    EXPECT_NEAR(close.frame(19).pages[0], 1.0f, 1e-6);
}

TEST(WordStage, WordsArriveSingAndHoldTheirEmphasis) {
    // With seven words a page all four share one page, so page fades do not disturb the values
    // below.
    const WordStage st = twoPages({{10, 10}, {10.3, 11}, {13, 13.4}, {20, 20.2}}, true, 7);
    // A word with no length has progress 0 before its start, then rises over 0.05 s.
    EXPECT_NEAR(st.frame(9.99).words[0].progress, 0.0f, 1e-6);
    // A word whose start and end are equal would divide by zero; the least length of 0.05 s puts
    // it halfway at 10.025.
    EXPECT_NEAR(st.frame(10.025).words[0].progress, 0.5f, 1e-6);
    EXPECT_NEAR(st.frame(10.05).words[0].progress, 1.0f, 1e-6);
    // Arrival: from 0.06 s early over 0.16 s, eased out; the dot from 0.3 up.
    const auto a = st.frame(10 - 0.06 + 0.08);
    // Halfway through, the cubic ease-out gives 1 - 0.5^3 = 0.875.
    EXPECT_NEAR(a.words[0].arrival, 0.875f, 1e-6);
    // The page is fully visible at this time, so visibility equals arrival.
    EXPECT_NEAR(a.words[0].visibility, 0.875f, 1e-6);
    EXPECT_NEAR(a.words[0].dot, 0.3f + 0.7f * 0.875f, 1e-6);
    // Stars of words still to come stay faintly visible instead of being hidden.
    EXPECT_EQ(st.frame(9).words[0].dot, 0.3f);
    // The change to sung is centred on the word's start, half done at that moment.
    EXPECT_NEAR(st.frame(10).words[0].sung, 0.5f, 1e-6);
    // Held until the next word starts (earlier than its end + 0.5), then decays over 0.28 s.
    EXPECT_NEAR(st.frame(10.3).words[0].emphasis, 1.0f, 1e-6);
    // 0.14 s is half of the decay, and the value is 0.5 there.
    EXPECT_NEAR(st.frame(10.44).words[0].emphasis, 0.5f, 1e-6);
    EXPECT_NEAR(st.frame(10.58).words[0].emphasis, 0.0f, 1e-6);
    // Held until end + 0.5 when the next word comes later.
    EXPECT_NEAR(st.frame(11.5).words[1].emphasis, 1.0f, 1e-6);
    EXPECT_NEAR(st.frame(11.64).words[1].emphasis, 0.5f, 1e-6);
    // Emphasis starts rising 0.04 s early.
    EXPECT_NEAR(st.frame(13 - 0.04).words[2].emphasis, 0.0f, 1e-6);
    // The rise is already half done when the word starts, so the emphasis does not lag behind the
    // singing.
    EXPECT_NEAR(st.frame(13).words[2].emphasis, 0.5f, 1e-6);
    // Untimed words reach at most 0.85.
    const WordStage untimed = twoPages({{10, 11}, {12, 13}, {14, 15}}, false);
    // Times that were not measured are less certain to fit, and the lower ceiling shows up in the
    // middle of the word.
    EXPECT_NEAR(untimed.frame(10.5).words[0].emphasis, 0.85f, 1e-6);
    // Focus: the last started word while its page shows.
    EXPECT_EQ(st.frame(12).focus, 1);
    EXPECT_FALSE(st.frame(9).focus);
}

// A line is finished exactly when the later word starts. Its drawing time is at most 0.2 s and
// shrinks with the gap between the starts: 0.1 s apart gives 0.07 s.
TEST(WordStage, ConstellationLinesDrawIntoTheLaterWord) {
    const WordStage st = twoPages({{10, 10.05}, {10.1, 10.5}, {11.1, 11.5}});
    ASSERT_EQ(st.layout.edges.size(), 2u);
    // 0.1 s apart: drawn over the last 0.07 s before the later word.
    EXPECT_NEAR(st.frame(10.1 - 0.07).edges[0], 0.0f, 1e-6);
    // Half of the time gives 0.875 by the same cubic ease-out as a word's arrival.
    EXPECT_NEAR(st.frame(10.1 - 0.035).edges[0], 0.875f, 1e-6);
    EXPECT_NEAR(st.frame(10.1).edges[0], 1.0f, 1e-6);
    // 1 s apart: drawn over the last 0.2 s.
    EXPECT_NEAR(st.frame(10.9).edges[1], 0.0f, 1e-6);
    EXPECT_NEAR(st.frame(11.0).edges[1], 0.875f, 1e-6);
    EXPECT_NEAR(st.frame(11.1).edges[1], 1.0f, 1e-6);
    // Words that start together: the line appears at once.
    const WordStage same = twoPages({{10, 10.5}, {10, 10.5}, {11, 11.5}});
    // Equal starts leave no time to draw in, so the value has to jump from 0 to 1 without dividing
    // by that zero span.
    EXPECT_NEAR(same.frame(9.999).edges[0], 0.0f, 1e-6);
    EXPECT_NEAR(same.frame(10).edges[0], 1.0f, 1e-6);
}

// frame can write into a frame used before, and anything left over from the earlier time would
// show up as a difference from a fresh one.
TEST(WordStage, ReusedFramesMatchFreshOnes) {
    std::vector<std::vector<ConstellationWord>> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(lineOf("one two three four five six seven eight nine"));
    const StarLayout layout(lines, kSafe, kAvoid, 5);
    // 12 lines of nine words make 108 words starting from 2 s, 0.45 s apart, so the last starts at
    // 50.15 s.
    const WordStage st(timedWords(layout, 2, 0.45, 0.3), layout);
    WordStage::Frame reused;
    // The times jump forwards and backwards, before the song, far past its end and to an undefined
    // one, since a reused frame must not rely on time moving on.
    const double times[] = {-10, 0, 3, 3.2, 7, 20, 19, 45, 2, 60, 30, 30.01, 1000, std::nan(""), 25};
    for (double t : times) {
        st.frame(t, reused);
        EXPECT_EQ(reused, st.frame(t)) << t;
    }
    const auto nan = st.frame(std::nan(""));
    // An undefined time falls back to the first page and puts no word in focus.
    EXPECT_EQ(nan.page, 0);
    EXPECT_FALSE(nan.focus);
    const WordStage empty({}, StarLayout({}, kSafe, kAvoid, 1, {}));
    const auto none = empty.frame(3);
    EXPECT_TRUE(none.words.empty() && none.edges.empty() && none.pages.empty());
    EXPECT_EQ(none.page, 0);
    // The layout has words but the list is empty. Word i must belong to placement i, so a mismatch
    // is refused on construction.
    EXPECT_THROW(WordStage({}, layout), std::invalid_argument);
}

// ---- camera and motion -------------------------------------------------------------------

TEST(CameraPath, TargetLeansTowardTheFocus) {
    const StarLayout l(lineSets()[1].lines, kSafe, kAvoid, 3);
    const Point centre = l.area.center();
    // A page number outside the layout gives the origin instead of reading past the list.
    EXPECT_EQ(CameraPath::target(-1, std::nullopt, l), Point());
    EXPECT_EQ(CameraPath::target(static_cast<int>(l.pages.size()), 0, l), Point());
    const auto& page = l.pages[1];
    // Positions are measured from the centre of the area, so a page lying there needs no camera
    // move.
    EXPECT_EQ(CameraPath::target(1, std::nullopt, l), page.origin - centre);
    const int focus = page.words.lowerBound + 1;
    // The camera goes a tenth of the way from the page's origin towards the focused star, enough
    // to follow without losing the page.
    const Point want = page.origin - centre + l.placements[static_cast<std::size_t>(focus)].star * 0.1;
    EXPECT_EQ(CameraPath::target(1, focus, l), want);
    EXPECT_EQ(CameraPath::target(1, 0, l), page.origin - centre);  // a focus on another page is ignored
}

TEST(CameraPath, CriticallyDampedSpring) {
    CameraPath cam({0, 0}, 4.2);
    const Point goal{100, -40};
    // Zero, negative and undefined time steps must change neither position nor velocity; an
    // undefined one would otherwise spoil both for good.
    cam.step(goal, 0);
    cam.step(goal, -1);
    cam.step(goal, std::nan(""));
    EXPECT_EQ(cam, CameraPath({0, 0}, 4.2));
    // Frame-rate independent: ten small steps equal one large one.
    CameraPath fine = cam, coarse = cam;
    // Ten steps match one because the spring is solved exactly over each step, not added up from
    // small changes.
    for (int i = 0; i < 10; ++i) fine.step(goal, 0.01);
    coarse.step(goal, 0.1);
    EXPECT_NEAR(fine.position.x, coarse.position.x, 1e-9);
    EXPECT_NEAR(fine.velocity.y, coarse.velocity.y, 1e-9);
    // The closed form from rest: x(t) = x0 (1 + w t) e^(-w t).
    EXPECT_NEAR(coarse.position.x, 100 - 100 * (1 + 0.42) * std::exp(-0.42), 1e-9);
    // Approaches without overshooting, settles and stays settled.
    bool settled = false;
    double lastGap = 100;
    // 600 steps of 1/60 s are 10 s, ample for the spring to come to rest.
    for (int i = 0; i < 600; ++i) {
        cam.step(goal, 1.0 / 60);
        EXPECT_LE(cam.position.x, goal.x + 1e-9);
        // The gap may never grow again, which rules out swinging around the goal.
        EXPECT_LE(goal.x - cam.position.x, lastGap + 1e-12);
        lastGap = goal.x - cam.position.x;
        // Once settled, it must remain so on later steps, or a caller that stopped updating would
        // have stopped too early.
        if (settled) {
            EXPECT_TRUE(cam.isSettled(goal)) << i;
        }
        settled = cam.isSettled(goal);
    }
    EXPECT_TRUE(settled);
    cam.snap({3, 4});
    EXPECT_EQ(cam.position, Point(3, 4));
    // A jump also clears the velocity; leftover speed would carry the camera off the new point.
    EXPECT_EQ(cam.velocity, Point());
}

// A leaving page's words spread from its centre, drift along a heading drawn for the page, and
// shrink. At full opacity, or a value above 1, the offset is zero, so a page at rest is exactly
// where the layout put it.
TEST(ConstellationMotion, LeavingPagesSpreadDriftAndShrink) {
    const Point local{30, -10}, centre{10, 0};
    EXPECT_EQ(ConstellationMotion::offset(0, 3, local, centre, 2, 9, 1, true, 200), ConstellationMotion::Offset{});
    EXPECT_EQ(ConstellationMotion::offset(0, 3, local, centre, 2, 9, 1.5f, true, 200), ConstellationMotion::Offset{});
    const auto h = ConstellationMotion::heading(2, 9);
    EXPECT_NEAR(std::hypot(h.dx, h.dy), 1, 1e-12);
    // Upwards is negative y, so leaving pages always rise here, whatever their sideways part.
    EXPECT_LT(h.dy, 0);
    EXPECT_LE(std::fabs(h.dx), 0.8 / std::hypot(0.8, 0.65) + 1e-12);
    SeededRandom rng(9 + 2 * 0xC2B2AE35ull);
    // One draw sets the sideways part between -0.8 and 0.8 against a fixed 0.65 upwards; dividing
    // by the length makes it a unit vector.
    const double c = (2 * rng.unit() - 1) * 0.8;
    EXPECT_NEAR(h.dx, c / std::hypot(c, 0.65), 1e-12);
    const auto gone = ConstellationMotion::offset(0, 3, local, centre, 2, 9, 0, true, 200);
    // The word lies 20 right of the page's centre, so it spreads by 20 x 0.18 = 3.6. The drift is
    // 200 x 0.16 = 32 along the heading.
    EXPECT_NEAR(gone.dx, 20 * 0.18 + 200 * h.dx * 0.16, 1e-12);
    EXPECT_NEAR(gone.dy, -10 * 0.18 + 200 * h.dy * 0.16, 1e-12);
    EXPECT_NEAR(gone.scale, 0.88, 1e-12);
    const auto half = ConstellationMotion::offset(0, 3, local, centre, 2, 9, 0.5f, true, 200);
    // The effect grows with the square of the missing opacity: at 0.5 it is a quarter, so the
    // scale is 1 - 0.12 x 0.25 = 0.97.
    EXPECT_NEAR(half.scale, 1 - 0.12 * 0.25, 1e-12);
    EXPECT_EQ(ConstellationMotion::offset(0, 3, local, centre, 2, 9, -2, true, 200), gone);
    EXPECT_NE(ConstellationMotion::heading(3, 9), h);
}

// With the second value at 1, brightness runs from 0.78 to 1 with the first: 0.78 + 0.22 x 0.5 =
// 0.89. A negative first value counts as 0.
TEST(ConstellationMotion, Lit) {
    EXPECT_EQ(ConstellationMotion::lit(0, 0.5f), 1.0f);
    EXPECT_EQ(ConstellationMotion::lit(1, 1), 1.0f);
    EXPECT_NEAR(ConstellationMotion::lit(0, 1), 0.78f, 1e-6);
    EXPECT_NEAR(ConstellationMotion::lit(0.5f, 1), 0.89f, 1e-6);
    EXPECT_NEAR(ConstellationMotion::lit(-1, 1), 0.78f, 1e-6);
}

// ---- links and flares --------------------------------------------------------------------

namespace {

// A hand-placed page: the stars given, each word joined to the next.
StarLayout handPage(const std::vector<std::pair<std::string, Point>>& stars) {
    StarLayout l;
    // A fixed seed keeps the choice of random pairs the same on each run.
    l.seed = 77;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        l.words.push_back(word(stars[i].first));
        WordPlacement p;
        p.star = stars[i].second;
        l.placements.push_back(p);
        // The last star has no successor, so n stars get n - 1 edges, as in a real layout.
        if (i + 1 < stars.size()) l.edges.push_back({static_cast<int>(i), static_cast<int>(i) + 1});
    }
    l.pages.push_back({{0, static_cast<int>(stars.size())}, 0, {}, {}});
    return l;
}

}  // namespace

TEST(StarExtras, KeysAndFlares) {
    // Keys ignore case and punctuation, so a repeated word is recognised wherever it stands in a
    // sentence. Letters beyond ASCII are lowered too.
    EXPECT_EQ(StarExtras::key("Love,"), "love");
    EXPECT_EQ(StarExtras::key("love"), "love");
    EXPECT_EQ(StarExtras::key("Don't"), "dont");
    EXPECT_EQ(StarExtras::key("Ça!"), "ça");
    // Punctuation alone leaves an empty key.
    EXPECT_EQ(StarExtras::key("..."), "");
    // One turn takes 20 s: 25 s is a full turn plus 5 s, a quarter turn. Negative times turn the
    // other way.
    EXPECT_NEAR(StarExtras::flareAngle(25, true), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(StarExtras::flareAngle(-5, true), -std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(StarExtras::flareAngle(25, false), 0);
    EXPECT_EQ(StarExtras::ringScale(3, true), 1.25);
    // The ring grows by a quarter of the value, 1 + 0.25 x 0.4 = 1.1, and stops at 1.25. Undefined
    // and negative values leave it at 1.
    EXPECT_NEAR(StarExtras::ringScale(0.4, true), 1.1, 1e-12);
    EXPECT_EQ(StarExtras::ringScale(3, false), 1);
    EXPECT_EQ(StarExtras::ringScale(std::nan(""), true), 1);
    EXPECT_EQ(StarExtras::ringScale(-1, true), 1);
}

TEST(StarExtras, EchoesComeBeforeRandomPairs) {
    // A zig-zag: word 2 repeats word 0 two places later; the line 0-2 runs clear.
    const auto l = handPage({{"love", {0, 0}}, {"me", {50, -60}}, {"Love,", {100, 0}}, {"do", {150, -60}}});
    // Four words allow one link, and the repeated word takes it before any random pair is
    // considered.
    EXPECT_EQ(StarExtras::links(l, 0), (std::vector<StarLayout::Edge>{{0, 2}}));
    // Too close together (2 x ring radius or less): no echo, and the random pairs are the
    // same distance, so nothing at all.
    const auto tight = handPage({{"love", {0, 0}}, {"me", {12, -10}}, {"love", {24, 0}}, {"do", {36, -10}}});
    // The two stars lie 24 apart, less than the 26 that a link must exceed.
    EXPECT_TRUE(StarExtras::links(tight, 0).empty());
    // A star in the way of the echo blocks it; a random pair 3 apart takes its place.
    const auto blocked = handPage({{"love", {0, 0}}, {"me", {50, 5}}, {"love", {100, 0}}, {"do", {150, -60}}});
    const auto got = StarExtras::links(blocked, 0);
    ASSERT_EQ(got.size(), 1u);
    // The star at (50, 5) is 5 from the line between words 0 and 2, too close for it to run clear.
    EXPECT_NE(got[0], (StarLayout::Edge{0, 2}));
    // Three words get none.
    EXPECT_TRUE(StarExtras::links(handPage({{"a", {0, 0}}, {"b", {100, 0}}, {"a", {200, 0}}}), 0).empty());
}

TEST(StarExtras, LinksRespectBudgetCrossingsAndStarLimits) {
    // The number of links is a quarter of the page's words, rounded down. Pages of four to seven
    // words may get one, while a page of eight may get two, which is needed to test the order and
    // the limit per star.
    for (int perPage : {4, 7, 8}) {
        StarLayout::Style style;
        style.maxWordsPerPage = perPage;
        std::vector<std::vector<ConstellationWord>> lines;
        for (const auto& set : lineSets())
            for (const auto& line : set.lines) lines.push_back(line);
        // A line full of repeats offers many more echoes than the budget allows.
        for (int i = 0; i < 6; ++i) lines.push_back(lineOf("la la da di da la la di da la"));
        const StarLayout l(lines, kSafe, kAvoid, 2024, style);
        const auto all = StarExtras::links(l);
        EXPECT_EQ(all, StarExtras::links(l));
        std::size_t total = 0;
        for (int p = 0; p < static_cast<int>(l.pages.size()); ++p) {
            const auto& page = l.pages[static_cast<std::size_t>(p)];
            const auto links = StarExtras::links(l, p);
            total += links.size();
            EXPECT_LE(static_cast<int>(links.size()), page.words.count() / 4);
            std::vector<int> per(l.words.size(), 0);
            for (std::size_t k = 0; k < links.size(); ++k) {
                const auto& e = links[k];
                EXPECT_TRUE(page.words.contains(e.from) && page.words.contains(e.to));
                // Words next to each other are joined by an edge already, so a link has to skip at
                // least one word.
                EXPECT_GE(e.to - e.from, 2);
                if (k > 0) {
                    const auto& prev = links[k - 1];
                    // Links are sorted by their later word, then by the earlier one, with no
                    // duplicates.
                    EXPECT_TRUE(prev.to < e.to || (prev.to == e.to && prev.from < e.from));
                }
                // Counting both ends keeps any star from gathering more than two links.
                EXPECT_LE(++per[static_cast<std::size_t>(e.from)], 2);
                EXPECT_LE(++per[static_cast<std::size_t>(e.to)], 2);
                const Point a = l.placements[static_cast<std::size_t>(e.from)].star;
                const Point b = l.placements[static_cast<std::size_t>(e.to)].star;
                EXPECT_GT(a.distance(b), 26);
                for (const auto& c : l.edges) {
                    // Edges that share a star with the link are passed over, as they meet there by
                    // design. Edges of other pages are too: star positions are relative to their
                    // own page, so comparing them across pages means nothing.
                    if (!page.words.contains(c.from) || c.from == e.from || c.from == e.to || c.to == e.from || c.to == e.to)
                        continue;
                    EXPECT_FALSE(constellation_geometry::properlyCross(a, b, l.placements[static_cast<std::size_t>(c.from)].star,
                                                                      l.placements[static_cast<std::size_t>(c.to)].star));
                }
            }
        }
        // The whole layout's links are as many as those of its pages together, so none runs
        // between pages.
        EXPECT_EQ(all.size(), total);
    }
}

}  // namespace constellation_test
