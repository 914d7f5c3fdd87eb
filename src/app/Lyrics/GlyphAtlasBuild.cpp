/*
 * Measures lyrics keys with the text layer, packs their boxes into one atlas and draws each placed
 * key as a distance field. Fonts and their metrics are gathered first, boxes are measured from
 * them in parallel, a plan assigns cells and scales, and the worker pool then fills the cells.
 * Measuring and drawing share the same text measurement, so a glyph's place in its cell follows
 * from the box that reserved it. Emoji go through a separate colour sheet, which is built last and
 * linked back to the word entries that match it.
 */
#include "app/Lyrics/GlyphAtlasBuild.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/ConcurrentPerform.h"

namespace tolvin {
namespace glyph_atlas {
namespace {

using platform::Font;
using platform::FontDesign;
using platform::FontWeight;
using platform::FontWidth;

// The share of the normal width each width is drawn at when the face has no such width.
double widthFactor(FontWidth w) {
    switch (w) {
    case FontWidth::compressed: return 0.625;
    case FontWidth::condensed: return 0.75;
    case FontWidth::expanded: return 1.25;
    default: return 1;
    }
}

// The asked width, or the normal one scaled across when Pango found no face of that width.
AtlasFont withWidth(Font f, FontWidth w) {
    if (w == FontWidth::standard) return {f, 1};
    static constexpr std::string_view sample = "Hamburgefonstiv";
    const double normal = platform::measureText(sample, f).width;
    f.width = w;
    const double asked = platform::measureText(sample, f).width;
    // A face of the asked width must change the sample's width by more than half a percent; a
    // smaller difference counts as the same face. With a normal width of 400, an asked width of
    // 401 is within the tolerance of 2, so a condensed font is returned with stretch 0.75.
    if (normal > 0 && std::abs(asked - normal) > 0.005 * normal) return {f, 1};
    return {f, widthFactor(w)};
}

// Fonts paired with their own metrics, read once so that the parallel loops can share them by
// const reference.
struct FaceFonts {
    AtlasFont face;
    platform::FontMetrics metrics;
    std::array<AtlasFont, 6> kinetic;
    std::array<platform::FontMetrics, 6> kineticMetrics;
};

// The fonts of a face and of the kinetic variants, drawn `density` times their raster size.
FaceFonts faceFonts(GlyphAtlas::Face face, LyricsFont family, double density = 1) {
    FaceFonts out;
    out.face = {font(face, GlyphAtlas::rasterSize(face) * density, family), 1};
    out.metrics = platform::fontMetrics(out.face.font);
    for (std::size_t i = 0; i < 6; ++i) {
        out.kinetic[i] = KineticFonts::fonts()[i];
        // Scales a copy, since the shared kinetic fonts must keep their raster size. The stretch
        // is a ratio and stays the same at every density.
        out.kinetic[i].font.size *= density;
        out.kineticMetrics[i] = platform::fontMetrics(out.kinetic[i].font);
    }
    return out;
}

// Only phrase keys with a variant from 0 to 5 use a kinetic font; any other key falls back to the
// face. metricsOf must make the same choice, or a key's line box and baseline would come from a
// different font than its glyphs.
const AtlasFont& fontOf(const AtlasKey& key, const FaceFonts& fonts) {
    if (key.kind == AtlasKeyKind::phrase && key.variant >= 0 && key.variant < 6) return fonts.kinetic[std::size_t(key.variant)];
    return fonts.face;
}

const platform::FontMetrics& metricsOf(const AtlasKey& key, const FaceFonts& fonts) {
    if (key.kind == AtlasKeyKind::phrase && key.variant >= 0 && key.variant < 6)
        return fonts.kineticMetrics[std::size_t(key.variant)];
    return fonts.metrics;
}

// Icons get a square as tall as the face's line, whatever symbol they name, so measuring one needs
// no lookup of its name.
Size iconBox(const FaceFonts& fonts) {
    const double L = fonts.metrics.ascent + fonts.metrics.descent;
    return {L, L};
}

platform::TextOptions oneLine(const Font& f) {
    platform::TextOptions o;
    o.font = f;
    o.lineLimit = 1;
    return o;
}

struct Measured {
    double advance = 0;
    Size size;
    double firstBaseline = 0;
};

// The layout knows nothing of the stretch, so horizontal values are multiplied by it after they
// are summed. The larger ink overhang is added on both sides, which keeps the advance box centred
// in the width. An advance of 100 with ink from -3 to 108 has overhangs 3 and 8, so the width is
// 116. Text without ink keeps its plain advance.
Measured measureText(const platform::TextLayout& laid, const AtlasFont& font, const platform::FontMetrics& m) {
    double advance = 0, minX = 0, maxX = 0;
    bool inked = false;
    for (const auto& run : laid.glyphRuns()) {
        if (run.line != 0) continue;
        advance += run.width;
        for (const auto& c : run.clusters) {
            if (c.inkBounds.isEmpty()) continue;
            minX = inked ? std::min(minX, c.inkBounds.minX()) : c.inkBounds.minX();
            maxX = inked ? std::max(maxX, c.inkBounds.maxX()) : c.inkBounds.maxX();
            inked = true;
        }
    }
    advance *= font.stretch;
    minX *= font.stretch;
    maxX *= font.stretch;
    const double left = inked && minX <= 0 ? -minX : 0;
    const double right = inked ? maxX - advance : 0;
    const double width = advance + 2 * std::max({left, right, 0.0});
    return {advance, {width, m.ascent + m.descent}, laid.metrics().firstBaseline};
}

// Draws one key into its cell of the atlas (bytes `stride` apart), `scale` times its size.
void rasterise(const AtlasKey& key, const FaceFonts& fonts, double scale, std::uint8_t* cell, std::size_t stride, int W,
               int H, GlyphAtlas::FieldScratch& scratch) {
    platform::AlphaBitmap bitmap;
    if (key.kind == AtlasKeyKind::icon) {
        const double L = scale * (fonts.metrics.ascent + fonts.metrics.descent);
        bitmap.width = W;
        bitmap.height = H;
        bitmap.pixels.assign(std::size_t(W) * std::size_t(H), 0);
        // Fitted into 0.86 of the line height, centred; an unknown name leaves the cell empty.
        if (auto mask = platform::symbolMask(key.text, 0.86 * L, 1)) {
            const int mw = mask->width(), mh = mask->height();
            // The offsets turn negative when the mask is larger than the cell; the bounds check
            // below then crops it evenly instead of writing outside the bitmap.
            const int ox = (W - mw) / 2, oy = (H - mh) / 2;
            for (int y = 0; y < mh; ++y)
                for (int x = 0; x < mw; ++x) {
                    const int tx = ox + x, ty = oy + y;
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                    // Takes the fourth byte of each four-byte mask pixel as the coverage.
                    bitmap.pixels[std::size_t(ty) * std::size_t(W) + std::size_t(tx)] =
                        mask->pixels()[(std::size_t(y) * std::size_t(mw) + std::size_t(x)) * 4 + 3];
                }
        }
    } else {
        const AtlasFont& font = fontOf(key, fonts);
        const platform::FontMetrics& m = metricsOf(key, fonts);
        platform::TextLayout laid(key.text, oneLine(font.font));
        const Measured box = measureText(laid, font, m);
        // The advance box centred across; the line box 12 pixels above the bottom. The layout
        // is drawn through a scale, so a key too wide for a row keeps its shape, smaller.
        const double height = scale * box.size.height;
        const double penX = W / 2.0 - scale * box.advance / 2;
        // The cell is sized in whole pixels, so half of what rounding the height up added goes
        // below the line box. With height 40.4, descent 9 and padding 12 the baseline lies 9 + 12
        // + 0.3 = 21.3 pixels above the bottom. keyField repeats this formula at scale 1, so the
        // two must change together.
        const double baselineUp = scale * m.descent + GlyphAtlas::padding + (std::ceil(height) - height) / 2;
        const double baselineY = H - baselineUp;
        // The origin is given in layout units, before the scale, so each axis is divided by its
        // own factor: stretch times scale across, scale alone down. Subtracting firstBaseline
        // moves from the baseline to the top of the layout.
        bitmap = platform::rasterizeA8(laid, W, H, {penX / (font.stretch * scale), baselineY / scale - box.firstBaseline},
                                       font.stretch * scale, scale, true);
    }
    GlyphAtlas::distanceField(bitmap.pixels, W, H, cell, stride, scratch);
}

}  // namespace

Font typeface(LyricsFont family, double size, FontWeight weight) {
    switch (family) {
    case LyricsFont::system: return Font::system(size, weight);
    case LyricsFont::rounded: return Font::system(size, weight, FontDesign::rounded);
    case LyricsFont::serif: return Font::system(size, weight, FontDesign::serif);
    default: break;
    }
    // Candidates are tried in order, and one counts only if it resolves to its own name. Without
    // this check a substitute chosen by the font system would pass for the asked family and hide
    // the later candidates.
    for (const auto& candidate : lyrics_font::candidateFamilies(family)) {
        Font f = Font::named(candidate, size, weight);
        if (f.resolvedFamily() == candidate) return f;
    }
    return Font::system(size, weight);
}

// Only the text and display faces follow the chosen family; mono and kinetic use the system font
// whatever is asked. The final return serves a value outside the four cases.
Font font(GlyphAtlas::Face face, double size, LyricsFont family) {
    switch (face) {
    case GlyphAtlas::Face::text: return typeface(family, size, FontWeight::semibold);
    case GlyphAtlas::Face::display: return typeface(family, size, FontWeight::heavy).withItalic();
    case GlyphAtlas::Face::mono: return Font::system(size, FontWeight::medium, FontDesign::monospaced);
    case GlyphAtlas::Face::kinetic: return Font::system(size, FontWeight::heavy);
    }
    return Font::system(size, FontWeight::semibold);
}

TextBox textBox(std::string_view text, const AtlasFont& font) {
    platform::TextLayout laid(text, oneLine(font.font));
    const Measured m = measureText(laid, font, platform::fontMetrics(font.font));
    return {m.advance, m.size};
}

namespace {

// Result i belongs to key i. The vector has its full size before the loop starts, so parallel
// iterations write separate slots and need no lock.
std::vector<Size> measureAll(const std::vector<AtlasKey>& keys, const FaceFonts& fonts) {
    std::vector<Size> out(keys.size());
    platform::concurrentPerform(int(keys.size()), [&](int i) {
        const AtlasKey& key = keys[std::size_t(i)];
        if (key.kind == AtlasKeyKind::icon) {
            out[std::size_t(i)] = iconBox(fonts);
            return;
        }
        const AtlasFont& f = fontOf(key, fonts);
        platform::TextLayout laid(key.text, oneLine(f.font));
        out[std::size_t(i)] = measureText(laid, f, metricsOf(key, fonts)).size;
    });
    return out;
}

}  // namespace

Sizes measure(const AtlasKeySet& keys, GlyphAtlas::Face face, LyricsFont family) {
    const FaceFonts fonts = faceFonts(face, family);
    std::vector<AtlasKey> list;
    for (const auto& k : keys)
        if (k.kind != AtlasKeyKind::emoji) list.push_back(k);
    const std::vector<Size> sizes = measureAll(list, fonts);
    Sizes out;
    // The list keeps the set's order, which makes the end the natural hint. A hint that does not
    // fit would cost time, not correctness.
    for (std::size_t i = 0; i < list.size(); ++i) out.emplace_hint(out.end(), list[i], sizes[i]);
    return out;
}

GlyphAtlas build(const AtlasKeySet& keys, GlyphAtlas::Face face, LyricsFont family, BuildReport* report) {
    GlyphAtlas atlas;
    atlas.face = face;
    atlas.font = family;
    // This order is the common index of the function: order[i], unit[i], text[i], packing.cells[i]
    // and plan.scales[i] all speak of the same key. Reordering or filtering one of them alone
    // would give keys the wrong cells.
    const std::vector<AtlasKey> order = GlyphAtlas::packingOrder(keys);
    const std::vector<double> ladder = GlyphAtlas::densities(face);
    // Boxes at density 1 tell, scaled, the first density at which every key is likely to fit;
    // the boxes measured at that density then decide, stepping down when rounding says no.
    FaceFonts fonts = faceFonts(face, family);
    const std::vector<Size> unit = measureAll(order, fonts);
    auto scaledBy = [&](double d) {
        std::vector<Size> scaled(unit.size());
        for (std::size_t j = 0; j < unit.size(); ++j) scaled[j] = {unit[j].width * d, unit[j].height * d};
        return scaled;
    };
    // The ladder's size stands for "no density fits". The estimate only multiplies boxes already
    // measured, so trying each density costs a plan but no new text layout. If, say, the first of
    // three densities is too large and the second fits, step becomes 1.
    std::size_t step = ladder.size();
    for (std::size_t i = 0; i < ladder.size() && step == ladder.size(); ++i)
        if (GlyphAtlas::plan(scaledBy(ladder[i])).complete) step = i;
    std::vector<Size> text;
    GlyphAtlas::Plan plan;
    if (step == ladder.size()) {
        // Not even the least density holds them all: only the keys that can get a cell are
        // measured again, the rest keep their scaled boxes and stay out.
        atlas.density = ladder.back();
        fonts = faceFonts(face, family, atlas.density);
        text = scaledBy(atlas.density);
        // The guess is used only to choose which keys are worth measuring again. The plan is made
        // anew afterwards, because the exact boxes can differ from the scaled ones and so pack
        // differently.
        const GlyphAtlas::Plan guess = GlyphAtlas::plan(text);
        std::vector<AtlasKey> placeable;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (guess.packing.cells[i]) placeable.push_back(order[i]), at.push_back(i);
        const std::vector<Size> exact = measureAll(placeable, fonts);
        for (std::size_t j = 0; j < at.size(); ++j) text[at[j]] = exact[j];
        plan = GlyphAtlas::plan(text);
    }
    // Skipped when the estimate found no density, since step is then already at the end and the
    // plan above stands. Otherwise it starts at the estimated density and stops at the first
    // complete plan; if even the last one is incomplete, that plan is kept.
    for (; step < ladder.size(); ++step) {
        atlas.density = ladder[step];
        if (atlas.density == 1) {
            text = unit;
        } else {
            fonts = faceFonts(face, family, atlas.density);
            text = measureAll(order, fonts);
        }
        plan = GlyphAtlas::plan(text);
        if (plan.complete) break;
    }
    // Past the least density the last plan stands: what it leaves out has no cell.
    const GlyphAtlas::Packing& packing = plan.packing;

    atlas.height = packing.height;
    atlas.pixels.assign(std::size_t(atlas.width) * std::size_t(atlas.height), 0);
    std::vector<int> placed;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A key without a cell gets neither an entry nor pixels, and is counted only as left out
        // in the report.
        if (!packing.cells[i]) continue;
        placed.push_back(int(i));
        atlas.entries.emplace(order[i], GlyphAtlas::Entry{*packing.cells[i], text[i], plan.scales[i]});
    }
    // Cells never overlap, so each iteration writes only its own rectangle of the atlas.
    std::uint8_t* pixels = atlas.pixels.data();
    const std::size_t stride = std::size_t(atlas.width);
    // Workers write through a raw pointer into atlas.pixels, so the vector must not be resized
    // until this call is done. A cell's first byte is at minY times stride plus minX, one byte a
    // pixel; rasterise then steps from row to row by the atlas width, not the cell width.
    platform::concurrentPerform(int(placed.size()), [&](int p) {
        thread_local GlyphAtlas::FieldScratch scratch;
        const std::size_t i = std::size_t(placed[std::size_t(p)]);
        const Rect& cell = *packing.cells[i];
        std::uint8_t* at = pixels + std::size_t(cell.minY()) * stride + std::size_t(cell.minX());
        rasterise(order[i], fonts, plan.scales[i], at, stride, int(cell.width()), int(cell.height()), scratch);
        // A pool thread keeps a glyph's worth of grids between builds, no more.
        if (scratch.grids.capacity() > (std::size_t(1) << 20)) scratch = {};
    });
    if (report) {
        report->rasterised = int(placed.size());
        report->leftOut = int(order.size() - placed.size());
        report->density = atlas.density;
    }
    atlas.emoji = emojiSheet(keys);
    // A word that is one emoji is drawn from the sheet, in colour; its field stays for sizes.
    for (auto& [key, entry] : atlas.entries) {
        // Only word entries are matched by text; a phrase or icon with the same text keeps no
        // colour cell from here.
        if (key.kind != AtlasKeyKind::word) continue;
        if (auto cell = atlas.emoji.cells.find(key.text); cell != atlas.emoji.cells.end()) entry.colour = cell->second;
    }
    return atlas;
}

KeyField keyField(const AtlasKey& key, GlyphAtlas::Face face, LyricsFont family, double density) {
    KeyField out;
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // densities; isfinite then stops infinity. Refused input returns a field of width and height
    // 0, as does a key larger than an atlas can hold.
    if (key.kind == AtlasKeyKind::emoji || !(density > 0) || !std::isfinite(density)) return out;
    const FaceFonts fonts = faceFonts(face, family, density);
    const Size text = measureAll({key}, fonts).front();
    const auto size = GlyphAtlas::bitmapSize(text);
    if (!size || size->width > GlyphAtlas::atlasWidth || size->height > GlyphAtlas::maxHeight) return out;
    out.width = size->width;
    out.height = size->height;
    out.field.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    GlyphAtlas::FieldScratch scratch;
    rasterise(key, fonts, 1, out.field.data(), std::size_t(out.width), out.width, out.height, scratch);
    const double descent = metricsOf(key, fonts).descent;
    // The baseline rasterise used, counted from the top: in a field 65 high, with descent 9,
    // padding 12 and text height 40.4, y is 65 - 21.3 = 43.7.
    out.baseline = {out.width / 2.0,
                    out.height - (descent + GlyphAtlas::padding + (std::ceil(text.height) - text.height) / 2)};
    return out;
}

EmojiSheet emojiSheet(const AtlasKeySet& keys) {
    // The pictures first, then sung emoji while the sheet has room (sung ones are outside text:
    // a song of thousands keeps the rest as plain shapes in the field).
    std::set<std::string> chosen;
    for (const auto& k : keys)
        if (k.kind == AtlasKeyKind::emoji) chosen.insert(k.text);
    // The set drops duplicates, so a sung emoji that is also a picture takes one cell. The limit
    // is checked before each insertion here, while the emoji keys above are taken without it.
    for (const auto& k : keys)
        if (chosen.size() < EmojiSheet::maxCells && k.kind == AtlasKeyKind::word && GlyphAtlas::isLoneEmoji(k.text))
            chosen.insert(k.text);
    if (chosen.empty()) return EmojiSheet::empty();
    // The cells are numbered in the set's sorted order, so the same emoji get the same places
    // whatever order they were chosen in.
    const std::vector<std::string> emoji(chosen.begin(), chosen.end());
    EmojiSheet sheet;
    sheet.width = EmojiSheet::builtWidth;
    sheet.height = EmojiSheet::heightFor(int(emoji.size()));
    platform::Canvas canvas(sheet.width, sheet.height, 1);
    const Font f = Font::named("Noto Color Emoji", EmojiSheet::pointSize);
    for (std::size_t i = 0; i < emoji.size(); ++i) {
        const Rect cell = EmojiSheet::cell(int(i));
        platform::TextLayout laid(emoji[i], oneLine(f));
        // The centre of the drawn ink on the cell's centre.
        Rect ink;
        bool inked = false;
        for (const auto& run : laid.glyphRuns())
            for (const auto& c : run.clusters) {
                if (c.inkBounds.isEmpty()) continue;
                ink = inked ? ink.unionWith(c.inkBounds) : c.inkBounds;
                inked = true;
            }
        // An emoji without ink is centred by its layout size instead. With the cell's centre at
        // 61.5, 61.5 and the ink's at 50, 70, the layout is drawn at 11.5, -8.5 from the sheet's
        // corner.
        const platform::Point mid = inked ? ink.center() : platform::Point(laid.size().width / 2, laid.size().height / 2);
        canvas.drawText(laid, {cell.midX() - mid.x, cell.midY() - mid.y}, platform::Color::white());
        sheet.cells.emplace(emoji[i], cell);
    }
    platform::ImageRef image = canvas.makeImage();
    // Copies the bytes, so the sheet does not depend on the image once this function returns.
    sheet.pixels.assign(image->bytes().begin(), image->bytes().end());
    return sheet;
}

}  // namespace glyph_atlas

namespace KineticFonts {

const std::array<AtlasFont, 6>& fonts() {
    using platform::Font;
    using platform::FontDesign;
    using platform::FontWeight;
    using platform::FontWidth;
    // A function-local static is initialised once even when several threads arrive together. The
    // array position is the variant number that fontOf looks up, so reordering the entries would
    // change which font a phrase gets. Whether a width needs stretching is decided here, at the
    // raster size, and holds for all later densities.
    static const std::array<AtlasFont, 6> made = [] {
        const double s = GlyphAtlas::rasterSize(GlyphAtlas::Face::kinetic);
        return std::array<AtlasFont, 6>{
            AtlasFont{Font::system(s, FontWeight::heavy), 1},
            glyph_atlas::withWidth(Font::system(s, FontWeight::black), FontWidth::condensed),
            glyph_atlas::withWidth(Font::system(s, FontWeight::light), FontWidth::expanded),
            AtlasFont{Font::system(s, FontWeight::bold, FontDesign::serif).withItalic(), 1},
            AtlasFont{Font::system(s, FontWeight::black, FontDesign::rounded), 1},
            glyph_atlas::withWidth(Font::system(s, FontWeight::bold), FontWidth::compressed),
        };
    }();
    return made;
}

}  // namespace KineticFonts

}  // namespace tolvin
