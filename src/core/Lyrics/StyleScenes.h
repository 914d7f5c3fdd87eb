#pragma once
// The per-frame builders of the lyrics styles: what one frame reads (`StyleFrame`), what a
// style carries to the next frame (`StyleMotion`), the dispatcher that picks the builder by
// style, the measuring helpers they share, and the slice tear that rewrites torn words.
//
// Lanes every builder fills in a SceneInstance: frame = (centre x, centre y, half width, half
// height) in drawable pixels, y down; basis = (axis x, axis y, kind, opacity); color = (r, g,
// b, 1 for words or the kind's own use). A word (kind 3): a = its cell as texture coordinates,
// b = (k: drawable pixels per atlas pixel, glow, a per-style value 0.5...0.9, blur), c =
// (shaping x, shaping y, cover-in-words mix, reveal edge: 1e6 whole, below it shown up to
// that x, 2e6 or more shown from value - 3e6 rightward).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lyrics/BeatBars.h"
#include "core/Lyrics/GlyphAtlas.h"
#include "core/Lyrics/LyricsColours.h"
#include "core/Lyrics/LyricsLook.h"
#include "core/Lyrics/LyricsTimeline.h"
#include "core/Lyrics/SceneRecords.h"

namespace tolvin {

using SceneColour = std::array<float, 3>;

struct SceneColours {
    SceneColour text{1, 1, 1};
    SceneColour line{1, 1, 1};
    SceneColour accent{1, 1, 1};
    SceneColour star{1, 1, 1};
    SceneColour secondary{1, 1, 1};
    bool glows = true;
    SceneColour plate{0, 0, 0};

    SceneColours() = default;
    explicit SceneColours(const LyricsColours& c);
    friend bool operator==(const SceneColours&, const SceneColours&) = default;
};

struct StyleStage {
    BeatBars::Drive beat{};
    bool bars = false;
    bool clockAtTop = false;
    float captionBand = 0;  // drawable pixels at the bottom kept free for the second line
};

struct StyleTear {
    int index = 0;
    double age = 0;
    std::uint64_t seed = 0;
    friend bool operator==(const StyleTear&, const StyleTear&) = default;
};

// A whole-song measurement a builder keeps while the atlas, the timeline and the glyph slots it
// came from stay the same (held weakly: a replaced atlas or timeline never matches again).
struct SongMeasure {
    std::weak_ptr<const GlyphAtlas> atlas;
    std::weak_ptr<const LyricsTimeline> timeline;
    std::set<std::string, std::less<>> glyphSlots;
    float value = 0;
};

struct StyleMotion {
    std::optional<double> scroll;
    bool isSettled = false;
    std::optional<BeatBars> bars;
    std::vector<StyleTear> tears;  // emptied before every frame
    std::optional<SongMeasure> widest;  // the terminal's widest line at k = 1
    std::optional<double> rowFocus;     // the lines: the row of a wrapped current line kept in the middle
};

struct StyleFrame {
    std::shared_ptr<const GlyphAtlas> atlas = std::make_shared<const GlyphAtlas>();
    std::shared_ptr<const LyricsTimeline> timeline =
        std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{});
    std::array<float, 2> size{0, 0};  // drawable pixels
    float scale = 1;                  // pixels per point
    SceneColours colours;
    LyricsLook look;
    double time = 0;   // lyrics clock, seconds
    float clock = 0;   // the scene's animation clock, seconds
    StyleStage stage;
    std::set<std::string, std::less<>> glyphSlots;  // words with a picture slot before them
};

namespace StyleScenes {

inline constexpr double slotEm = 1.07;
inline constexpr double spaceEm = 0.28;
inline constexpr double estimateEm = 0.55;  // a character of a word the atlas lacks
// A line too wide for its room is shrunk as a whole down to this share of its size; a longer one
// is wrapped into rows (or cut, where the style draws one row a line) at its own size.
inline constexpr float leastFit = 0.5f;
inline constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // where a one-row style cuts a line

// The lines look's column (and a wrapped line's row in it) ends its ease once the rest of it is
// under 0.15 of a pixel, and the kinetic look's phrase its spring: the last frames of an ease move
// nothing a person sees, and each is a frame of half the picture. Off, they ease frame by frame to
// the end.
void useSettledTails(bool use);
bool settledTails();
// What is left of an ease, in drawable pixels, under which it counts as ended.
inline constexpr double settleWithin = 0.15;

// Runs the builder of frame.look.style after emptying motion.tears; dt in seconds.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt);
// The same into `into` (replaced), whose storage a caller keeps from frame to frame.
void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into);

// Drawn width in pixels at k: a glyph slot when the key has one, plus the entry's text width
// (or the 0.55 em a character estimate without an entry).
float width(const AtlasKeyView& key, const StyleFrame& frame, float k);
inline float width(std::string_view word, const StyleFrame& frame, float k) {
    return width(AtlasKeyView{AtlasKeyKind::word, 0, word}, frame, k);
}
// Lays one line out from x = 0: each word's centre into `centres` (replaced), the total width back.
float layout(std::span<const ScriptWord> words, const StyleFrame& frame, float k, float space,
             std::vector<float>& centres);
// The words laid out by layout() broken into rows no wider than `room`: `centres` become centres
// within their row, `starts` the first word of each row and `widths` each row's width. A word
// wider than the room has a row of its own. Returns the number of rows (0 without words).
std::size_t wrap(std::span<const ScriptWord> words, const StyleFrame& frame, float k, float space, float room,
                 std::vector<float>& centres, std::vector<std::size_t>& starts, std::vector<float>& widths);
// Keys a style draws besides the song's words.
AtlasKeySet extraWords(LyricsStyle style, const LyricsTimeline& timeline);

}  // namespace StyleScenes

namespace KineticScene {
// The phrase keys of the timeline, each in its type variant.
AtlasKeySet atlasKeys(const LyricsTimeline& timeline);
}  // namespace KineticScene

namespace SliceTearScene {
// Replaces each torn word instance (by the tears' indices; the last tear of an index wins) with
// its bands and, in the first 1/30 s, their colour fringes.
void apply(std::vector<SceneInstance>& instances, const std::vector<StyleTear>& tears, const StyleFrame& frame);
}  // namespace SliceTearScene

}  // namespace tolvin
