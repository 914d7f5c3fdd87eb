// The process-wide layout store: what it hands back is what a fresh layout gives, every input
// of a layout tells entries apart, the byte bound holds with the least recently used going
// first, and threads get layouts of their own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/TextCache.h"

namespace textcachetest {

using namespace platform;

TextOptions optionsOf(double size) {
    TextOptions o;
    o.font = Font::system(size);
    return o;
}

void expectSameResult(const TextLayout& got, const TextLayout& fresh) {
    EXPECT_EQ(got.text(), fresh.text());
    EXPECT_EQ(got.size(), fresh.size());
    EXPECT_EQ(got.metrics().inkBounds, fresh.metrics().inkBounds);
    EXPECT_EQ(got.metrics().lineCount, fresh.metrics().lineCount);
    EXPECT_EQ(got.metrics().truncated, fresh.metrics().truncated);
    EXPECT_EQ(got.metrics().firstBaseline, fresh.metrics().firstBaseline);
    EXPECT_EQ(got.metrics().lastBaseline, fresh.metrics().lastBaseline);
    EXPECT_EQ(got.metrics().appliedScale, fresh.metrics().appliedScale);
    const auto a = got.glyphRuns(), b = fresh.glyphRuns();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].family, b[i].family);
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].width, b[i].width);
        EXPECT_EQ(a[i].clusters.size(), b[i].clusters.size());
    }
    const AlphaBitmap pa = rasterizeA8(got, 240, 60, {2, 2}, 2), pb = rasterizeA8(fresh, 240, 60, {2, 2}, 2);
    EXPECT_EQ(pa.pixels, pb.pixels);
}

// Each row changes one input of the first: each is a miss of its own, answered as a fresh
// layout of its inputs would be, and asked again it is a hit on the very same layout.
TEST(TextLayoutStore, EveryInputTellsEntriesApart) {
    const std::string base = "Set Up Browsers and the extension folder";
    TextOptions o = optionsOf(13);
    struct Case {
        const char* what;
        std::string text;
        TextOptions options;
        Size proposal;
    };
    auto with = [&](auto change) {
        TextOptions v = o;
        change(v);
        return v;
    };
    const Case cases[] = {
        {"base", base, o, {kInfinity, kInfinity}},
        {"text", base + "!", o, {kInfinity, kInfinity}},
        {"twice the size (a scale of 2)", base, with([](TextOptions& v) { v.font.size = 26; }), {kInfinity, kInfinity}},
        {"weight", base, with([](TextOptions& v) { v.font.weight = FontWeight::bold; }), {kInfinity, kInfinity}},
        {"design", base, with([](TextOptions& v) { v.font.design = FontDesign::serif; }), {kInfinity, kInfinity}},
        {"family", base, with([](TextOptions& v) { v.font.family = "DejaVu Sans"; }), {kInfinity, kInfinity}},
        {"italic", base, with([](TextOptions& v) { v.font.italic = true; }), {kInfinity, kInfinity}},
        {"digits", "12:08 of 45:11", with([](TextOptions& v) { v.font.monospacedDigits = true; }), {kInfinity, kInfinity}},
        {"tracking", base, with([](TextOptions& v) { v.tracking = 1.5; }), {kInfinity, kInfinity}},
        {"width constraint wraps", base, o, {90, kInfinity}},
        {"line limit truncates", base, with([](TextOptions& v) { v.lineLimit = 1; }), {90, kInfinity}},
        {"head truncation", base,
         with([](TextOptions& v) { v.lineLimit = 1; v.truncation = TruncationMode::head; }), {90, kInfinity}},
        {"height limits lines", base, o, {90, 20}},
        {"line spacing", base, with([](TextOptions& v) { v.lineSpacing = 6; }), {90, kInfinity}},
        {"centred", base, with([](TextOptions& v) { v.alignment = TextAlignment::center; }), {90, kInfinity}},
        {"shrinks before truncating", base,
         with([](TextOptions& v) { v.lineLimit = 1; v.minimumScaleFactor = 0.5; }), {200, kInfinity}},
        {"right to left", "שלום עולם, מוזיקה", o, {kInfinity, kInfinity}},
    };
    TextLayoutStore store;
    std::vector<std::shared_ptr<const TextLayout>> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = store.stats();
        auto got = store.layout(c.text, c.options, c.proposal);
        EXPECT_EQ(store.stats().misses, before.misses + 1);
        expectSameResult(*got, TextLayout(c.text, c.options, c.proposal));
        EXPECT_EQ(store.layout(c.text, c.options, c.proposal), got);
        EXPECT_EQ(store.stats().hits, before.hits + 1);
        kept.push_back(got);
    }
    EXPECT_EQ(store.stats().entries, std::size(cases));
    // A key that left something out would have answered a row with an earlier row's layout.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(kept[i]->size() != kept[0]->size() || kept[i]->metrics().lineCount != kept[0]->metrics().lineCount ||
                    kept[i]->metrics().truncated != kept[0]->metrics().truncated ||
                    kept[i]->metrics().appliedScale != kept[0]->metrics().appliedScale || kept[i]->text() != kept[0]->text() ||
                    kept[i]->options() != kept[0]->options());
    }
    // Twice the font size is what a label at scale 2 would shape: twice as wide, never the other.
    EXPECT_NEAR(kept[2]->size().width / kept[0]->size().width, 2.0, 0.02);
}

// Room for three entries of the sizes below: the least recently used goes first, the bound is
// never passed, and what went is made again when asked for.
TEST(TextLayoutStore, ByteBoundEvictsLeastRecentlyUsed) {
    const TextOptions o = optionsOf(13);
    const std::vector<std::string> texts = {"Alpha song", "Bravo song", "Charl song", "Delta song"};
    TextLayoutStore probe;
    probe.layout(texts[0], o, {kInfinity, kInfinity});
    const std::size_t one = probe.stats().bytes;
    ASSERT_GT(one, texts[0].size());

    TextLayoutStore store(3 * one + one / 2);
    auto a = store.layout(texts[0], o, {kInfinity, kInfinity});
    store.layout(texts[1], o, {kInfinity, kInfinity});
    store.layout(texts[2], o, {kInfinity, kInfinity});
    EXPECT_EQ(store.stats().entries, 3u);
    EXPECT_EQ(store.layout(texts[0], o, {kInfinity, kInfinity}), a);  // Alpha is now the most recent
    store.layout(texts[3], o, {kInfinity, kInfinity});                // Bravo goes
    auto s = store.stats();
    EXPECT_EQ(s.entries, 3u);
    EXPECT_EQ(s.evictions, 1u);
    EXPECT_LE(s.bytes, s.byteBound);
    EXPECT_EQ(store.layout(texts[0], o, {kInfinity, kInfinity}), a);
    const auto misses = store.stats().misses;
    auto bravo = store.layout(texts[1], o, {kInfinity, kInfinity});
    EXPECT_EQ(store.stats().misses, misses + 1);
    expectSameResult(*bravo, TextLayout(texts[1], o, {kInfinity, kInfinity}));
    EXPECT_EQ(store.stats().evictions, 2u);  // Charl, the oldest now
    EXPECT_LE(store.stats().bytes, store.stats().byteBound);

    // A text bigger than the whole bound is laid out and handed back but never kept.
    TextLayoutStore tiny(one / 2);
    auto big = tiny.layout(texts[0], o, {kInfinity, kInfinity});
    ASSERT_TRUE(big);
    EXPECT_EQ(tiny.stats().entries, 0u);
    EXPECT_EQ(tiny.stats().bytes, 0u);

    store.clear();
    EXPECT_EQ(store.stats().entries, 0u);
    EXPECT_EQ(store.stats().bytes, 0u);
    EXPECT_EQ(a->size(), TextLayout(texts[0], o, {kInfinity, kInfinity}).size());  // a layout handed out outlives it
}

// Pango objects stay on their thread: each thread has its own layout of a text, equal to the
// others, and hits on it. Many threads under a small bound keep the bound and lose nothing.
TEST(TextLayoutStore, ThreadsGetLayoutsOfTheirOwn) {
    TextLayoutStore store;
    const TextOptions o = optionsOf(15);
    const std::string text = "Now Playing on this computer";
    auto mine = store.layout(text, o, {kInfinity, kInfinity});
    std::shared_ptr<const TextLayout> theirs, theirsAgain;
    std::thread([&] {
        theirs = store.layout(text, o, {kInfinity, kInfinity});
        theirsAgain = store.layout(text, o, {kInfinity, kInfinity});
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirsAgain, theirs);
    EXPECT_EQ(theirs->size(), mine->size());
    EXPECT_EQ(store.layout(text, o, {kInfinity, kInfinity}), mine);

    TextLayoutStore small(TextLayoutStore::entryBytes(128, 16) * 6);
    std::vector<std::thread> workers;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 12; ++i) {
                    const std::string s = "Track " + std::to_string(i);
                    auto got = small.layout(s, o, {kInfinity, kInfinity});
                    if (got->text() != s) ++wrong[std::size_t(t)];
                }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
    const auto s = small.stats();
    EXPECT_LE(s.bytes, s.byteBound);
    EXPECT_EQ(s.hits + s.misses, 4u * 3u * 12u);
    EXPECT_GT(s.evictions, 0u);
}

}  // namespace textcachetest
