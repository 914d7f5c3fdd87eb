/*
 * Lays out the cells of the word atlas, encodes coverage bitmaps as distance fields and maps
 * finished cells to quads. Text boxes go through plan, which shrinks oversized ones and has pack
 * set them on shelves; distanceField then fills a cell from its bitmap by way of two
 * squared-distance grids. Packing follows the given order, so cells depend on the order of the
 * keys as well as on their sizes. The transform's buffers belong to the caller and only grow, so
 * one scratch serves many fields but not two at once.
 */
#include "core/Lyrics/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text/Emoji.h"
#include "platform/text/Unicode.h"

namespace tolvin {
namespace {

constexpr float far = 1e12f;  // stands for "infinitely far"

// Doubles up from floor, which must be a power of two above 0: from 0 the loop would never end.
// With a floor of 64, 65 gives 128. The limit of 2^30 keeps the doubling from overflowing.
int powerOfTwoAtLeast(int n, int floor) {
    int h = floor;
    while (h < n && h < (1 << 30)) h *= 2;
    return h;
}

// One pass of the lower envelope of parabolas over n samples of f (stride apart), in place.
void transform1D(float* f, int n, std::size_t stride, float* d, int* v, float* z) {
    // A line of sites stays all 0; a line without any stays "infinitely far" (the distances it
    // would add are lost below the far value's precision, and such pixels saturate anyway).
    const float first = f[0];
    if (first == 0.f || first >= far) {
        int q = 1;
        while (q < n && f[std::size_t(q) * stride] == first) ++q;
        if (q == n) return;
    }
    // k is the last parabola of the envelope so far, v its positions, and z[k] to z[k + 1] the
    // stretch where parabola v[k] is lowest. z therefore needs n + 1 places.
    int k = 0;
    v[0] = 0;
    z[0] = -std::numeric_limits<float>::infinity();
    z[1] = std::numeric_limits<float>::infinity();
    for (int q = 1; q < n; ++q) {
        const float fq = f[std::size_t(q) * stride] + float(q) * float(q);
        float s = 0;
        while (true) {
            const int p = v[k];
            // Where the parabolas of p and q cross. Two sites at 0 and 4, both with value 0, give
            // (16 - 0) / 8 = 2, halfway between them.
            s = (fq - (f[std::size_t(p) * stride] + float(p) * float(p))) / (2.0f * float(q) - 2.0f * float(p));
            // The new parabola already undercuts the last one where that one's stretch begins, so
            // the last is lowest nowhere. It is dropped and the new one is tried against the one
            // before.
            if (s <= z[k] && k > 0) {
                --k;
                continue;
            }
            break;
        }
        // With k at 0 the boundary is -infinity, which no intersection reaches.
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<float>::infinity();
    }
    // The second sweep reads the envelope from left to right. k only moves forward, so the whole
    // pass takes time in proportion to n.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < float(q)) ++k;
        const float dq = float(q - v[k]);
        // Results go to d first, because later samples still read f at the envelope's positions;
        // writing into f here would spoil them.
        d[q] = dq * dq + f[std::size_t(v[k]) * stride];
    }
    for (int q = 0; q < n; ++q) f[std::size_t(q) * stride] = d[q];
}

}  // namespace

std::string GlyphAtlas::rawValue(Face f) {
    switch (f) {
    case Face::text: return "text";
    case Face::display: return "display";
    case Face::mono: return "mono";
    case Face::kinetic: return "kinetic";
    }
    return "text";
}

// Searches through rawValue, so the two directions cannot disagree. A new face must be added to
// this list too, and the match is exact, case included.
std::optional<GlyphAtlas::Face> GlyphAtlas::faceFromRawValue(std::string_view raw) {
    for (Face f : {Face::text, Face::display, Face::mono, Face::kinetic})
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

double GlyphAtlas::rasterSize(Face f) {
    switch (f) {
    case Face::text: return 56;
    case Face::display: return 88;
    case Face::mono: return 56;
    case Face::kinetic: return 72;
    }
    return 56;
}

double GlyphAtlas::preferredDensity(Face f) {
    switch (f) {
    case Face::display:
    case Face::kinetic: return 2.5;
    default: return 1;
    }
}

std::vector<double> GlyphAtlas::densities(Face f) {
    std::vector<double> out;
    // The strict comparison and the final push make minDensity appear exactly once, at the end.
    // From 1 the steps run 1, 0.9, 0.81 and so on to about 0.254, then 0.25: 15 values.
    for (double d = preferredDensity(f); d > minDensity; d *= 0.9) out.push_back(d);
    out.push_back(minDensity);
    return out;
}

GlyphAtlas::Plan GlyphAtlas::plan(std::span<const Size> text) {
    Plan out;
    out.sizes.resize(text.size());
    out.scales.assign(text.size(), 1.0);
    // The room left for text inside the padding: 2024 by 8168 pixels.
    constexpr double roomX = atlasWidth - 2 * padding, roomY = maxHeight - 2 * padding;
    std::size_t drawable = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Size t = text[i];
        // Such a box keeps an empty size and is not counted as drawable, so it does not make the
        // plan incomplete.
        if (!std::isfinite(t.width) || !std::isfinite(t.height) || t.width < 0 || t.height < 0) continue;
        ++drawable;
        // Just under the room, so rounding up cannot push the cell past it.
        double s = 1;
        // A width of 4000 gives 2023.5 / 4000 = 0.505875; the scaled width rounds up to 2024, and
        // the padding brings the cell to exactly 2048. The smaller of both factors applies to both
        // sides, which keeps the proportions.
        if (t.width > roomX) s = std::min(s, (roomX - 0.5) / t.width);
        if (t.height > roomY) s = std::min(s, (roomY - 0.5) / t.height);
        out.scales[i] = s;
        out.sizes[i] = PixelSize{int(std::ceil(t.width * s)) + 2 * padding, int(std::ceil(t.height * s)) + 2 * padding};
    }
    out.packing = pack(out.sizes);
    std::size_t placed = 0;
    for (const auto& c : out.packing.cells) placed += c ? 1 : 0;
    out.complete = placed == drawable;
    return out;
}

GpuFloat4 GlyphAtlas::uv(const Entry& e) const {
    const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
    return {float(e.cell.minX()) / w, float(e.cell.minY()) / h, float(e.cell.maxX()) / w, float(e.cell.maxY()) / h};
}

void GlyphAtlas::squaredDistances(float* grid, int w, int h, FieldScratch& scratch) {
    const std::size_t n = std::size_t(std::max(w, h));
    // n results and n + 1 boundaries have to fit, so 2n + 2 is enough. Existing larger buffers are
    // kept.
    if (scratch.values.size() < n * 2 + 2) scratch.values.resize(n * 2 + 2);
    if (scratch.vertices.size() < n) scratch.vertices.resize(n);
    float* d = scratch.values.data();
    float* z = d + n;
    int* v = scratch.vertices.data();
    // Columns must come first, as the row pass adds its own squared offset to their results. For a
    // site 3 across and 4 down the column gives 16 and the row 9 + 16 = 25.
    for (int x = 0; x < w; ++x) transform1D(grid + x, h, std::size_t(w), d, v, z);
    for (int y = 0; y < h; ++y) transform1D(grid + std::size_t(y) * std::size_t(w), w, 1, d, v, z);
}

void GlyphAtlas::distanceField(std::span<const std::uint8_t> coverage, int w, int h, std::uint8_t* out,
                               std::size_t stride, FieldScratch& scratch) {
    if (w <= 0 || h <= 0) return;
    const std::size_t count = std::size_t(w) * std::size_t(h);
    // Too short a bitmap leaves out untouched; the overload that returns a vector then gives all
    // zeros.
    if (coverage.size() < count) return;
    // Reused from key to key: a fresh pair of grids per key costs more in page faults than the transform.
    if (scratch.grids.size() < count * 2) scratch.grids.resize(count * 2);
    float* gOut = scratch.grids.data();
    float* gIn = gOut + count;
    for (std::size_t i = 0; i < count; ++i) {
        // Each pixel is a site of exactly one grid: gOut measures to the nearest inside pixel, gIn
        // to the nearest outside one.
        const bool inside = coverage[i] >= 128;
        gOut[i] = inside ? 0.f : far;
        gIn[i] = inside ? far : 0.f;
    }
    squaredDistances(gOut, w, h, scratch);
    squaredDistances(gIn, w, h, scratch);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = out + std::size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const std::uint8_t c = coverage[i];
            // Taking off 1 makes d zero for the pixels on either side of the edge, where the
            // coverage alone then places the edge within the pixel.
            const float d = c >= 128 ? std::sqrt(gIn[i]) - 1.f : 1.f - std::sqrt(gOut[i]);
            const float s = float(c) / 255.f - 0.5f + d;
            // Full coverage right at the edge gives s = 0.5 and a byte of 134, an empty pixel
            // beside it s = -0.5 and 121. From 10 pixels on, the value reaches 0 or 255 and is
            // clamped before the cast.
            const float b = ((s * 0.05f) + 0.5f) * 255.f;
            row[x] = b <= 0.f ? 0 : b >= 255.f ? 255 : std::uint8_t(std::lround(b));
        }
    }
}

std::vector<std::uint8_t> GlyphAtlas::distanceField(std::span<const std::uint8_t> coverage, int w, int h) {
    if (w <= 0 || h <= 0) return {};
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h), 0);
    FieldScratch scratch;
    distanceField(coverage, w, h, out.data(), std::size_t(w), scratch);
    return out;
}

std::size_t GlyphAtlas::characters(std::string_view text) {
    namespace uni = platform::unicode;
    return uni::isValidUTF8(text) ? uni::graphemeCount(text) : uni::graphemeCount(uni::repairUTF8(text));
}

bool GlyphAtlas::holds(const AtlasKeySet& keys) const {
    // A quick no: more distinct keys than cells cannot all be held. An empty set passes both
    // tests.
    if (keys.size() > entries.size() + emoji.cells.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](const AtlasKey& k) {
        return k.kind == AtlasKeyKind::emoji ? emoji.cells.count(k.text) > 0 : entries.count(k) > 0;
    });
}

bool GlyphAtlas::isLoneEmoji(std::string_view text) {
    namespace uni = platform::unicode;
    if (text.empty() || text.size() > 64 || !uni::isValidUTF8(text) || uni::graphemeCount(text) != 1) return false;
    // The loop header has no step because decodeUTF8 advances i itself.
    for (std::size_t i = 0; i < text.size();)
        if (uni::isEmojiScalar(uni::decodeUTF8(text, i))) return true;
    return false;
}

std::optional<SceneInstance> GlyphAtlas::colourQuad(const Entry& e, float x, float y, float k, float opacity) const {
    if (!e.colour) return std::nullopt;
    // The sheet draws an emoji at 96 pt in a 123-pixel cell; the word's is one em of the raster.
    const float half = float(raster() * EmojiSheet::cellSide / EmojiSheet::pointSize) * k / 2;
    const float w = float(std::max(emoji.width, 1)), h = float(std::max(emoji.height, 1));
    SceneInstance q;
    q.frame = {x, y, half, half};
    q.basis = {1, 0, SceneKind::picture, opacity};
    q.color = {1, 1, 1, 0};
    q.a = {float(e.colour->minX()) / w, float(e.colour->minY()) / h, float(e.colour->maxX()) / w, float(e.colour->maxY()) / h};
    q.c = SceneInstance::plain;
    return q;
}

std::vector<AtlasKey> GlyphAtlas::packingOrder(const AtlasKeySet& keys) {
    // Keeps the length and spelling of each key so the sort does not work them out again at every
    // comparison. The pointers lead into keys, which must stay unchanged until the copies are
    // made.
    struct Sorted {
        std::size_t characters;
        std::string spelling;
        const AtlasKey* key;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(keys.size());
    for (const auto& k : keys) {
        if (k.kind == AtlasKeyKind::emoji) continue;
        std::string s = k.spelling();
        std::size_t n = GlyphAtlas::characters(s);
        sorted.push_back({n, std::move(s), &k});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.characters != b.characters) return a.characters > b.characters;
        if (a.spelling != b.spelling) return a.spelling < b.spelling;
        return a.key->kind < b.key->kind;
    });
    std::vector<AtlasKey> out;
    out.reserve(sorted.size());
    for (const auto& s : sorted) out.push_back(*s.key);
    return out;
}

std::optional<GlyphAtlas::PixelSize> GlyphAtlas::bitmapSize(Size text) {
    if (!std::isfinite(text.width) || !std::isfinite(text.height) || text.width < 0 || text.height < 0)
        return std::nullopt;
    // Beyond the atlas either way the exact size no longer matters: the key is left out.
    auto side = [](double v, int cap) { return v > cap ? cap + 1 : int(std::ceil(v)) + 2 * padding; };
    return PixelSize{side(text.width, atlasWidth), side(text.height, maxHeight)};
}

int GlyphAtlas::heightFor(int contentRows) {
    return std::min(powerOfTwoAtLeast(contentRows, minHeight), maxHeight);
}

// Fills each shelf from left to right and starts the next under the tallest cell of the last.
// Sizes of 1000 x 80 and 1200 x 60 do not share a row, so the second goes to (0, 80); the 140 rows
// used make a height of 256.
GlyphAtlas::Packing GlyphAtlas::pack(std::span<const std::optional<PixelSize>> sizes) {
    Packing out;
    out.cells.resize(sizes.size());
    long x = 0, y = 0, r = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i]) continue;
        const long w = sizes[i]->width, h = sizes[i]->height;
        // The shelf is closed before the width is checked, so even a cell too wide for any row
        // ends the current one.
        if (x + w > atlasWidth) {
            y += r;
            r = 0;
            x = 0;
            if (w > atlasWidth) continue;
        }
        // A cell that would pass the bottom is left out without moving x, so a lower one after it
        // may still fit.
        if (y + h <= maxHeight) {
            out.cells[i] = Rect(double(x), double(y), double(w), double(h));
            x += w;
            r = std::max(r, h);
        }
    }
    out.height = heightFor(int(std::min<long>(y + r, maxHeight)));
    return out;
}

int EmojiSheet::heightFor(int count) {
    // Rounds up to whole rows: 9 emoji need 2 rows, or 246 pixels, which makes a sheet 256 high. A
    // negative count is treated as none.
    const int rows = (std::max(count, 0) + columns - 1) / columns;
    return powerOfTwoAtLeast(rows * cellSide, 64);
}

// Fills row by row: index 10 is column 2 of row 1, at (246, 123).
Rect EmojiSheet::cell(int index) {
    return Rect(double(cellSide * (index % columns)), double(cellSide * (index / columns)), cellSide, cellSide);
}

}  // namespace tolvin
