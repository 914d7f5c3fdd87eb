// Attributed text, named families, glyph runs, font metrics, the A8 raster and colour emoji.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"

namespace richtexttest {

using namespace platform;

namespace {

TextOptions options(double size) {
    TextOptions o;
    o.font = Font::system(size);
    return o;
}

// Sums the cluster advances of the runs on one line, the first by default. Runs on other lines are
// skipped, so wrapped text has to be summed line by line.
double advanceSum(const TextLayout& t, int line = 0) {
    double sum = 0;
    for (const auto& run : t.glyphRuns())
        if (run.line == line)
            for (const auto& c : run.clusters) sum += c.advance;
    return sum;
}

// Text counts as valid when sanitizeUTF8 has nothing to change in it.
bool isValidUTF8(const std::string& s) { return sanitizeUTF8(s) == s; }

// Colour emoji as Noto draws them: a saturated pixel somewhere in the canvas.
bool hasColouredPixel(const Canvas& c) {
    for (int y = 0; y < c.pixelHeight(); ++y)
        for (int x = 0; x < c.pixelWidth(); ++x) {
            // Saturation is taken as the spread between the largest and smallest channel. Black,
            // white and grey give 0, while (0.9, 0.6, 0.1) gives 0.8 and passes. Pixels at half
            // opacity or less are ignored.
            Color k = c.pixelAt(x, y);
            if (k.a > 0.5 && std::max({k.r, k.g, k.b}) - std::min({k.r, k.g, k.b}) > 0.3) return true;
        }
    return false;
}

}  // namespace

// Checks two properties of glyph runs over scripts, fonts and symbols: the advances add up to the
// layout's width, and the clusters partition the text's bytes.
TEST(RichText, GlyphRunAdvancesSumToTheLineWidth) {
    struct Case {
        const char* name;
        AttributedText text;
        double tracking = 0;
    };
    std::vector<Case> cases;
    cases.push_back({"latin", AttributedText("Midnight City")});
    cases.push_back({"tracking", AttributedText("Midnight City"), 1.5});
    cases.push_back({"marks and ligatures", AttributedText("Cafe\xCC\x81 office fi")});
    cases.push_back({"emoji", AttributedText("sun \xE2\x98\x80\xEF\xB8\x8F and \xF0\x9F\x8E\xB8")});
    cases.push_back({"right to left", AttributedText("abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def")});
    AttributedText mixed("Loud ", {Font::system(20, FontWeight::heavy), Color::red()});
    mixed.append("and quiet", {Font::named("Noto Serif", 11), std::nullopt}).appendSymbol("heart.fill");
    cases.push_back({"fonts and a symbol", mixed});
    for (const auto& c : cases) {
        TextOptions o = options(15);
        o.tracking = c.tracking;
        TextLayout t(c.text, o);
        ASSERT_EQ(t.metrics().lineCount, 1) << c.name;
        EXPECT_NEAR(advanceSum(t), t.size().width, 0.01) << c.name;
        // Clusters cover every byte of the text exactly once.
        std::vector<int> covered(t.text().size(), 0);
        // Tallies how many clusters claim each byte. The second bound on b keeps the tally from
        // being written past its end.
        for (const auto& run : t.glyphRuns())
            for (const auto& cl : run.clusters)
                for (std::size_t b = cl.start; b < cl.start + cl.length && b < covered.size(); ++b) ++covered[b];
        // A count of 0 marks a byte that no cluster covers, and 2 or more marks clusters that
        // overlap.
        for (std::size_t b = 0; b < covered.size(); ++b) EXPECT_EQ(covered[b], 1) << c.name << " byte " << b;
    }
    // Wrapped text: each line's clusters add up to no more than the offered width.
    TextLayout wrapped(AttributedText("one two three four five six seven eight nine ten"), options(15), {90, kInfinity});
    // Makes sure the text really wrapped, so the loop below compares several lines with the 90
    // offered. The extra 0.01 there absorbs rounding.
    ASSERT_GT(wrapped.metrics().lineCount, 2);
    for (int line = 0; line < wrapped.metrics().lineCount; ++line) EXPECT_LE(advanceSum(wrapped, line), 90.01);
}

// Compares the reported ink boxes with the pixels actually drawn: a clearly inked pixel has to lie
// in or close to the box of some cluster.
TEST(RichText, InkBoundsContainTheDrawnPixels) {
    AttributedText text("Hgjy Q", {Font::system(24), std::nullopt});
    text.append(" fx", {Font::named("Noto Serif", 30, FontWeight::bold), std::nullopt});
    TextLayout t(text, options(24));
    std::vector<Rect> inks;
    for (const auto& run : t.glyphRuns())
        for (const auto& c : run.clusters)
            if (!c.inkBounds.isEmpty()) inks.push_back(c.inkBounds);
    ASSERT_EQ(inks.size(), 7u);  // every letter, no space
    const Point origin{6, 5};
    const double scale = 2;
    // The canvas is larger than the text by twice the origin, 12 across and 10 down, which leaves
    // an equal margin on both sides. Ink that overhangs the layout's box therefore still lands on
    // the canvas and gets checked.
    Canvas canvas(Size(t.size().width + 12, t.size().height + 10), scale);
    canvas.drawText(t, origin, Color::black());
    int inked = 0;
    for (int y = 0; y < canvas.pixelHeight(); ++y)
        for (int x = 0; x < canvas.pixelWidth(); ++x) {
            // Faint pixels at the antialiased edges are left out of the comparison.
            if (canvas.pixelAt(x, y).a < 0.25) continue;
            ++inked;
            // Goes from the pixel's centre back to layout coordinates. Pixel x = 20 gives 20.5 / 2
            // - 6 = 4.25.
            Point p{(x + 0.5) / scale - origin.x, (y + 0.5) / scale - origin.y};
            // The negative inset grows each box by 0.75 units, which is 1.5 pixels at scale 2, to
            // allow for edge pixels.
            bool inside = std::any_of(inks.begin(), inks.end(),
                                      [&](const Rect& r) { return r.insetBy(-0.75, -0.75).contains(p); });
            EXPECT_TRUE(inside) << "pixel " << x << "," << y;
        }
    // Without this, a canvas left blank would pass, since the loop would have no pixel to test.
    EXPECT_GT(inked, 200);
    // The layout's own ink box holds every cluster's.
    Rect all = t.metrics().inkBounds.insetBy(-0.5, -0.5);
    // Two opposite corners are enough: if a rectangle contains both, it contains everything
    // between them.
    for (const Rect& r : inks) EXPECT_TRUE(all.contains(r.origin) && all.contains({r.maxX(), r.maxY()}));
}

// The bounds are loose on purpose of fitting several fonts at size 20; what must hold exactly is
// the order x-height, capitals, ascent, and that the line height is the sum of its three parts.
TEST(RichText, FontMetricsAreOrdered) {
    for (Font f : {Font::system(20), Font::named("Noto Serif", 20), Font::system(20, FontWeight::bold, FontDesign::monospaced)}) {
        FontMetrics m = fontMetrics(f);
        EXPECT_GT(m.xHeight, 5) << m.family;
        EXPECT_GT(m.capHeight, m.xHeight) << m.family;
        EXPECT_GT(m.ascent, m.capHeight) << m.family;
        EXPECT_GT(m.descent, 2) << m.family;
        EXPECT_GE(m.leading, 0) << m.family;
        EXPECT_DOUBLE_EQ(m.lineHeight, m.ascent + m.descent + m.leading);
        EXPECT_EQ(m.family, f.resolvedFamily());
    }
    // Metrics scale with the size.
    EXPECT_NEAR(fontMetrics(Font::system(40)).capHeight, 2 * fontMetrics(Font::system(20)).capHeight, 0.05);
}

TEST(RichText, NamedFamiliesReportWhatResolved) {
    EXPECT_TRUE(isFamilyInstalled("Noto Serif"));
    // Family names match without regard to case.
    EXPECT_TRUE(isFamilyInstalled("noto serif"));
    EXPECT_EQ(Font::named("Noto Serif", 12).resolvedFamily(), "Noto Serif");
    EXPECT_EQ(Font::named("DejaVu Sans Mono", 12).resolvedFamily(), "DejaVu Sans Mono");
    // An absent family (or a list smuggled in by a comma) falls back to the design's own.
    for (const char* absent : {"No Such Family Anywhere", "Noto Serif,DejaVu Sans Mono", "", "Noto Serif\xff"}) {
        // An empty name has a zero first character, so isFamilyInstalled is not asked about it.
        // The fallback on the next line is checked for every entry.
        EXPECT_FALSE(absent[0] && isFamilyInstalled(absent)) << absent;
        EXPECT_EQ(Font::named(absent, 12).resolvedFamily(), Font::familyFor(FontDesign::standard)) << absent;
    }
    // The fallback follows the font's current design, so changing the design of a font whose
    // family is absent changes the family it resolves to.
    EXPECT_EQ(Font::named("No Such Family", 12).withDesign(FontDesign::serif).resolvedFamily(),
              Font::familyFor(FontDesign::serif));
    // The named family draws: Noto Serif and the system font give different widths.
    EXPECT_NE(measureText("Symphony", Font::named("Noto Serif", 20)).width, measureText("Symphony", Font::system(20)).width);
}

TEST(RichText, MarkupIsShownLiterally) {
    const std::string raw = "<b>bold</b> &amp; <span foreground=\"red\">x</span>";
    AttributedText text(raw);
    EXPECT_EQ(text.string(), raw);
    // The same bytes go in once as attributed text and once as a plain string. If either path
    // parsed the tags, the widths would differ.
    TextLayout attributed(text, options(14)), plain(raw, options(14));
    EXPECT_EQ(attributed.text(), raw);
    EXPECT_NEAR(attributed.size().width, plain.size().width, 0.01);
    // Every character, tags included, is a cluster that takes room.
    std::size_t clusters = 0;
    for (const auto& run : attributed.glyphRuns())
        for (const auto& c : run.clusters) {
            ++clusters;
            EXPECT_GT(c.advance, 0) << raw.substr(c.start, c.length);
        }
    // The string is plain ASCII without ligature pairs, so one cluster per byte is expected. A
    // parsed "<b>" alone would lower the count by three.
    EXPECT_EQ(clusters, raw.size());
    // A markup-looking piece next to coloured runs stays text as well.
    AttributedText mixed("a", {std::nullopt, Color::red()});
    mixed.append("<i>b</i>");
    EXPECT_EQ(mixed.string(), "a<i>b</i>");
}

// Feeds malformed sequences through append and checks that the stored text is valid, that its runs
// still fit it, and that it can be laid out and drawn.
TEST(RichText, InvalidUTF8IsReplaced) {
    const std::string bad[] = {"\xff\xfe", "ok\xc3", "\xe2\x82", "a\0b", "\xed\xa0\x80 surrogate", "\xf4\x90\x80\x80"};
    AttributedText text;
    for (const auto& b : bad) text.append(b, {std::nullopt, Color::blue()});
    text.appendSymbol("play.fill").append(std::string("\xc0\xaf", 2));
    EXPECT_TRUE(isValidUTF8(text.string()));
    // These three bytes are U+FFFD, the Unicode replacement character, so the bad input leaves a
    // visible mark and is not just dropped.
    EXPECT_NE(text.string().find("\xEF\xBF\xBD"), std::string::npos);
    // Runs tile the repaired text.
    std::size_t end = 0;
    // Run offsets have to refer to the repaired string, whose length can differ from the input's.
    // Each run must start where the last one ended, and the final end must equal the size, which
    // rules out gaps and overlaps.
    for (const auto& r : text.runs()) {
        EXPECT_EQ(r.start, end);
        end = r.start + r.length;
    }
    EXPECT_EQ(end, text.string().size());
    TextLayout t(text, options(13), {60, kInfinity});
    EXPECT_GT(t.size().width, 0);
    Canvas c(Size(80, 80));
    c.drawText(t, {0, 0}, Color::black());
    EXPECT_EQ(t.placedSymbols().size(), 1u);
    // U+FFFC is the object replacement character. It must not appear in plainText() even though
    // the text contains a symbol.
    EXPECT_EQ(text.plainText().find("\xEF\xBF\xBC"), std::string::npos);
}

TEST(RichText, RunsDrawInTheirColoursWithInlineSymbols) {
    AttributedText text("RED", {Font::system(30, FontWeight::black), Color::red()});
    text.append(" BLUE", {Font::system(30, FontWeight::black), Color::blue()});
    text.append(" ").appendSymbol("heart.fill", {Font::system(30), Color::green()});
    text.appendSymbol("no.such.symbol");  // absent: nothing added, the caller's fallback runs
    // The four runs are "RED", " BLUE", the single space and the heart. The unknown symbol adds
    // none.
    EXPECT_EQ(text.runs().size(), 4u);
    TextLayout t(text, options(30));
    auto symbols = t.placedSymbols();
    // Fatal on failure, because symbols[0] is read from here on.
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0].name, "heart.fill");
    // Sized like a symbol beside the text and centred on its capitals.
    FontMetrics m = fontMetrics(Font::system(30));
    EXPECT_NEAR(symbols[0].rect.width(), symbolSize("heart.fill", Font::system(30))->width, 0.01);
    double baseline = t.metrics().firstBaseline;
    // y grows downwards, so the middle of the capitals is half their height above the baseline.
    // With a baseline of 30 and capitals of 20, the symbol's centre belongs at 20.
    EXPECT_NEAR(symbols[0].rect.midY(), baseline - m.capHeight / 2, 0.05);
    Canvas c(Size(t.size().width, t.size().height), 2);
    c.drawText(t, {0, 0}, Color::black());
    // Counts the clusters starting in bytes [begin, end) whose pixel at the centre of the ink box
    // has the wanted colour. Clusters without ink, such as spaces, are skipped.
    auto sampleRun = [&](std::size_t begin, std::size_t end, const Color& want) {
        int hits = 0;
        for (const auto& run : t.glyphRuns())
            for (const auto& cl : run.clusters)
                if (cl.start >= begin && cl.start < end && !cl.inkBounds.isEmpty())
                    hits += c.colorAt({cl.inkBounds.midX(), cl.inkBounds.midY()}).isClose(want, 0.05) ? 1 : 0;
        return hits;
    };
    // One hit is enough, since the centre of a letter's box can fall in a hollow, as in "D". Bytes
    // 0 to 2 are "RED", byte 3 is the space, and 4 to 7 are "BLUE".
    EXPECT_GE(sampleRun(0, 3, Color::red()), 1);
    EXPECT_GE(sampleRun(4, 8, Color::blue()), 1);
    EXPECT_TRUE(c.colorAt({symbols[0].rect.midX(), symbols[0].rect.midY()}).isClose(Color::green(), 0.05));
    // Cut by truncation, a symbol at the end is not drawn.
    TextOptions one = options(30);
    one.lineLimit = 1;
    // One line of 120 is too narrow for the whole text, so the end is cut, and the heart is the
    // last thing in it.
    TextLayout cut(text, one, {120, kInfinity});
    EXPECT_TRUE(cut.metrics().truncated);
    EXPECT_TRUE(cut.placedSymbols().empty());
}

TEST(RichText, A8RasterWithAndWithoutAntialiasing) {
    TextLayout t(AttributedText("Glyph atlas ").appendSymbol("star.fill").append("\xF0\x9F\x8E\xB8"), options(28));
    // The bitmap is the text at scale 2 plus 4 pixels. The origin of (1, 1) is in unscaled units
    // and so takes 2 of them, leaving 2 on the far side.
    int w = int(std::ceil(t.size().width * 2)) + 4, h = int(std::ceil(t.size().height * 2)) + 4;
    AlphaBitmap smooth = rasterizeA8(t, w, h, {1, 1}, 2, true);
    AlphaBitmap sharp = rasterizeA8(t, w, h, {1, 1}, 2, false);
    ASSERT_EQ(smooth.pixels.size(), std::size_t(w) * h);
    int grey = 0, inkSmooth = 0, inkSharp = 0, other = 0;
    for (std::size_t i = 0; i < smooth.pixels.size(); ++i) {
        // Each comparison adds 0 or 1. Smooth ink counts from half coverage upwards, so that it
        // can be compared with the sharp raster, where a pixel is either fully on or off.
        grey += smooth.pixels[i] > 0 && smooth.pixels[i] < 255;
        inkSmooth += smooth.pixels[i] >= 128;
        inkSharp += sharp.pixels[i] == 255;
        other += sharp.pixels[i] != 0 && sharp.pixels[i] != 255;
    }
    EXPECT_GT(grey, 100);
    EXPECT_EQ(other, 0);
    EXPECT_GT(inkSharp, 500);
    // Turning antialiasing off may shift the inked area by 15 percent at most: for 1000 smooth
    // pixels, between 850 and 1150 sharp ones.
    EXPECT_NEAR(double(inkSharp) / inkSmooth, 1.0, 0.15);
    // The coverage lies where the glyph runs say.
    Rect ink = t.metrics().inkBounds.offsetBy(1, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (sharp.at(x, y)) {
                // Halving the pixel's centre undoes the scale of 2. The box is grown by 1 unit, or
                // 2 pixels, as slack.
                EXPECT_TRUE(ink.insetBy(-1, -1).contains({(x + 0.5) / 2, (y + 0.5) / 2})) << x << "," << y;
            }
    // Degenerate sizes give an empty bitmap, never a crash.
    EXPECT_TRUE(rasterizeA8(t, 0, 10).pixels.empty());
    EXPECT_TRUE(rasterizeA8(t, -5, 10).pixels.empty());
}

// Stretched across (a width the font lacks): the ink narrows by the factor, its height stays.
TEST(RichText, A8RasterStretchedAcross) {
    TextLayout t("Momentum", options(40));
    const int w = int(std::ceil(t.size().width)) + 8, h = int(std::ceil(t.size().height)) + 8;
    // Measures the width and height of the ink in pixels, counting those at least half covered.
    // The starting values are inverted, so a blank bitmap gives negative sizes and not a
    // believable extent.
    auto extent = [&](const AlphaBitmap& b) {
        int minX = w, maxX = -1, minY = h, maxY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (b.at(x, y) >= 128) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        // Both ends are inclusive, hence the 1: ink from column 4 to column 13 is 10 wide.
        return std::array<int, 2>{maxX - minX + 1, maxY - minY + 1};
    };
    const auto normal = extent(rasterizeA8(t, w, h, {4, 4}, 1, 1, true));
    // The origin is scaled along with the text, so x is divided first: 4 / 0.625 = 6.4, and 6.4 *
    // 0.625 = 4. Both rasters thus start at the same column, with the same margin.
    const auto narrow = extent(rasterizeA8(t, w, h, {4 / 0.625, 4}, 0.625, 1, true));
    EXPECT_NEAR(double(narrow[0]) / normal[0], 0.625, 0.02);
    EXPECT_EQ(narrow[1], normal[1]);
    // Equal factors in the overload with separate scales must give the same extent as the overload
    // with a single scale.
    EXPECT_EQ(extent(rasterizeA8(t, w, h, {4, 4}, 1, 1, true)), extent(rasterizeA8(t, w, h, {4, 4}, 1, true)));
    // Scales that are not positive and finite draw unscaled.
    EXPECT_EQ(rasterizeA8(t, w, h, {4, 4}, NAN, 0, true).pixels, rasterizeA8(t, w, h, {4, 4}, 1, true).pixels);
}

TEST(RichText, EmojiDrawInColour) {
    for (const char* emoji : {"\xF0\x9F\x98\x80", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x8C\x88", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}) {
        TextLayout t(AttributedText(std::string("a ") + emoji), options(32));
        bool fromEmojiFont = false;
        // The letters may come from another font, so it is enough that one run reports the emoji
        // family.
        for (const auto& run : t.glyphRuns()) fromEmojiFont |= run.family == "Noto Color Emoji";
        EXPECT_TRUE(fromEmojiFont) << emoji;
        Canvas c(Size(t.size().width, t.size().height), 2);
        c.drawText(t, {0, 0}, Color::black());  // the paint colours the letters only
        // The text is painted black, which has no spread between channels, so a saturated pixel
        // can only come from the emoji.
        EXPECT_TRUE(hasColouredPixel(c)) << emoji;
    }
}

// Chinese, Japanese and Korean titles and lines draw as text from a CJK face, not as boxes;
// emoji in a line beside them in colour. The picture is saved to be looked at.
TEST(RichText, CjkAndEmojiLinesDrawAsText) {
    const char* lines[] = {"\xE5\xA4\x9C\xE3\x81\xAB\xE9\xA7\x86\xE3\x81\x91\xE3\x82\x8B",  // Japanese
                           "\xEC\x82\xAC\xEB\x9E\x91\xED\x95\xB4\xEC\x9A\x94",                  // Korean
                           "\xE6\x9C\x88\xE4\xBA\xAE\xE4\xBB\xA3\xE8\xA1\xA8\xE6\x88\x91\xE7\x9A\x84\xE5\xBF\x83",  // Chinese
                           "I love you \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x8E\xB6"};
    // Four rows of 44 plus 8 for the top margin. The lines are drawn at y = 8, 52, 96 and 140.
    Canvas sheet(Size(420, 4 * 44 + 8), 2);
    sheet.fillRect(Rect(0, 0, 420, 4 * 44 + 8), Color(0.08, 0.07, 0.12, 1));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        TextLayout t(AttributedText(lines[i]), options(28));
        for (const auto& run : t.glyphRuns()) {
            // The last line mixes Latin letters with emoji, so a CJK face is not expected there.
            if (i == 3) continue;
            EXPECT_NE(run.family.find("CJK"), std::string::npos) << run.family;
            // Complements the family check: a glyph from the right face that draws nothing would
            // fail here.
            for (const auto& c : run.clusters) EXPECT_FALSE(c.inkBounds.isEmpty());
        }
        // Each line also gets a canvas of its own, so the colour check below sees only that line
        // and not the sheet's tinted background.
        Canvas one(Size(t.size().width, t.size().height), 1);
        one.drawText(t, {0, 0}, Color::white());
        sheet.drawText(t, {12, 8 + 44.0 * i}, Color::white());
        EXPECT_GT(t.size().width, 28 * 3);
        if (i == 3) EXPECT_TRUE(hasColouredPixel(one));
    }
    // The result is checked, so the test fails if the picture can't be written to
    // VANTOR_BINARY_DIR.
    EXPECT_TRUE(sheet.writePNG(std::string(VANTOR_BINARY_DIR) + "/text-cjk-emoji.png"));
}

}  // namespace richtexttest
