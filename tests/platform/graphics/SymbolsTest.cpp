/*
 * Checks the symbol lookup by name, the alpha masks made from it, and drawing onto a canvas. Known
 * names must give masks with a plausible amount of ink, and unknown ones must be refused by each
 * entry point. Drawn symbols must take the caller's colour, and the information mark is probed
 * pixel by pixel for its shape.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Symbols.h"

namespace symbolstest {

using namespace platform;

TEST(Symbols, NamesTheAppUsesExist) {
    const char* names[] = {"play.fill", "pause.fill", "forward.fill", "backward.fill", "music.note", "heart",
                           "heart.fill", "gearshape", "xmark", "shuffle", "repeat", "repeat.1",
                           "speaker.wave.2.fill", "sun.max.fill", "calendar", "timer", "tray", "hand.raised.fill",
                           "checkmark.circle.fill", "xmark.circle.fill", "chevron.up", "exclamationmark.triangle.fill",
                           "rectangle.topthird.inset.filled", "photo.on.rectangle", "video.fill", "lock.fill", "info.circle", "info.circle.fill",
                           "magnifyingglass", "ear", "power", "lock", "tornado", "photo.badge.plus", "paintbrush.pointed"};
    for (const char* n : names) {
        EXPECT_TRUE(hasSymbol(n)) << n;
        auto mask = symbolMask(n, 16, 2);
        // Stops the test here on a null mask, since the lines below dereference it.
        ASSERT_TRUE(mask) << n;
        // 16 points at scale 2 make 32 pixels, the range both loops below rely on.
        EXPECT_EQ(mask->width(), 32);
        int covered = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) covered += mask->pixel(x, y).a > 0.5;
        // Between 21 and 1023 of the 1024 pixels must be inked, so neither a blank mask nor a
        // solid square passes.
        EXPECT_GT(covered, 20) << n;
        EXPECT_LT(covered, 32 * 32) << n;
    }
    EXPECT_GE(symbolNames().size(), 100u);
}

TEST(Symbols, UnknownNamesAreAbsent) {
    // Near misses count as unknown: "play" is only the start of "play.fill", and "play.fill " has
    // a trailing space, so names must match whole.
    for (const char* n : {"", "no.such.symbol", "play", "../../etc/passwd", "play.fill "}) {
        EXPECT_FALSE(hasSymbol(n)) << n;
        EXPECT_EQ(symbolMask(n, 16), nullptr);
        EXPECT_FALSE(symbolSize(n, Font::system(12)));
        Canvas c(Size(10, 10));
        EXPECT_FALSE(drawSymbol(c, n, {0, 0, 10, 10}, Color::white()));
    }
    // The name is a known one, so the null comes from the zero size.
    EXPECT_EQ(symbolMask("play.fill", 0), nullptr);
}

TEST(Symbols, TintedLikeText) {
    Canvas c(Size(40, 40), 2);
    ASSERT_TRUE(drawSymbol(c, "heart.fill", {0, 0, 40, 40}, Color::pink()));
    Color mid = c.colorAt({20, 20});
    EXPECT_TRUE(mid.isClose(Color::pink(), 0.02));
    // The heart tapers towards its bottom point, which leaves this corner of the frame unpainted.
    EXPECT_EQ(c.colorAt({1, 38}).a, 0);
    // A themed icon takes the tint too, whatever colours its file has.
    Canvas p(Size(32, 32));
    ASSERT_TRUE(drawSymbol(p, "play.fill", {0, 0, 32, 32}, Color::green()));
    bool sawGreen = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            Color k = p.pixelAt(x, y);
            if (k.a > 0.9) {
                sawGreen = true;
                // Green is given the pixel's own alpha first, so an edge pixel at 0.95 is not
                // failed for its coverage.
                EXPECT_TRUE(k.isClose(Color::green().opacity(k.a), 0.02));
            }
        }
    // Without this, a blank canvas would pass the loop.
    EXPECT_TRUE(sawGreen);
    auto s = symbolSize("music.note", Font::system(22));
    ASSERT_TRUE(s);
    EXPECT_GT(s->width, 22);
}

// The information mark is a ring around a lower-case "i" (a dot over a stem), not a light bulb.
TEST(Symbols, InformationMarkIsARingAroundAnI) {
    auto mask = symbolMask("info.circle", 16, 2);
    ASSERT_TRUE(mask);
    auto ink = [&](int x, int y) { return mask->pixel(x, y).a > 0.5; };
    struct Probe {
        const char* what;
        int x, y;
        bool inked;
    };
    const Probe probes[] = {
        {"ring, right", 29, 16}, {"ring, left", 2, 16}, {"ring, top", 16, 2}, {"ring, bottom", 16, 29},
        {"dot", 16, 9},          {"stem", 16, 18},      {"stem, low", 16, 21},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(ink(p.x, p.y));
    }
    // Rows run downwards: 12 lies between the dot at 9 and the stem at 18, and 26 between the
    // stem's 21 and the ring's 29.
    const Probe gaps[] = {
        {"between dot and stem", 16, 12, false}, {"inside the ring, left", 9, 16, false},
        {"inside the ring, right", 23, 16, false}, {"under the stem", 16, 26, false},
        {"beside the dot", 11, 9, false},
    };
    for (const auto& p : gaps) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(ink(p.x, p.y));
    }
    // The filled form is the same mark cut out of a disc.
    auto filled = symbolMask("info.circle.fill", 16, 2);
    ASSERT_TRUE(filled);
    // This pixel was a gap in the outline form; here it is disc, while stem and dot become holes.
    EXPECT_GT(filled->pixel(9, 16).a, 0.5);
    EXPECT_LT(filled->pixel(16, 18).a, 0.5);
    EXPECT_LT(filled->pixel(16, 9).a, 0.5);
}

}  // namespace symbolstest
