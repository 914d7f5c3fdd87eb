// The text cache answers a width from a layout made at another only where the lines break the
// same: every answer equals a fresh layout at that width, and a label probed at many widths
// that break it alike is laid out once.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/graphics/TextCache.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/ViewHost.h"

namespace textlayoutcache_test {

using namespace platform;
using namespace platform::ui;

const char* const kTexts[] = {
    ("1. Set up your browsers (Vantor does this when the switch is on).\n2. Open chrome://extensions and turn on "
     "Developer mode.\n3. Choose Load unpacked and pick the Vantor extension folder."),
    "Vantor talks only to the extension in your browser, on this computer. The extension sends no network requests.",
    "Supercalifragilisticexpialidocious antidisestablishmentarianism short words",
    "Ünïcödé wörds, emoji 🎵 and CJK 日本語のテキストを折り返す",
    "One",
};

TextOptions options(int lineLimit, double tracking, TextAlignment alignment) {
    TextOptions o;
    o.font = Font::system(12);
    o.lineLimit = lineLimit;
    o.tracking = tracking;
    o.alignment = alignment;
    return o;
}

// Widths probed in an order that has a larger one answer a smaller one, then the reverse, with
// placing's hair of slack on each; every answer must be what a fresh layout gives there.
TEST(TextLayoutCache, EveryAnswerIsAFreshLayoutsSize) {
    struct Case {
        const char* what;
        TextOptions o;
    };
    const Case cases[] = {
        {"plain", options(0, 0, TextAlignment::leading)},
        {"two lines at most", options(2, 0, TextAlignment::leading)},
        {"tracked", options(0, 0.6, TextAlignment::leading)},
        {"centred", options(0, 0, TextAlignment::center)},
    };
    std::vector<double> widths;
    for (double w = 400; w >= 30; w -= 13) widths.push_back(w);
    for (double w = 31; w <= 400; w += 17) widths.push_back(w);
    for (const auto& c : cases)
        for (const char* text : kTexts) {
            SCOPED_TRACE(std::string(c.what) + ": " + text);
            TextLayoutCache cache;
            for (double w : widths) {
                for (double probe : {w, std::ceil(cache.measure(text, c.o, {w, kInfinity}).width * 64) / 64 + 0.02}) {
                    const Size cached = cache.measure(text, c.o, {probe, kInfinity});
                    const TextLayout fresh(text, c.o, {probe, kInfinity});
                    EXPECT_EQ(cached.height, fresh.size().height) << "at " << probe;
                    EXPECT_NEAR(cached.width, fresh.size().width, 0.05) << "at " << probe;
                    const auto placed = cache.layout(text, c.o, {probe, kInfinity});
                    EXPECT_EQ(placed->metrics().lineCount, fresh.metrics().lineCount) << "at " << probe;
                }
            }
        }
}

TEST(TextLayoutCache, WidthsThatBreakAlikeShareOneLayout) {
    TextLayoutCache cache;
    const TextOptions o = options(0, 0, TextAlignment::leading);
    const std::string text = kTexts[1];
    const Size at300 = cache.measure(text, o, {300, kInfinity});
    const std::size_t kept = cache.size();  // the natural line and the one at 300
    EXPECT_EQ(kept, 2u);
    for (double w : {299.0, 290.0, std::ceil(at300.width * 64) / 64, at300.width})
        EXPECT_EQ(cache.measure(text, o, {w, kInfinity}), at300) << w;
    const auto placed = cache.layout(text, o, {std::ceil(at300.width * 64) / 64 + 0.02, kInfinity});
    EXPECT_EQ(placed, cache.layout(text, o, {300, kInfinity}));
    EXPECT_EQ(cache.size(), kept);
    // Narrower than its widest line: new lines, a new layout.
    const Size narrower = cache.measure(text, o, {at300.width / 2, kInfinity});
    EXPECT_GT(narrower.height, at300.height);
    EXPECT_EQ(cache.size(), kept + 1);
}

// Stacks probe a label at no height, a negative one or less than a line: a single line answers
// from its natural layout at any of them (no new shaping), wrapped text from a fresh layout, and
// every answer is what a fresh layout gives there.
TEST(TextLayoutCache, HeightProbesOfOneLineShapeNothingNew) {
    const TextOptions plain = options(0, 0, TextAlignment::leading), oneLine = options(1, 0, TextAlignment::leading);
    struct Case {
        const char* what;
        std::string text;
        TextOptions o;
        bool single;
    };
    const Case cases[] = {
        {"one line", "Keep the window on top", plain, true},
        {"limited to one line", "Still Water", oneLine, true},
        {"wrapping", kTexts[1], plain, false},
        {"paragraphs", kTexts[0], plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextLayoutCache cache;
        const Size natural = cache.measure(c.text, c.o, {kInfinity, kInfinity});
        for (double w : {natural.width, natural.width + 40, 300.0, kInfinity})
            for (double h : {0.0, -5.5, 3.0, natural.height - 1, natural.height, kInfinity}) {
                const Size cached = cache.measure(c.text, c.o, {w, h});
                const TextLayout fresh(c.text, c.o, {w, h});
                EXPECT_EQ(cached, fresh.size()) << w << " x " << h;
                EXPECT_EQ(cache.layout(c.text, c.o, {w, h})->metrics().lineCount, fresh.metrics().lineCount) << w << " x " << h;
            }
        if (c.single) EXPECT_EQ(cache.size(), 1u);
    }
}

// A row lining its labels up by their baselines keeps its height at its smallest width: each
// label's baseline there is its natural lines' one, as its height is.
TEST(TextLayoutCache, BaselineRowKeepsItsHeightAtNoWidth) {
    auto row = [] {
        return HStack(VerticalAlignment::firstTextBaseline, 4,
                      {Text("In the island").font(Font::system(13, FontWeight::medium)),
                       Text("Glass over the cover").font(Font::system(10)),
                       Text("Open or close").font(Font::system(17, FontWeight::semibold))});
    };
    ViewHost host(row, {400, 60}, 2);
    const Size ideal = host.sizeThatFits(ProposedSize(std::nullopt, std::nullopt));
    const Size smallest = host.sizeThatFits(ProposedSize(0.0, std::nullopt));
    EXPECT_GT(ideal.height, 0);
    EXPECT_EQ(smallest.height, ideal.height);
}

// A second host of the same page shapes nothing again: its texts come from the process's store,
// and it draws exactly what a host with an empty store draws.
TEST(TextLayoutCache, FreshHostsShareShapedText) {
    auto page = [] {
        return VStack(HorizontalAlignment::leading, 6,
                      {Text("Browser Songs").font(Font::system(17, FontWeight::bold)),
                       Text(kTexts[0]).font(Font::system(12)).frame(Frame{.width = 260}),
                       Text(kTexts[3]).font(Font::system(12)).lineLimit(1).frame(Frame{.width = 180}),
                       Text("Copy Address").font(Font::system(13, FontWeight::medium))});
    };
    auto& store = TextLayoutStore::shared();
    store.clear();
    ViewHost first(page, {300, 260}, 2);
    const ImageRef drawnCold = first.render();
    const auto afterFirst = store.stats();
    ASSERT_GT(afterFirst.misses, 0u);

    ViewHost second(page, {300, 260}, 2);
    const ImageRef drawnWarm = second.render();
    const auto afterSecond = store.stats();
    EXPECT_EQ(afterSecond.misses, afterFirst.misses);
    EXPECT_GT(afterSecond.hits, afterFirst.hits);
    ASSERT_TRUE(drawnCold && drawnWarm);
    ASSERT_EQ(drawnCold->bytes().size(), drawnWarm->bytes().size());
    EXPECT_TRUE(std::equal(drawnCold->bytes().begin(), drawnCold->bytes().end(), drawnWarm->bytes().begin()));

    // Scale 1 is another drawing of the same shaped text: no new shaping, half the pixels.
    ViewHost atOne(page, {300, 260}, 1);
    const ImageRef drawnAtOne = atOne.render();
    EXPECT_EQ(store.stats().misses, afterFirst.misses);
    EXPECT_EQ(drawnAtOne->bytes().size() * 4, drawnCold->bytes().size());
}

}  // namespace textlayoutcache_test
