#include "app/Lyrics/GlyphAtlasBuild.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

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
    if (normal > 0 && std::abs(asked - normal) > 0.005 * normal) return {f, 1};
    return {f, widthFactor(w)};
}

struct FaceFonts {
    AtlasFont face;
    platform::FontMetrics metrics;
    std::array<platform::FontMetrics, 6> kinetic;
};

FaceFonts faceFonts(GlyphAtlas::Face face, LyricsFont family) {
    FaceFonts out;
    out.face = {font(face, GlyphAtlas::rasterSize(face), family), 1};
    out.metrics = platform::fontMetrics(out.face.font);
    for (std::size_t i = 0; i < 6; ++i) out.kinetic[i] = platform::fontMetrics(KineticFonts::fonts()[i].font);
    return out;
}

const AtlasFont& fontOf(const AtlasKey& key, const FaceFonts& fonts) {
    if (key.kind == AtlasKeyKind::phrase && key.variant >= 0 && key.variant < 6)
        return KineticFonts::fonts()[std::size_t(key.variant)];
    return fonts.face;
}

const platform::FontMetrics& metricsOf(const AtlasKey& key, const FaceFonts& fonts) {
    if (key.kind == AtlasKeyKind::phrase && key.variant >= 0 && key.variant < 6) return fonts.kinetic[std::size_t(key.variant)];
    return fonts.metrics;
}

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

// Draws one key into its cell of the atlas (bytes `stride` apart).
void rasterise(const AtlasKey& key, const FaceFonts& fonts, std::uint8_t* cell, std::size_t stride, int W, int H,
               GlyphAtlas::FieldScratch& scratch) {
    platform::AlphaBitmap bitmap;
    if (key.kind == AtlasKeyKind::icon) {
        const double L = fonts.metrics.ascent + fonts.metrics.descent;
        bitmap.width = W;
        bitmap.height = H;
        bitmap.pixels.assign(std::size_t(W) * std::size_t(H), 0);
        // Fitted into 0.86 of the line height, centred; an unknown name leaves the cell empty.
        if (auto mask = platform::symbolMask(key.text, 0.86 * L, 1)) {
            const int mw = mask->width(), mh = mask->height();
            const int ox = (W - mw) / 2, oy = (H - mh) / 2;
            for (int y = 0; y < mh; ++y)
                for (int x = 0; x < mw; ++x) {
                    const int tx = ox + x, ty = oy + y;
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                    bitmap.pixels[std::size_t(ty) * std::size_t(W) + std::size_t(tx)] =
                        mask->pixels()[(std::size_t(y) * std::size_t(mw) + std::size_t(x)) * 4 + 3];
                }
        }
    } else {
        const AtlasFont& font = fontOf(key, fonts);
        const platform::FontMetrics& m = metricsOf(key, fonts);
        platform::TextLayout laid(key.text, oneLine(font.font));
        const Measured box = measureText(laid, font, m);
        // The advance box centred across; the line box 12 pixels above the bottom.
        const double penX = W / 2.0 - box.advance / 2;
        const double baselineUp = m.descent + GlyphAtlas::padding + (std::ceil(box.size.height) - box.size.height) / 2;
        const double baselineY = H - baselineUp;
        bitmap = platform::rasterizeA8(laid, W, H, {penX / font.stretch, baselineY - box.firstBaseline}, font.stretch, 1,
                                       true);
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
    for (const auto& candidate : lyrics_font::candidateFamilies(family)) {
        Font f = Font::named(candidate, size, weight);
        if (f.resolvedFamily() == candidate) return f;
    }
    return Font::system(size, weight);
}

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
    for (std::size_t i = 0; i < list.size(); ++i) out.emplace_hint(out.end(), list[i], sizes[i]);
    return out;
}

GlyphAtlas build(const AtlasKeySet& keys, GlyphAtlas::Face face, LyricsFont family, BuildReport* report) {
    GlyphAtlas atlas;
    atlas.face = face;
    atlas.font = family;
    const FaceFonts fonts = faceFonts(face, family);
    const std::vector<AtlasKey> order = GlyphAtlas::packingOrder(keys);
    const std::vector<Size> text = measureAll(order, fonts);
    std::vector<std::optional<GlyphAtlas::PixelSize>> sizes(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) sizes[i] = GlyphAtlas::bitmapSize(text[i]);
    const GlyphAtlas::Packing packing = GlyphAtlas::pack(sizes);

    atlas.height = packing.height;
    atlas.pixels.assign(std::size_t(atlas.width) * std::size_t(atlas.height), 0);
    std::vector<int> placed;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!packing.cells[i]) continue;
        placed.push_back(int(i));
        atlas.entries.emplace(order[i], GlyphAtlas::Entry{*packing.cells[i], text[i]});
    }
    // Cells never overlap, so each iteration writes only its own rectangle of the atlas.
    std::uint8_t* pixels = atlas.pixels.data();
    const std::size_t stride = std::size_t(atlas.width);
    platform::concurrentPerform(int(placed.size()), [&](int p) {
        thread_local GlyphAtlas::FieldScratch scratch;
        const std::size_t i = std::size_t(placed[std::size_t(p)]);
        const Rect& cell = *packing.cells[i];
        std::uint8_t* at = pixels + std::size_t(cell.minY()) * stride + std::size_t(cell.minX());
        rasterise(order[i], fonts, at, stride, int(cell.width()), int(cell.height()), scratch);
        // A pool thread keeps a glyph's worth of grids between builds, no more.
        if (scratch.grids.capacity() > (std::size_t(1) << 20)) scratch = {};
    });
    if (report) {
        report->rasterised = int(placed.size());
        report->leftOut = int(order.size() - placed.size());
    }
    atlas.emoji = emojiSheet(keys);
    return atlas;
}

EmojiSheet emojiSheet(const AtlasKeySet& keys) {
    std::vector<std::string> emoji;
    for (const auto& k : keys)
        if (k.kind == AtlasKeyKind::emoji) emoji.push_back(k.text);
    if (emoji.empty()) return EmojiSheet::empty();
    std::sort(emoji.begin(), emoji.end());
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
        const platform::Point mid = inked ? ink.center() : platform::Point(laid.size().width / 2, laid.size().height / 2);
        canvas.drawText(laid, {cell.midX() - mid.x, cell.midY() - mid.y}, platform::Color::white());
        sheet.cells.emplace(emoji[i], cell);
    }
    platform::ImageRef image = canvas.makeImage();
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
