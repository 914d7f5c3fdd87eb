#pragma once
// Building the word atlas of a song with the text layer: the lyrics typefaces, the fonts of the
// four atlas faces and of the six kinetic variants, text boxes, rasterising into the distance
// field, and the emoji sheet. Everything here may run on any thread (the text layer keeps its
// Pango objects per thread); a build fans out over the worker pool and the calling thread.
#include <array>
#include <map>

#include "core/Lyrics/GlyphAtlas.h"
#include "platform/graphics/Text.h"

namespace tolvin {

// A font as the atlas draws it: where the resolved face lacks the asked width (the UI font has
// only the normal one), its glyphs are scaled across by `stretch`.
struct AtlasFont {
    platform::Font font;
    double stretch = 1;
};

namespace KineticFonts {
// One per KineticType::Variant in case order, all 72 pt; made once, any thread.
const std::array<AtlasFont, 6>& fonts();
}  // namespace KineticFonts

namespace glyph_atlas {

using Sizes = std::map<AtlasKey, Size, AtlasKeyLess>;

// The lyrics typeface: the UI font, our rounded or serif design, or a named family when it (or
// its stand-in) resolves to exactly that family; else the UI font.
platform::Font typeface(LyricsFont family, double size, platform::FontWeight weight);
// The font of an atlas face at a size.
platform::Font font(GlyphAtlas::Face face, double size, LyricsFont family);

// The text box of a text: its advance widened on both sides by the larger ink overhang, by the
// font's ascent plus descent.
struct TextBox {
    double advance = 0;
    Size size;
};
TextBox textBox(std::string_view text, const AtlasFont& font);

// The text size each non-emoji key would get in an atlas of that face, without rasterising.
Sizes measure(const AtlasKeySet& keys, GlyphAtlas::Face face, LyricsFont family);

struct BuildReport {
    int rasterised = 0;  // keys drawn into the field
    int leftOut = 0;     // keys without a cell
    double density = 1;  // the density the atlas was drawn at
};
// Measures every key and draws the face at the largest density (from its preferred one down)
// at which every key gets a cell; rasterises only the keys that got one.
GlyphAtlas build(const AtlasKeySet& keys, GlyphAtlas::Face face, LyricsFont family, BuildReport* report = nullptr);

// One key's field alone, as a cell of an atlas drawn at `density` holds it: for looking at
// how a key is drawn at another density. `baseline` is the point of the baseline under the
// centre of the advance box, in the field's pixels.
struct KeyField {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> field;
    platform::Point baseline;
};
KeyField keyField(const AtlasKey& key, GlyphAtlas::Face face, LyricsFont family, double density);

// The colour sheet of the emoji keys, eight 123-pixel cells a row.
EmojiSheet emojiSheet(const AtlasKeySet& keys);

}  // namespace glyph_atlas

}  // namespace tolvin
