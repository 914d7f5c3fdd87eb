#include <gtest/gtest.h>
#include <pango/pango.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Text.h"

namespace texttest {

using namespace platform;

namespace {
TextOptions opts(double size, int lineLimit = 0, TruncationMode t = TruncationMode::tail) {
    TextOptions o;
    o.font = Font::system(size);
    o.lineLimit = lineLimit;
    o.truncation = t;
    return o;
}
const char* kLong = "The quick brown fox jumps over the lazy dog while the band plays on and on";
}  // namespace

TEST(Text, MeasuresAdvanceAscentDescent) {
    TextLayout a("iiii", opts(13)), w("WWWW", opts(13));
    EXPECT_GT(w.size().width, a.size().width);
    EXPECT_GT(a.size().width, 0);
    const auto& m = w.metrics();
    EXPECT_GT(m.ascent, 8);
    EXPECT_GT(m.descent, 1);
    EXPECT_NEAR(m.firstBaseline, m.lastBaseline, 1e-9);
    EXPECT_EQ(m.lineCount, 1);
    EXPECT_GE(m.size.height, m.ascent + m.descent - 0.5);
    // Unhinted: twice the size is twice as wide.
    double w26 = measureText("Song Title", Font::system(26)).width;
    double w13 = measureText("Song Title", Font::system(13)).width;
    EXPECT_NEAR(w26 / w13, 2.0, 0.02);
    // Ink sits inside the frame for plain letters.
    Rect ink = w.metrics().inkBounds;
    EXPECT_GE(ink.minY(), 0);
    EXPECT_LE(ink.maxY(), w.size().height + 0.5);
    // Heavier weights are wider.
    EXPECT_GT(measureText("Song Title", Font::system(13, FontWeight::black)).width, w13);
}

TEST(Text, MonospacedDigitsHaveEqualWidths) {
    Font f = Font::system(14).withMonospacedDigits();
    EXPECT_NEAR(measureText("1111", f).width, measureText("8888", f).width, 0.01);
    EXPECT_NEAR(measureText("1:11", f).width, measureText("8:08", f).width, 0.01);
}

TEST(Text, DesignsResolveToInstalledFamilies) {
    for (FontDesign d : {FontDesign::standard, FontDesign::rounded, FontDesign::serif, FontDesign::monospaced})
        EXPECT_FALSE(Font::familyFor(d).empty());
    Font mono = Font::system(13, FontWeight::regular, FontDesign::monospaced);
    EXPECT_NEAR(measureText("iiii", mono).width, measureText("WWWW", mono).width, 0.01);
    EXPECT_NE(Font::familyFor(FontDesign::serif), Font::familyFor(FontDesign::standard));
}

TEST(Text, SingleLineTruncation) {
    for (auto mode : {TruncationMode::tail, TruncationMode::middle, TruncationMode::head}) {
        TextLayout t(kLong, opts(13, 1, mode), {120, kInfinity});
        EXPECT_LE(t.size().width, 120.01);
        EXPECT_EQ(t.metrics().lineCount, 1);
        EXPECT_TRUE(t.metrics().truncated);
    }
    TextLayout fits("Short", opts(13, 1), {120, kInfinity});
    EXPECT_FALSE(fits.metrics().truncated);
    EXPECT_LT(fits.size().width, 60);  // hugs its text, not the offered width
    // Line breaks inside a one-line text do not make more lines.
    TextLayout nl("first line\nsecond line\nthird", opts(13, 1), {300, kInfinity});
    EXPECT_EQ(nl.metrics().lineCount, 1);
    EXPECT_TRUE(nl.metrics().truncated);
}

TEST(Text, WrapsWithLineLimitsAndHeight) {
    TextLayout free(kLong, opts(13), {100, kInfinity});
    EXPECT_GT(free.metrics().lineCount, 3);
    EXPECT_LE(free.size().width, 100.01);
    EXPECT_FALSE(free.metrics().truncated);
    double lineHeight = TextLayout("x", opts(13)).size().height;
    EXPECT_NEAR(free.size().height, lineHeight * free.metrics().lineCount, 1.0);

    TextLayout two(kLong, opts(13, 2), {100, kInfinity});
    EXPECT_EQ(two.metrics().lineCount, 2);
    EXPECT_TRUE(two.metrics().truncated);
    EXPECT_NEAR(two.size().height, 2 * lineHeight, 1.0);

    // Paragraphs count against the limit too.
    TextLayout paras("one\ntwo\nthree\nfour", opts(13, 2), {200, kInfinity});
    EXPECT_EQ(paras.metrics().lineCount, 2);

    // Without a limit, the offered height decides.
    TextLayout tall(kLong, opts(13), {100, lineHeight * 3 + 2});
    EXPECT_EQ(tall.metrics().lineCount, 3);
    EXPECT_TRUE(tall.metrics().truncated);
    EXPECT_GT(tall.metrics().lastBaseline, tall.metrics().firstBaseline + 2 * lineHeight - 1);
}

// Lines break at spaces; only a word wider than the whole line is broken inside, and no hyphen
// is drawn where it is. Each line is then exactly as wide as its own characters.
TEST(Text, WrapsAtSpacesAndBreaksOnlyOverlongWordsWithoutHyphens) {
    struct Case {
        const char* text;
        double width;
        std::vector<std::string> lines;  // empty: only check the line widths
    };
    const Case cases[] = {
        {"Show the lyrics of the playing song", 120, {}},
        {"Brightness adjustments", 80, {"Brightness ", "adjustments"}},
        {"a Internationalisation", 0, {"a ", "Internationalisation"}},  // 0: the long word's width
        {"Supercalifragilisticexpialidocious", 70, {}},
        {"Unbreakablewordthatcannotfit at all", 60, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double width = c.width > 0 ? c.width : measureText("Internationalisation", Font::system(13)).width + 3;
        TextLayout t(c.text, opts(13), {width, kInfinity});
        PangoLayout* native = t.native();
        int n = pango_layout_get_line_count(native);
        EXPECT_GT(n, 1);
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(native, i);
            std::string text = t.text().substr(std::size_t(line->start_index), std::size_t(line->length));
            lines.push_back(text);
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            std::string trimmed = text;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            // An inserted hyphen would make the line wider than its own characters.
            EXPECT_NEAR(double(logical.width) / PANGO_SCALE, measureText(trimmed, Font::system(13)).width, 1.0)
                << "line " << i << ": " << text;
            EXPECT_LE(double(logical.width) / PANGO_SCALE, width + 0.5);
        }
        if (!c.lines.empty()) EXPECT_EQ(lines, c.lines);
    }
}

TEST(Text, MinimumScaleFactorShrinksBeforeTruncating) {
    double natural = measureText("Volume 100%", Font::system(11, FontWeight::semibold)).width;
    TextOptions o = opts(11, 1);
    o.font.weight = FontWeight::semibold;
    o.minimumScaleFactor = 0.7;
    TextLayout shrunk("Volume 100%", o, {natural * 0.85, kInfinity});
    EXPECT_FALSE(shrunk.metrics().truncated);
    EXPECT_LT(shrunk.metrics().appliedScale, 1.0);
    EXPECT_GE(shrunk.metrics().appliedScale, 0.7);
    EXPECT_LE(shrunk.size().width, natural * 0.85 + 0.01);
    // Too narrow even at the minimum: minimum size, truncated.
    TextLayout tiny("Volume 100%", o, {natural * 0.3, kInfinity});
    EXPECT_TRUE(tiny.metrics().truncated);
    EXPECT_DOUBLE_EQ(tiny.metrics().appliedScale, 0.7);
    // Fitting text is left alone.
    TextLayout ok("Volume 100%", o, {natural + 5, kInfinity});
    EXPECT_DOUBLE_EQ(ok.metrics().appliedScale, 1.0);
    EXPECT_NEAR(ok.idealWidth(), natural, 0.01);
}

TEST(Text, OutsideTextIsPlainAndRepaired) {
    // Markup is drawn as characters, never interpreted.
    double markup = measureText("<b>A</b> &amp;", Font::system(13)).width;
    EXPECT_GT(markup, measureText("A &", Font::system(13)).width * 2);
    TextLayout percent("%s %n %d", opts(13));
    EXPECT_EQ(percent.text(), "%s %n %d");

    struct Case {
        std::string in, out;
    };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x8E\xB5 note", "\xF0\x9F\x8E\xB5 note"},
        {"\xFF\xFE", R + R},
        {"\xC0\xAF", R + R},                   // overlong
        {"\xED\xA0\x80", R + R + R},           // surrogate
        {"ab\xE2\x82", "ab" + R + R},          // cut short
        {std::string("a\0b", 3), "a" + R + "b"},
        {"\xF4\x90\x80\x80", R + R + R + R},   // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeUTF8(c.in), c.out);
        TextLayout t(c.in, opts(13));
        EXPECT_EQ(t.text(), c.out);
        EXPECT_GT(t.size().height, 0);
    }
}

TEST(Text, EmptyAndDegenerateProposals) {
    TextLayout empty("", opts(13));
    EXPECT_EQ(empty.size().width, 0);
    TextLayout zero(kLong, opts(13, 1), {0, kInfinity});
    EXPECT_LE(zero.size().width, 20);
    TextOptions bad = opts(std::nan(""));
    bad.minimumScaleFactor = -4;
    bad.tracking = std::nan("");
    TextLayout t("abc", bad, {-10, -10});
    EXPECT_GE(t.size().height, 0);
    TextLayout moved = std::move(t);
    EXPECT_EQ(moved.text(), "abc");
}

TEST(Text, TrackedTextFitsTheWidthItMeasured) {
    // Measured unbounded, then laid out in exactly that width on one line: nothing wraps or ends
    // in an ellipsis, and a width a little narrower still truncates.
    const std::vector<Font> fonts{Font::system(11, FontWeight::semibold), Font::system(13, FontWeight::medium),
                                  Font::system(17, FontWeight::bold, FontDesign::rounded), Font::system(15, FontWeight::regular, FontDesign::serif),
                                  Font::system(8.5, FontWeight::bold)};
    const std::vector<double> trackings{0.3, 0.5, 0.8, 2, -0.5};
    const std::vector<std::string> texts{"GENERAL SETTINGS", "Lyrics", "Lock screen appearance"};
    for (const auto& font : fonts)
        for (double tracking : trackings)
            for (const auto& text : texts)
                for (auto alignment : {TextAlignment::leading, TextAlignment::center, TextAlignment::trailing}) {
                    SCOPED_TRACE(text + " at " + std::to_string(font.size) + " tracked " + std::to_string(tracking) + " aligned " +
                                 std::to_string(int(alignment)));
                    TextOptions o;
                    o.font = font;
                    o.tracking = tracking;
                    o.alignment = alignment;
                    TextLayout natural(text, o);
                    double w = natural.size().width;
                    o.lineLimit = 1;
                    TextLayout fitted(text, o, {w, kInfinity});
                    EXPECT_FALSE(fitted.metrics().truncated);
                    EXPECT_EQ(fitted.metrics().lineCount, 1);
                    EXPECT_NEAR(fitted.size().width, w, 1e-3);
                    EXPECT_LE(fitted.metrics().inkBounds.maxX(), w + 1);
                    o.lineLimit = 0;
                    EXPECT_EQ(TextLayout(text, o, {w, kInfinity}).metrics().lineCount, 1);
                    o.lineLimit = 1;
                    TextLayout narrower(text, o, {w - 1, kInfinity});
                    EXPECT_TRUE(narrower.metrics().truncated);
                    EXPECT_LE(narrower.size().width, w - 1 + 0.01);
                }
}

// Resident bytes of the process's read-only mappings of files whose name holds `part` that hold no
// page of the process's own, and the process's own pages in the others (relocated data).
std::pair<std::size_t, std::size_t> residentOf(const std::string& part) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool counted = false;
    std::size_t clean = 0, own = 0, rss = 0;
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
            std::string perms, offset, device, inode, path;
            in >> perms >> offset >> device >> inode;
            std::getline(in >> std::ws, path);
            counted = path.find(part) != std::string::npos && perms.find('w') == std::string::npos;
        } else if (counted && first == "Rss:") {
            in >> rss;
        } else if (counted && first == "Anonymous:") {
            std::size_t kb = 0;
            in >> kb;
            if (kb == 0) clean += rss * 1024;
            else own += kb * 1024;
        }
    }
    return {clean, own};
}

std::vector<Color> drawnLine() {
    Canvas canvas(Size{220, 30}, 2);
    canvas.drawText(TextLayout("Quiet pages ffi ½ → done", opts(15)), {4, 4}, Color{0.1, 0.2, 0.3, 1});
    std::vector<Color> pixels;
    for (int y = 0; y < canvas.pixelHeight(); ++y)
        for (int x = 0; x < canvas.pixelWidth(); ++x) pixels.push_back(canvas.pixelAt(x, y));
    return pixels;
}

// Text drawn once leaves the shaping code and the fonts resident; they go, and the next text
// draws the same from the page cache.
TEST(Text, ItsLibrariesAndFontsPagesGoAndComeBackTheSame) {
    const auto first = drawnLine();
    const char* stack[] = {"libharfbuzz", "libfreetype"};
    std::size_t before[std::size(stack)];
    for (std::size_t i = 0; i < std::size(stack); ++i) {
        before[i] = residentOf(stack[i]).first;
        ASSERT_GT(before[i], 256u * 1024) << stack[i];
    }
    const auto relocatedBefore = residentOf("libharfbuzz").second;

    releaseTextPages();
    for (std::size_t i = 0; i < std::size(stack); ++i) {
        SCOPED_TRACE(stack[i]);
        // The loader looking up a symbol reads each library's tables again: a few pages come back.
        EXPECT_LT(residentOf(stack[i]).first, before[i] / 4);
    }
    const auto shapingAfter = residentOf("libharfbuzz").first;
    // The library's relocated data, written and so its own, is not let go.
    EXPECT_EQ(residentOf("libharfbuzz").second, relocatedBefore);
    // The font files, and fontconfig's caches (mapped shared).
    EXPECT_LE(residentOf(".otf").first + residentOf(".ttf").first, 8u * 1024);
    EXPECT_LE(residentOf("fontconfig/").first, 8u * 1024);

    const auto again = drawnLine();
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(again[i], first[i]) << i;
    EXPECT_GT(residentOf("libharfbuzz").first, shapingAfter) << "shaping reads its code again";
}

}  // namespace texttest
