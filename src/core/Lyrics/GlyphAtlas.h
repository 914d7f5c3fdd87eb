#pragma once
// The word atlas of one song as a value: a 2048-pixel-wide signed distance field with one cell
// per key, and a colour sheet for emoji. Building it (fonts, rasterising) is the app's
// (app/Lyrics/GlyphAtlasBuild.h); this half holds the value, the field's encoding and the
// packing, which need no fonts.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry/Geometry.h"
#include "core/Lyrics/AtlasKey.h"
#include "core/Lyrics/LyricsLook.h"
#include "core/Lyrics/SceneRecords.h"

namespace tolvin {

struct EmojiSheet {
    static constexpr int builtWidth = 1024;
    static constexpr int cellSide = 123;
    static constexpr int columns = 8;
    static constexpr double pointSize = 96;
    // At most 8192 pixels high: 66 rows of eight.
    static constexpr std::size_t maxCells = std::size_t(8192 / cellSide) * columns;

    int width = 1;
    int height = 1;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(4, 0);  // RGBA premultiplied, sRGB
    std::map<std::string, Rect, std::less<>> cells;                       // by emoji

    static EmojiSheet empty() { return {}; }
    // Rows of eight cells for `count` emoji: the sheet's height (a power of two, at least 64).
    static int heightFor(int count);
    // Where emoji number i (in ascending order) goes.
    static Rect cell(int index);
    friend bool operator==(const EmojiSheet&, const EmojiSheet&) = default;
};

struct GlyphAtlas {
    enum class Face { text, display, mono, kinetic };
    static std::string rawValue(Face f);
    static std::optional<Face> faceFromRawValue(std::string_view raw);
    // Points the face's font is rasterised at: 56, 88, 56, 72 (times the atlas's density).
    static double rasterSize(Face f);

    struct Entry {
        Rect cell;  // atlas pixels, top-left origin, the 12-pixel padding included
        Size text;  // the key's text box at the atlas's raster size
        // The cell's own share of the raster size: below 1 only for a key too wide for the
        // atlas, whose cell holds it smaller. A quad shows the cell at its size over `scale`.
        double scale = 1;
        // A word that is one emoji: its cell in the emoji sheet, where it is drawn in colour.
        std::optional<Rect> colour;
        Size shown() const { return {cell.width() / scale, cell.height() / scale}; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr int atlasWidth = 2048;
    static constexpr int maxHeight = 8192;
    static constexpr int minHeight = 64;
    static constexpr int padding = 12;
    static constexpr double spread = 10;  // pixels either side of the edge the field spans
    // The density a face is drawn at when its keys fit: words shown many times the text size
    // (big words, kinetic) are drawn larger so their edges stay sharp when magnified.
    static double preferredDensity(Face f);
    // The least density a build goes down to so that every key gets a cell.
    static constexpr double minDensity = 0.25;

    Face face = Face::text;
    LyricsFont font = LyricsFont::system;
    // The face's font is drawn at rasterSize(face) x density points, one point a pixel.
    double density = 1;
    int width = atlasWidth;
    int height = minHeight;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(atlasWidth) * minHeight, 0);
    std::map<AtlasKey, Entry, AtlasKeyLess> entries;  // emoji keys never appear here
    EmojiSheet emoji;

    const Entry* entry(const AtlasKeyView& key) const {
        auto it = entries.find(key);
        return it == entries.end() ? nullptr : &it->second;
    }
    const Entry* word(std::string_view text) const { return entry({AtlasKeyKind::word, 0, text}); }
    // Whether every key has its cell: an entry, or a cell of the sheet for an emoji key.
    bool holds(const AtlasKeySet& keys) const;
    // (minX, minY, maxX, maxY) of the cell over the atlas size.
    GpuFloat4 uv(const Entry& e) const;
    // Pixels of this atlas per em of the face: what scenes divide a text size by.
    double raster() const { return rasterSize(face) * density; }

    // The field of a coverage bitmap: 0.5 on the edge, 0.05 a pixel, spread 10. No inside pixel
    // (coverage 128 or more) gives all zeros; only inside pixels give all 255.
    static std::vector<std::uint8_t> distanceField(std::span<const std::uint8_t> coverage, int w, int h);
    // Buffers of the transform, kept by a caller that computes many fields.
    struct FieldScratch {
        std::vector<float> grids;     // the two squared-distance grids
        std::vector<float> values;    // one line's results and the envelope's boundaries
        std::vector<int> vertices;    // the envelope's parabolas
    };
    // The same into `out` (w bytes a row, `stride` apart), reusing `scratch` between calls.
    static void distanceField(std::span<const std::uint8_t> coverage, int w, int h, std::uint8_t* out,
                              std::size_t stride, FieldScratch& scratch);

    // The exact squared Euclidean distance transform of a w x h grid (0 at sites, 1e12 elsewhere),
    // down the columns, then along the rows.
    static void squaredDistances(float* grid, int w, int h, FieldScratch& scratch);

    // Grapheme clusters of a text (bytes that are not UTF-8 counted as their replacements).
    static std::size_t characters(std::string_view text);
    // A text that is a single emoji (one grapheme cluster holding an emoji scalar).
    static bool isLoneEmoji(std::string_view text);
    // A word quad's picture: the sheet's colour cell of a word that is one emoji, the size of
    // the word at k (scene pixels per atlas pixel), centred at (x, y). None for other words.
    std::optional<SceneInstance> colourQuad(const Entry& e, float x, float y, float k, float opacity) const;

    // The non-emoji keys in packing order: most characters (grapheme clusters of the spelling)
    // first, then spelling, then kind.
    static std::vector<AtlasKey> packingOrder(const AtlasKeySet& keys);

    // A bitmap's size from its text box: ceil(width) + 24 by ceil(height) + 24; none when the
    // box is not finite or would not fit any atlas.
    struct PixelSize {
        int width = 0;
        int height = 0;
    };
    static std::optional<PixelSize> bitmapSize(Size text);

    // Shelf packing of sizes in the given order, rows 2048 wide: the cell of each size (none
    // when it is left out) and the atlas height.
    struct Packing {
        std::vector<std::optional<Rect>> cells;
        int height = minHeight;
    };
    static Packing pack(std::span<const std::optional<PixelSize>> sizes);
    static int heightFor(int contentRows);

    // The cells of text boxes (measured at the density to be drawn) in the given order. A box
    // wider than a row (or taller than the atlas) gets a cell that holds it smaller, with its
    // scale; only a box that is not finite has no size. `complete` when every size got a cell.
    struct Plan {
        std::vector<std::optional<PixelSize>> sizes;
        std::vector<double> scales;
        Packing packing;
        bool complete = false;
    };
    static Plan plan(std::span<const Size> text);
    // The densities a build tries, largest first: the face's preferred one, then steps of 10%
    // down to minDensity.
    static std::vector<double> densities(Face f);

    friend bool operator==(const GlyphAtlas&, const GlyphAtlas&) = default;
};

}  // namespace tolvin
