/*
 * Checks the still pictures of the lyrics styles and the cache that paints them in the background.
 * The painter tests draw small images and judge them by their pixels: expected backdrop colours,
 * the share of changed pixels and accents that differ by backdrop. The cache tests mostly hand in
 * their own painting function, in two cases held back by a promise so that asks pile up before any
 * painting ends. Paintings run on a worker pool or a serial queue and answers arrive while the
 * test turns the main run loop, so the waits go through runUntil. Counting painter calls tells
 * shared work from new work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>

#include "app/Lyrics/LyricsStillCache.h"
#include "app/Lyrics/LyricsStillPainter.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace lyricsstills_test {

using namespace tolvin;
using platform::Color;
using platform::ImageRef;

namespace {

// Unpremultiplied pixel as 0...255 integers.
struct RGB {
    int r, g, b;
};
RGB at(const platform::Image& img, int x, int y) {
    Color c = img.pixel(x, y);
    return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
}
// The expected colour is first rounded to the same 0...255 steps, then each channel may be off by
// `tolerance`. With the default of 3, an expected 0.35 (step 89) accepts 86 to 92.
bool near(RGB p, double r, double g, double b, int tolerance = 3) {
    return std::abs(p.r - int(std::lround(r * 255))) <= tolerance && std::abs(p.g - int(std::lround(g * 255))) <= tolerance &&
           std::abs(p.b - int(std::lround(b * 255))) <= tolerance;
}
// Share of pixels that differ clearly from the same pixel of `ground`.
double inked(const platform::Image& img, const platform::Image& ground) {
    // Both are opaque, so the stored bytes compare as they are (channel order aside).
    const auto a = img.bytes(), b = ground.bytes();
    long n = 0;
    // Four bytes make one pixel. Testing i + 3 against both sizes keeps the reads in range if one
    // image is smaller than the other.
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c) d += std::abs(int(a[i + c]) - int(b[i + c]));
        // The limit applies to the sum over the four bytes, so 14 on each of three channels (42)
        // counts as ink and 13 on each (39) does not. Faint edges and rounding stay out of the
        // share.
        if (d > 40) ++n;
    }
    return double(n) / (img.width() * img.height());
}
// The tolerance of 6 steps is about 2% of the range, so this counts nearly solid colour. Edge
// pixels that blend well into the backdrop drop out, which is why callers ask for a minimum and
// not an exact area.
long countNear(const platform::Image& img, double r, double g, double b) {
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (near(at(img, x, y), r, g, b, 6)) ++n;
    return n;
}

// The backdrop's colour at the top-left pixel's centre of a w x h image.
std::array<double, 3> cornerColour(LyricsBackdrop b, double w, double h) {
    if (b == LyricsBackdrop::black) return {0.035, 0.035, 0.045};
    if (b == LyricsBackdrop::white) return {0.965, 0.955, 0.935};
    // The diagonal gradient barely starts at (0.5, 0.5); the first glow reaches the corner.
    const double t = (0.5 * w + 0.5 * h) / (w * w + h * h);
    std::array<double, 3> base{0.36 + (0.15 - 0.36) * t, 0.28 + (0.17 - 0.28) * t, 0.27 + (0.22 - 0.27) * t};
    // Distance from the glow's centre at (0.25w, 0.3h) to the pixel's centre. For 216 x 128 it is
    // about 65.6 against a radius of 151.2, which makes alpha about 0.2. Red then rises from 0.36
    // to about 0.43, some 17 steps, so an expected colour without the glow would miss the
    // tolerance.
    const double d = std::hypot(0.25 * w - 0.5, 0.3 * h - 0.5);
    // The max keeps alpha at 0 outside the glow. In a 20 x 200 image the corner is 59.7 away with
    // a radius of 14, and without the max the glow would be subtracted.
    const double alpha = 0.35 * std::max(0.0, 1 - d / (0.7 * w));
    const std::array<double, 3> glow{0.7, 0.45, 0.35};
    for (int i = 0; i < 3; ++i) base[i] = base[i] * (1 - alpha) + glow[i] * alpha;
    return base;
}

// A cheap picture for cache tests in which only its presence matters, not what it shows.
ImageRef solid(int w, int h) { return platform::Image::filled(w, h, Color(0.5, 0.5, 0.5)); }

}  // namespace

// Each style is measured against its own bare backdrop, so the share of ink does not depend on how
// bright or varied the ground is. The bounds of 1% and 60% of the 27648 pixels catch a style that
// draws next to nothing or covers everything, without fixing its exact look.
TEST(LyricsStillPainter, EveryStyleOnEveryBackdropIsDrawnAndSaved) {
    // One sheet: a column per backdrop, a row per style, the backdrops alone in the last row.
    const auto& styles = lyrics_style::allCases();
    platform::Canvas sheet(216 * 3, 128 * int(styles.size() + 1), 1);
    int column = 0;
    for (auto backdrop : lyrics_backdrop::allCases()) {
        const auto corner = cornerColour(backdrop, 216, 128);
        // The backdrop alone is just the backdrop.
        ImageRef plain = LyricsStillPainter::backdrop(backdrop, 216, 128);
        // ASSERT and not EXPECT, because the next lines dereference the pointer and a failed
        // EXPECT would carry on into them.
        ASSERT_TRUE(plain);
        EXPECT_TRUE(near(at(*plain, 0, 0), corner[0], corner[1], corner[2]));
        // Comparing the two results with == covers both cases in one check: black and white must
        // repeat the corner colour at (200, 100), and the cover gradient must not.
        EXPECT_TRUE(near(at(*plain, 200, 100), corner[0], corner[1], corner[2]) == (backdrop != LyricsBackdrop::cover))
            << "only the cover backdrop varies";
        sheet.drawImage(*plain, {216.0 * column, 128.0 * styles.size(), 216, 128});
        int row = 0;
        for (auto style : styles) {
            const std::string name = lyrics_style::rawValue(style) + "-" + lyrics_backdrop::rawValue(backdrop);
            ImageRef img = LyricsStillPainter::style(style, backdrop, 216, 128);
            ASSERT_TRUE(img) << name;
            EXPECT_EQ(img->width(), 216);
            EXPECT_EQ(img->height(), 128);
            // Styles have to leave the corner pixel bare. DesignCanvasFitsAndCentres relies on
            // this too when it takes its ground colour from (0, 0).
            EXPECT_TRUE(near(at(*img, 0, 0), corner[0], corner[1], corner[2])) << name << " corner";
            EXPECT_EQ(img->pixel(0, 0).a, 1) << name << " opaque";
            const double share = inked(*img, *plain);
            EXPECT_GT(share, 0.01) << name << " looks blank";
            EXPECT_LT(share, 0.6) << name << " looks flooded";
            sheet.drawImage(*img, {216.0 * column, 128.0 * row++, 216, 128});
        }
        ++column;
    }
    ASSERT_TRUE(sheet.writePNG(std::string(VANTOR_BINARY_DIR) + "/lyrics-stills.png"));
}

// The numbers are lower bounds for nearly solid colour: 400 pixels are about 1.4% of a 216 x 128
// still. A change of layout can pass, while ink in the wrong colour for its backdrop cannot.
TEST(LyricsStillPainter, InkFollowsTheBackdrop) {
    // White: dark words, the orange accent, white words on lit chips.
    ImageRef marker = LyricsStillPainter::style(LyricsStyle::marker, LyricsBackdrop::white, 216, 128);
    ASSERT_TRUE(marker);
    EXPECT_GT(countNear(*marker, 0.95, 0.42, 0.18), 400) << "the highlighter stroke";
    EXPECT_GT(countNear(*marker, 0.1, 0.1, 0.12), 50) << "dark words";
    ImageRef chips = LyricsStillPainter::style(LyricsStyle::chips, LyricsBackdrop::white, 216, 128);
    EXPECT_GT(countNear(*chips, 0.95, 0.42, 0.18), 300) << "the lit chip";
    EXPECT_GT(countNear(*chips, 1, 1, 1), 5) << "white words on it";
    // Black and cover: the accent differs.
    ImageRef black = LyricsStillPainter::style(LyricsStyle::marker, LyricsBackdrop::black, 216, 128);
    EXPECT_GT(countNear(*black, 1, 0.6, 0.3), 400);
    // The cover's accent must be absent on black. In green the two accents are 153 and 204, far
    // more than the 6 steps of tolerance apart, so one cannot be counted as the other.
    EXPECT_EQ(countNear(*black, 1, 0.8, 0.6), 0);
    ImageRef cover = LyricsStillPainter::style(LyricsStyle::terminal, LyricsBackdrop::cover, 216, 128);
    EXPECT_GT(countNear(*cover, 1, 0.8, 0.6), 50) << "prompts and cursor";
}

// The expected values fit a 108 x 64 design into the image: the scale is the smaller of w / 108
// and h / 64, and the space left over is split evenly. For 300 x 128 the ratios are 2.78 and 2, so
// the scale is 2 and x is (300 - 216) / 2 = 42. For 20 x 200 the width decides: the design is 64 *
// 20 / 108 = 11.85 high and y is (200 - 11.85) / 2 = 94.07.
TEST(LyricsStillPainter, DesignCanvasFitsAndCentres) {
    struct Case {
        int w, h;
        double scale, x, y;
    };
    for (const Case& c : std::vector<Case>{{216, 128, 2, 0, 0}, {300, 128, 2, 42, 0}, {20, 200, 20 / 108.0, 0, 94.07}}) {
        auto p = LyricsStillPainter::placement(c.w, c.h);
        EXPECT_NEAR(p.scale, c.scale, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(p.x, c.x, 1e-2) << c.w << "x" << c.h;
        EXPECT_NEAR(p.y, c.y, 1e-2) << c.w << "x" << c.h;
    }
    // A 300-wide still keeps 42 pixels of bare backdrop on each side.
    ImageRef wide = LyricsStillPainter::style(LyricsStyle::bigWords, LyricsBackdrop::black, 300, 128);
    ASSERT_TRUE(wide);
    RGB ground = at(*wide, 0, 0);
    // The design covers columns 42 to 257, so 40 and 259 lie just outside its edges. Exact
    // equality with the corner works because the black backdrop is one flat colour.
    for (int y = 0; y < 128; y += 3)
        for (int x : {0, 20, 40, 259, 280, 299}) {
            RGB p = at(*wide, x, y);
            EXPECT_TRUE(p.r == ground.r && p.g == ground.g && p.b == ground.b) << x << "," << y;
        }
    // Narrow and tall still works.
    EXPECT_TRUE(LyricsStillPainter::style(LyricsStyle::dust, LyricsBackdrop::cover, 20, 200));
}

// Zero, negative and oversized sides must give an empty pointer from both entry points. At 10 x
// 2^30, four bytes per pixel would come to about 43 billion bytes, so such a size has to be turned
// down and not tried.
TEST(LyricsStillPainter, BadSizesGiveNoPictureAndDustIsRepeatable) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}, {-5, 10}, {100000, 10}, {10, 1 << 30}}) {
        EXPECT_FALSE(LyricsStillPainter::style(LyricsStyle::lines, LyricsBackdrop::cover, w, h)) << w << "x" << h;
        EXPECT_FALSE(LyricsStillPainter::backdrop(LyricsBackdrop::white, w, h)) << w << "x" << h;
    }
    // Two separate paintings must agree byte for byte, so the dust may not be placed from a seed
    // that changes between calls.
    auto a = LyricsStillPainter::style(LyricsStyle::dust, LyricsBackdrop::black, 108, 64);
    auto b = LyricsStillPainter::style(LyricsStyle::dust, LyricsBackdrop::black, 108, 64);
    ASSERT_TRUE(a && b);
    // This form of std::equal reads as many bytes from b as a holds, which relies on both having
    // been asked for at 108 x 64.
    EXPECT_TRUE(std::equal(a->bytes().begin(), a->bytes().end(), b->bytes().begin()));
    // The preset's still is its style on its backdrop.
    const auto& highlighter = LyricsPreset::all()[2];
    auto p = LyricsStillPainter::preset(highlighter, 108, 64);
    auto s = LyricsStillPainter::style(highlighter.style, highlighter.backdrop, 108, 64);
    ASSERT_TRUE(p && s);
    EXPECT_TRUE(std::equal(p->bytes().begin(), p->bytes().end(), s->bytes().begin()));
}

// A side is the point size times the scale, rounded to the nearest pixel and held between 1 and
// maxSide: 106 x 63 at scale 2 gives 212 x 126, and 10.5 x 10.25 at scale 1 gives 11 x 10. Zero,
// negative and NaN sides become 1, so a view without a proper size still forms a valid key.
TEST(LyricsStillCache, KeysRoundPointSizesToPixels) {
    using Key = LyricsStillCache::Key;
    const auto kind = LyricsStillCache::Kind::styleOn(LyricsStyle::lines, LyricsBackdrop::white);
    struct Case {
        platform::Size size;
        double scale;
        int w, h;
    };
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{{{106, 63}, 2, 212, 126},
                                           {{0, 0}, 2, 1, 1},
                                           {{10.5, 10.25}, 1, 11, 10},
                                           {{nan, 5}, 1, 1, 5},
                                           {{1e300, 5}, 1, LyricsStillPainter::maxSide, 5},
                                           {{-4, 5}, 1, 1, 5}}) {
        Key k(kind, c.size, c.scale);
        EXPECT_EQ(k.width, c.w) << c.size.width;
        EXPECT_EQ(k.height, c.h) << c.size.height;
    }
    // The kind is part of the key. Without it a style and its bare backdrop at the same 10 x 10
    // pixels would share one stored picture.
    EXPECT_NE(Key(kind, 10, 10), Key(LyricsStillCache::Kind::backdropAlone(LyricsBackdrop::white), 10, 10));
}

// While the gate is shut, two prepares and four asks for one key meet the same unfinished
// painting. They must lead to one painter call and one picture for all, while the second key gets
// a painting of its own.
TEST(LyricsStillCache, ConcurrentAsksForOneKeyPaintOnce) {
    std::mutex m;
    std::map<std::pair<int, int>, int> calls;
    std::promise<void> open;
    // A shared future, because the paintings of two keys may wait on the gate at the same time.
    // One set_value releases both.
    std::shared_future<void> gate = open.get_future().share();
    LyricsStillCache cache(
        [&](const LyricsStillCache::Key& k) {
            gate.wait();  // every ask arrives before the first painting ends
            {
                // Paintings of different keys may run at once on the pool, so the map needs the
                // lock. It is released before the picture is painted, so one painting does not
                // hold up the other.
                std::lock_guard lock(m);
                ++calls[{k.width, k.height}];
            }
            return LyricsStillCache::paint(k);
        },
        &platform::WorkerPool::shared());

    const auto kind = LyricsStillCache::Kind::styleOn(LyricsStyle::chips, LyricsBackdrop::cover);
    // At scale 2 these become 212 x 126 and 160 x 96 pixels, the sizes under which `calls` is
    // looked up below.
    const LyricsStillCache::Key key(kind, {106, 63}, 2), other(kind, {80, 48}, 2);
    std::vector<ImageRef> got;
    // Plain variables without a lock: the answers are expected on the main run loop, which this
    // thread turns in runUntil.
    int answered = 0;
    // Started before anyone asks (as a view does while it is built): the asks join it.
    cache.prepare(key);
    cache.prepare(key);
    EXPECT_EQ(cache.drawingCount(), 1u);
    for (int i = 0; i < 4; ++i)
        cache.still(key, [&](ImageRef img) {
            got.push_back(img);
            ++answered;
        });
    cache.still(other, [&](ImageRef) { ++answered; });
    EXPECT_EQ(cache.drawingCount(), 2u);
    EXPECT_FALSE(cache.cached(key));
    open.set_value();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered == 5; }, 10));

    // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in {212, 126} would split the macro's arguments.
    EXPECT_EQ((calls[{212, 126}]), 1);
    EXPECT_EQ((calls[{160, 96}]), 1);
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->width(), 212);
    for (const auto& img : got) EXPECT_EQ(img, got[0]) << "every asker gets the one picture";
    EXPECT_EQ(cache.cached(key), got[0]);
    EXPECT_EQ(cache.drawingCount(), 0u);

    // Asked again: the stored picture, in a later turn, without painting.
    cache.prepare(key);
    EXPECT_EQ(cache.drawingCount(), 0u);
    ImageRef again;
    cache.still(key, [&](ImageRef img) { again = img; });
    EXPECT_FALSE(again) << "never inside the call";
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return again != nullptr; }, 5));
    EXPECT_EQ(again, got[0]);
    EXPECT_EQ((calls[{212, 126}]), 1);
}

// The painter gives null on its first call and a picture after that. The first answer must
// therefore be null with nothing stored, and the second ask must paint again instead of repeating
// the failure.
TEST(LyricsStillCache, FailedPaintingIsNotRememberedAndLateResultsOutliveTheCache) {
    std::atomic<int> calls{0};
    platform::SerialQueue queue("test.lyricsstills");
    LyricsStillCache cache(
        [&](const LyricsStillCache::Key& k) -> ImageRef { return ++calls == 1 ? nullptr : solid(k.width, k.height); },
        &queue);
    const LyricsStillCache::Key key(LyricsStillCache::Kind::backdropAlone(LyricsBackdrop::black), 30, 20);
    int answered = 0;
    // Starts as a real picture, so finding it null afterwards proves that the answer itself
    // delivered null.
    ImageRef first = solid(1, 1);
    cache.still(key, [&](ImageRef img) {
        first = img;
        ++answered;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered == 1; }, 5));
    EXPECT_FALSE(first);
    EXPECT_EQ(cache.storedCount(), 0u);
    ImageRef second;
    cache.still(key, [&](ImageRef img) {
        second = img;
        ++answered;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered == 2; }, 5));
    ASSERT_TRUE(second);
    EXPECT_EQ(calls.load(), 2);

    // A cache that goes while painting: the late result reaches no one and nothing breaks.
    bool heard = false;
    {
        // This cache is destroyed at the end of the block, when its painting may still be waiting
        // or running on the queue, which lives on outside.
        LyricsStillCache brief([](const LyricsStillCache::Key& k) { return solid(k.width, k.height); }, &queue);
        brief.still(key, [&](ImageRef) { heard = true; });
    }
    // The empty job waits behind the painting on the serial queue, so the painting is over when
    // sync returns. The run loop then turns for 0.05 seconds on a condition that stays false,
    // which gives a stray answer time to show up.
    queue.sync([] {});
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_FALSE(heard);
}

// The answer for b asks for c, so work is under way again after the first paintings have ended and
// the idle call has to hold back. Waiting just for the paintings known when whenIdle was called
// would put "idle" ahead of "c".
TEST(LyricsStillCache, WhenIdleWaitsForTheLastPaintingIncludingOnesAskedByAnAnswer) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // One painting at a time, in the order asked: a ends before b, which makes the order expected
    // below a fixed one.
    platform::SerialQueue queue("test.lyricsstills.idle");
    LyricsStillCache cache(
        [&](const LyricsStillCache::Key& k) {
            gate.wait();
            return solid(k.width, k.height);
        },
        &queue);
    auto& loop = platform::RunLoop::main();

    // Nothing painting: a later turn, never inside the call.
    bool quiet = false;
    cache.whenIdle([&] { quiet = true; });
    EXPECT_FALSE(quiet);
    ASSERT_TRUE(loop.runUntil([&] { return quiet; }, 5));

    const auto kind = LyricsStillCache::Kind::backdropAlone(LyricsBackdrop::white);
    const LyricsStillCache::Key a(kind, 10, 10), b(kind, 20, 10), c(kind, 30, 10);
    std::vector<std::string> order;
    cache.still(a, [&](ImageRef) { order.push_back("a"); });
    cache.still(b, [&](ImageRef) {
        order.push_back("b");
        // An answer that asks for one more still: the idle wait goes on for it.
        cache.still(c, [&](ImageRef) { order.push_back("c"); });
    });
    // A painting nobody has asked for yet counts too.
    const LyricsStillCache::Key prepared(kind, 40, 10);
    cache.prepare(prepared);
    cache.whenIdle([&] { order.push_back("idle"); });
    open.set_value();
    // Four entries and not five, since the prepared key has no answer to record. Its painting is
    // confirmed by the cached check at the end.
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 4; }, 10));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "idle"}));
    EXPECT_EQ(cache.drawingCount(), 0u);
    EXPECT_TRUE(cache.cached(prepared));
}

}  // namespace lyricsstills_test
