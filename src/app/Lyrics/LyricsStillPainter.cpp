/*
 * Paints the gallery's small sample pictures in memory. The public calls all end in one paint
 * function, which refuses a bad size, fills the backdrop in image pixels, then moves and scales
 * the canvas so that the style drawn on top can use 108 x 64 design units. Each style is a
 * function that receives a Pen, which pairs that canvas with the colours suited to the backdrop,
 * and lays its words out by hand-placed baselines. The order of calls within a style is its
 * stacking order, later shapes covering earlier ones. The only thing kept from one picture to the
 * next is the font family looked up for the rounded face.
 */
#include "app/Lyrics/LyricsStillPainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/SeededRandom.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Path.h"

namespace tolvin {

namespace LyricsStillPainter {

namespace {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::Path;
using platform::Point;
using platform::Rect;

Color rgb(double r, double g, double b, double a = 1) { return Color(r, g, b, a); }
// Replaces the alpha and does not multiply it: a colour already at 0.45 given 0.6 ends at 0.6.
Color withAlpha(const Color& c, double a) { return Color(c.r, c.g, c.b, a); }

// Words laid out at one size per face and drawn scaled to the size wanted: the text layer finds
// the fonts for every size it is asked for, which cost more than painting the stills. Unhinted
// text scales with its size, so the picture is the same.
constexpr double layoutSize = 10;

// Text measured once at layoutSize plus the factor that brings it to its real size. A 7.5 font
// gives a factor of 0.75, so a layout 40 wide counts as 30.
struct Words {
    platform::TextLayout layout;  // at layoutSize
    double factor = 1;            // to the size drawn

    Words(std::string_view text, const Font& f)
        : layout(text, {.font = f.withSize(layoutSize)}), factor(f.size / layoutSize) {}
    double width() const { return layout.size().width * factor; }
    // The same words no wider than `w`: the size shrinks (not below 4) when they are wider.
    Words fitted(double w) && {
        const double measured = width();
        // Shrinks in proportion: words of size 10 measuring 196 against a limit of 98 go from
        // factor 1 to 0.5, which is size 5. At 400 wide the result would be 0.245, so the floor of
        // 4 / 10 = 0.4 applies and the words stay wider than the limit.
        if (measured > w && measured > 0) factor = std::max(factor * w / measured, 4 / layoutSize);
        // Callable on a temporary only, because the layout is moved out and not copied.
        return std::move(*this);
    }
};

// The drawing context of one still: the canvas in design units and the ink.
struct Pen {
    // Borrowed, so the canvas must outlive the pen. The const methods still draw, since only the
    // reference is const.
    Canvas& canvas;
    Ink ink;

    double width(std::string_view text, const Font& f) const { return Words(text, f).width(); }
    // The text laid out no wider than `w`: the font shrinks (not below 4) when it is wider.
    Words fitted(std::string_view text, const Font& f, double w) const { return Words(text, f).fitted(w); }
    // The baseline's left end at (x, baseline); returns the advance.
    double draw(const Words& words, const Color& c, double x, double baseline) const {
        // The move comes before the scaling, so x and baseline stay in design units while the
        // glyphs shrink or grow about that point. The upward shift by the first baseline is in
        // layout units and is scaled along with them: 9 at a factor of 3 becomes 27.
        canvas.save();
        canvas.translate(x, baseline);
        canvas.scaleBy(words.factor, words.factor);
        canvas.drawText(words.layout, {0, -words.layout.metrics().firstBaseline}, c);
        canvas.restore();
        return words.width();
    }
    double text(std::string_view s, const Font& f, const Color& c, double x, double baseline) const {
        return draw(Words(s, f), c, x, baseline);
    }
    void centred(const Words& words, const Color& c, double cx, double baseline) const {
        // Half the drawn width to the left of cx: words 40 wide centred at 54 begin at 34.
        draw(words, c, cx - words.width() / 2, baseline);
    }
    void centred(std::string_view s, const Font& f, const Color& c, double cx, double baseline) const {
        centred(Words(s, f), c, cx, baseline);
    }
    // Fitted to `w`, centred at x.
    void fittedCentred(std::string_view s, Face face, double size, double w, const Color& c, double cx,
                       double baseline) const {
        // Fitting comes first, so the centring uses the width after any shrinking.
        centred(fitted(s, font(face, size), w), c, cx, baseline);
    }
    void stroke(const std::vector<Point>& points, const Color& c, double w) const {
        // An empty list has no front() to start from.
        if (points.empty()) return;
        Path p;
        p.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) p.lineTo(points[i]);
        canvas.stroke(p, c, {.lineWidth = w, .cap = platform::LineCap::round});
    }
    void dot(Point centre, double diameter, const Color& c) const {
        canvas.fill(Path::circle(centre, diameter / 2), c);
    }
};

// Covers the whole image, in pixels. It has to run before the design transform is set, otherwise
// the margins beside the design canvas would stay unpainted.
void paintBackdrop(LyricsBackdrop b, Canvas& canvas, double w, double h) {
    const Rect all{0, 0, w, h};
    switch (b) {
        case LyricsBackdrop::black: canvas.fillRect(all, rgb(0.035, 0.035, 0.045)); return;
        case LyricsBackdrop::white: canvas.fillRect(all, rgb(0.965, 0.955, 0.935)); return;
        // Leaves the switch for the gradient painting below; the two plain backdrops have returned
        // by then.
        case LyricsBackdrop::cover: break;
    }
    canvas.fillRect(all, platform::LinearGradient{platform::Gradient::evenly({rgb(0.36, 0.28, 0.27), rgb(0.15, 0.17, 0.22)}),
                                                  {0, 0},
                                                  {w, h}});
    // A soft light: the colour at alpha `a` in the centre, fading to the same colour at alpha 0 at
    // the radius. Both calls give centre and radius as fractions of the image, so the glows keep
    // their place at any size.
    auto glow = [&](Color c, double a, Point centre, double radius) {
        platform::Gradient g({{withAlpha(c, a), 0}, {withAlpha(c, 0), 1}});
        canvas.fillRect(all, platform::RadialGradient{g, centre, 0, radius});
    };
    glow(rgb(0.7, 0.45, 0.35), 0.35, {0.25 * w, 0.3 * h}, 0.7 * w);
    glow(rgb(0.3, 0.42, 0.55), 0.3, {0.85 * w, 0.85 * h}, 0.6 * w);
}

// A row of capsules centred at x 54; the lit one filled with the accent.
void chips(const Pen& pen, const std::vector<std::string_view>& words, double baseline, std::string_view lit) {
    // Without words the gap count below would be -1.
    if (words.empty()) return;
    const Font f = font(Face::bold, 7.5);
    std::vector<Words> labels;
    double total = 0;
    for (auto w : words) {
        labels.emplace_back(w, f);
        // The 9 is 4.5 of padding on either side of the word. The same figure sets the capsule's
        // width and the text's inset in the second loop, so the three must change together.
        total += labels.back().width() + 9;
    }
    // The row is the capsules plus a gap of 4 between neighbours. Words 10, 16 and 12 wide give
    // capsules totalling 65, a row of 73 and a start at 54 - 36.5 = 17.5.
    double x = 54 - ((double(words.size()) - 1) * 4 + total) / 2;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double width = labels[i].width() + 9;
        // Reaches 9 above the baseline and 3.5 below it.
        const Rect r{x, baseline - 9, width, 12.5};
        const Path capsule = Path::roundedRect(r, r.height() / 2, platform::RoundedCornerStyle::circular);
        // Matched by text, so a repeated word would be lit each time, and an empty `lit` lights no
        // real word.
        const bool isLit = words[i] == lit;
        if (isLit) {
            pen.canvas.fill(capsule, pen.ink.accent);
        } else {
            pen.canvas.fill(capsule, pen.ink.faint);
            pen.canvas.stroke(capsule, pen.ink.dim, {.lineWidth = 0.6});
        }
        pen.draw(labels[i], isLit ? pen.ink.onAccent : pen.ink.text, x + 4.5, baseline);
        x += width + 4;
    }
}

// Scatters the lyric over the canvas as stars joined by a thin line, with one word picked out in
// the accent.
void constellation(const Pen& pen) {
    struct Star {
        std::string_view word;
        Point at;
    };
    const std::array<Star, 6> stars{{{"we", {16, 18}},
                                     {"keep", {42, 12}},
                                     {"the", {70, 20}},
                                     {"porch", {30, 42}},
                                     {"light", {72, 46}},
                                     {"on", {94, 30}}}};
    std::vector<Point> path;
    // The line follows the array, so the order of the stars is the order in which the lyric reads.
    for (const auto& s : stars) path.push_back(s.at);
    pen.stroke(path, pen.ink.faint, 0.6);
    for (Point p : {Point{8, 52}, Point{54, 30}, Point{100, 54}, Point{60, 58}, Point{88, 8}, Point{22, 30}})
        pen.dot(p, 1.4, pen.ink.dim);
    // Drawn after the line and the background dots, so that the stars and words lie over them.
    for (const auto& s : stars) {
        const bool hero = s.word == "porch";
        pen.dot(s.at, 2.2, hero ? pen.ink.accent : pen.ink.text);
        pen.centred(s.word, hero ? font(Face::bold, 10) : font(Face::regular, 7.5), hero ? pen.ink.accent : pen.ink.text,
                    s.at.x, s.at.y - 3);
    }
}

// One oversized word between two small lines. A limit of 98 leaves 5 units free on each side of
// the 108, and the 100 of the big word leaves 4.
void bigWords(const Pen& pen) {
    pen.fittedCentred("we keep the", Face::regular, 7, 98, pen.ink.dim, 54, 13);
    pen.fittedCentred("PORCH", Face::heavyItalic, 30, 100, pen.ink.text, 54, 42);
    pen.fittedCentred("light on", Face::bold, 9, 98, pen.ink.accent, 54, 56);
}

void lines(const Pen& pen) {
    pen.fittedCentred("the road goes quiet", Face::regular, 7, 98, pen.ink.dim, 54, 16);
    // The whole line is fitted first, only to learn its size and left edge; it is then drawn in
    // two pieces of different colour. Fitting the pieces separately could give them different
    // sizes.
    const Words whole = pen.fitted("the porch light on", font(Face::bold, 13), 100);
    // Turns the factor back into a font size. A line measuring 125 at size 13 is fitted to 100
    // with a factor of 1.04, hence size 10.4.
    const Font f = font(Face::bold, whole.factor * layoutSize);
    const double left = 54 - whole.width() / 2;
    // The space belongs to the first piece, because the second starts exactly where this advance
    // ends.
    const double advance = pen.text("the porch ", f, pen.ink.accent, left, 36);
    pen.text("light on", f, pen.ink.text, left + advance, 36);
    pen.fittedCentred("till you find your way", Face::regular, 7, 98, pen.ink.dim, 54, 53);
}

void terminal(const Pen& pen) {
    const Font f = font(Face::mono, 7.5);
    const std::array<std::pair<double, std::string_view>, 3> rows{{{20, "the road goes quiet"},
                                                                    {34, "we keep the porch"},
                                                                    {48, "light"}}};
    for (const auto& [baseline, line] : rows) {
        pen.text(">", f, pen.ink.accent, 8, baseline);
        // The comparison is exact but holds, as both sides come from the same literal 20. It picks
        // out the first row.
        pen.text(line, f, baseline == 20 ? pen.ink.dim : pen.ink.text, 16, baseline);
    }
    // The block cursor, placed after the last row's text, which starts at 16. It spans 41 to 49.5
    // around that row's baseline of 48.
    pen.canvas.fillRect({16 + pen.width("light ", f), 41, 4.5, 8.5}, pen.ink.accent);
}

void kinetic(const Pen& pen) {
    pen.text("we keep", font(Face::regular, 8), pen.ink.dim, 12, 17);
    pen.draw(pen.fitted("THE PORCH", font(Face::heavyItalic, 19), 88), pen.ink.text, 10, 38);
    pen.canvas.save();
    // The origin goes to the start of the words before the turn, so they pivot about their own
    // left end. Turning first would swing the offset (58, 53) as well.
    pen.canvas.translate(58, 53);
    pen.canvas.rotate(-0.12);
    pen.text("light on", font(Face::italic, 12), pen.ink.accent, 0, 0);
    pen.canvas.restore();
}

// The first row passes an empty `lit`, so the only accented capsule is in the second.
void chipRows(const Pen& pen) {
    chips(pen, {"we", "keep", "the"}, 25, {});
    chips(pen, {"porch", "light", "on"}, 45, "porch");
}

void split(const Pen& pen) {
    // The clip lasts until the restore. Left in place it would cut away the words, which start at
    // x 54, outside the tile's 8 to 48.
    pen.canvas.save();
    pen.canvas.clip(Path::roundedRect({8, 12, 40, 40}, 4, platform::RoundedCornerStyle::circular));
    pen.canvas.fillRect({8, 12, 40, 40},
                        platform::LinearGradient{platform::Gradient::evenly({pen.ink.accent, rgb(0.2, 0.15, 0.3)}),
                                                 {8, 12},
                                                 {48, 52}});
    pen.canvas.restore();
    pen.text("the road goes", font(Face::regular, 6.5), pen.ink.dim, 54, 22);
    pen.draw(pen.fitted("porch light on", font(Face::bold, 8.5), 50), pen.ink.text, 54, 35);
    pen.text("till you find", font(Face::regular, 6.5), pen.ink.dim, 54, 47);
}

// Imitates a magnifier: the middle row is at full height and its neighbours are flattened the
// further they are from it.
void loupe(const Pen& pen) {
    struct Row {
        std::string_view text;
        double size, vertical, baseline;
    };
    const std::array<Row, 5> rows{{{"the road goes", 6, 0.4, 10},
                                   {"we keep the", 8, 0.7, 21},
                                   {"PORCH LIGHT", 13, 1, 37},
                                   {"till you find", 8, 0.7, 50},
                                   {"your way", 6, 0.4, 60}}};
    for (const auto& r : rows) {
        // Exactly 1 marks the row under the lens, so no other row may use that value.
        const bool lens = r.vertical == 1;
        pen.canvas.save();
        pen.canvas.translate(0, r.baseline);
        // Only the height is scaled: at 0.4 a row keeps its width but is less than half as tall.
        // The origin already sits on the baseline and the text is drawn at 0, so the row does not
        // drift.
        pen.canvas.scaleBy(1, r.vertical);
        pen.fittedCentred(r.text, lens ? Face::bold : Face::regular, r.size, 98, lens ? pen.ink.text : pen.ink.dim, 54, 0);
        pen.canvas.restore();
    }
    pen.stroke({{14, 25}, {94, 25}}, pen.ink.accent, 0.7);
    pen.stroke({{14, 41}, {94, 41}}, pen.ink.accent, 0.7);
}

void cascade(const Pen& pen) {
    struct Word {
        std::string_view text;
        double size;
        Face face;
        Color colour;
    };
    const std::array<Word, 5> words{{{"we", 6, Face::regular, pen.ink.dim},
                                     {"keep", 7.5, Face::regular, pen.ink.dim},
                                     {"the", 9, Face::regular, pen.ink.text},
                                     {"porch", 12, Face::bold, pen.ink.text},
                                     {"LIGHT ON", 16, Face::heavyItalic, pen.ink.accent}}};
    double baseline = 9;
    for (const auto& w : words) {
        pen.fittedCentred(w.text, w.face, w.size, 98, w.colour, 54, baseline);
        // The step follows the size of the word just drawn, as listed and not as fitted. The
        // baselines come to 9, 16.7, 25.825, 36.375 and 49.775.
        baseline += 2 + 0.95 * w.size;
    }
}

void marker(const Pen& pen) {
    pen.fittedCentred("we keep the", Face::bold, 10, 98, pen.ink.text, 54, 25);
    const Font f = font(Face::bold, 12);
    // The start comes from the whole phrase, although it is drawn in two pieces, so the phrase as
    // a whole is centred.
    const double left = 54 - pen.width("porch light on", f) / 2;
    const double porch = pen.width("porch", f);
    // Painted before the word so that it lies behind it, 2 units wider on each side and from 32 to
    // 46 around the baseline at 43.
    pen.canvas.fillRect({left - 2, 32, porch + 4, 14}, pen.ink.accent);
    pen.text("porch", f, pen.ink.onAccent, left, 43);
    pen.text(" light on", f, pen.ink.text, left + porch, 43);
}

void depth(const Pen& pen) {
    pen.fittedCentred("we keep the", Face::regular, 7, 98, pen.ink.dim, 54, 14);
    pen.fittedCentred("PORCH", Face::bold, 24, 98, pen.ink.accent, 54, 42);
    // A head, a body and shoulders centred on x 54, painted over the big word. The ink is
    // translucent, so the word shows through, and it gets denser where the shapes overlap.
    pen.canvas.fill(Path::ellipse({47, 18, 14, 17}), pen.ink.faint);
    pen.canvas.fillRect({40, 38, 28, 26}, pen.ink.faint);
    pen.canvas.fill(Path::ellipse({36, 33, 36, 14}), pen.ink.faint);
    pen.fittedCentred("light on", Face::regular, 7, 98, pen.ink.dim, 54, 56);
}

// The words with specks drifting off above them and a looser scatter below. The seeds are fixed at
// 7 and 11, so every painting gives the same specks.
void dust(const Pen& pen) {
    pen.fittedCentred("we keep the", Face::bold, 10, 98, pen.ink.text, 54, 30);
    pen.fittedCentred("porch", Face::bold, 12, 98, pen.ink.accent, 54, 45);
    constexpr std::uint64_t G = 0x9E3779B97F4A7C15ull, M = 0xBF58476D1CE4E5B9ull;
    const std::array<Color, 3> palette{pen.ink.text, pen.ink.accent, pen.ink.dim};
    for (std::uint64_t k = 0; k < 70; ++k) {
        // Three numbers per speck, told apart by adding 0, M or 2 * M to its seed. The unsigned
        // products wrap around, which is well defined.
        const double a = moteUnit(7 + k * G + 2 * M), ux = moteUnit(7 + k * G), uy = moteUnit(7 + k * G + M);
        const Color& c = palette[k % 3];
        // `a` is how far the speck has drifted. At 0 it has diameter 1.8 and full alpha; near 1 it
        // is 14 to the right, 10 higher, 1 across and at alpha 0.3.
        pen.dot({18 + 72 * ux + 14 * a, 16 + 6 * uy - 10 * a}, 2 * (0.9 - 0.4 * a), withAlpha(c, 1 - 0.7 * a));
    }
    for (std::uint64_t i = 0; i < 40; ++i) {
        const double ux = moteUnit(11 + i * G), uy = moteUnit(11 + i * G + M);
        // The offset of 1 starts this group on the accent, where the first group starts on the
        // text colour.
        const Color& c = palette[(i + 1) % 3];
        pen.dot({38 + 32 * ux, 52 + 7 * uy}, 1.2, withAlpha(c, 0.6));
    }
}

// There is no default case: a style without its own case would leave the bare backdrop.
void paintStyle(LyricsStyle s, const Pen& pen) {
    switch (s) {
        case LyricsStyle::constellation: constellation(pen); return;
        case LyricsStyle::bigWords: bigWords(pen); return;
        case LyricsStyle::lines: lines(pen); return;
        case LyricsStyle::terminal: terminal(pen); return;
        case LyricsStyle::kinetic: kinetic(pen); return;
        case LyricsStyle::chips: chipRows(pen); return;
        case LyricsStyle::split: split(pen); return;
        case LyricsStyle::loupe: loupe(pen); return;
        case LyricsStyle::cascade: cascade(pen); return;
        case LyricsStyle::marker: marker(pen); return;
        case LyricsStyle::depth: depth(pen); return;
        case LyricsStyle::dust: dust(pen); return;
    }
}

// Both limits are checked before a canvas exists; a side of exactly maxSide is still accepted.
bool sizeOK(int width, int height) { return width > 0 && height > 0 && width <= maxSide && height <= maxSide; }

platform::ImageRef paint(LyricsBackdrop b, std::optional<LyricsStyle> s, int width, int height) {
    if (!sizeOK(width, height)) return nullptr;
    Canvas canvas(width, height, 1);
    paintBackdrop(b, canvas, width, height);
    // Without a style the picture is the backdrop alone.
    if (s) {
        const Placement p = placement(width, height);
        canvas.save();
        canvas.translate(p.x, p.y);
        canvas.scaleBy(p.scale, p.scale);
        paintStyle(*s, Pen{canvas, Ink(b)});
        canvas.restore();
    }
    return canvas.makeImage();
}

}  // namespace

// The dim and faint inks are the text colour at lower alpha, so they blend with whatever lies
// beneath. Black and cover differ in the accent only.
Ink::Ink(LyricsBackdrop b) {
    if (b == LyricsBackdrop::white) {
        const Color ink = rgb(0.1, 0.1, 0.12);
        text = ink;
        dim = withAlpha(ink, 0.42);
        faint = withAlpha(ink, 0.16);
        accent = rgb(0.95, 0.42, 0.18);
        onAccent = rgb(1, 1, 1);
        return;
    }
    text = rgb(1, 1, 1);
    dim = rgb(1, 1, 1, 0.45);
    faint = rgb(1, 1, 1, 0.18);
    accent = b == LyricsBackdrop::cover ? rgb(1, 0.8, 0.6) : rgb(1, 0.6, 0.3);
    onAccent = rgb(0.08, 0.08, 0.1);
}

Font font(Face face, double size) {
    switch (face) {
        case Face::regular: return Font::system(size);
        case Face::bold: return Font::system(size, platform::FontWeight::bold);
        case Face::heavyItalic: return Font::system(size, platform::FontWeight::bold).withItalic();
        case Face::italic: return Font::system(size).withItalic();
        case Face::mono: return Font::system(size, platform::FontWeight::regular, platform::FontDesign::monospaced);
        case Face::rounded: {
            // The Avenir face, or its stand-in when it is not installed.
            static const std::string family = [] {
                // The first installed candidate wins. This runs once per process, and the language
                // makes other threads wait for it, so a family installed later is not noticed
                // until a restart.
                for (const auto& name : lyrics_font::candidateFamilies(LyricsFont::avenir))
                    if (platform::isFamilyInstalled(name)) return name;
                return std::string();
            }();
            Font f = Font::system(size, platform::FontWeight::semibold);
            return family.empty() ? f : f.withFamily(family);
        }
    }
    // Reached only by a value outside the enum; each listed face returns above.
    return Font::system(size);
}

Placement placement(int width, int height) {
    // The smaller ratio makes the whole design fit, and the other direction gets equal margins. An
    // image of 216 x 200 has ratios 2 and 3.125, so the scale is 2, x is 0 and y is (200 - 128) /
    // 2 = 36.
    const double s = std::min(height / designHeight, width / designWidth);
    return {s, (width - designWidth * s) / 2, (height - designHeight * s) / 2};
}

double moteUnit(std::uint64_t z) { return SplitMixTwoRounds::unit(z); }

platform::ImageRef style(LyricsStyle s, LyricsBackdrop on, int width, int height) { return paint(on, s, width, height); }

platform::ImageRef backdrop(LyricsBackdrop b, int width, int height) { return paint(b, std::nullopt, width, height); }

platform::ImageRef preset(const LyricsPreset& p, int width, int height) { return paint(p.backdrop, p.style, width, height); }

}  // namespace LyricsStillPainter

}  // namespace tolvin
