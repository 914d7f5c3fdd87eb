#pragma once
// What a lyrics scene makes besides the style builders: the prepared record of one song at one
// size and type (layout, timeline, background stars, links, the atlas and the word behind each of
// its cells), the constellation's quads, the decorations every style gets (lean, scatter, word
// pictures), the scene rectangle, the eased box of the visible words and the motion between two
// frames. Pure values and functions; the scene (app/Lyrics/LyricsScene.h) runs them on the main
// thread. Pixels of the drawing target, y down.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Lyrics/DustBank.h"
#include "core/Lyrics/GlyphAtlas.h"
#include "core/Lyrics/Lyrics.h"
#include "core/Lyrics/LyricsLook.h"
#include "core/Lyrics/LyricsTimeline.h"
#include "core/Lyrics/SceneRecords.h"
#include "core/Lyrics/ScriptWord.h"
#include "core/Lyrics/StarLayout.h"
#include "core/Lyrics/StyleScenes.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

// The type set an atlas and a layout were made for.
struct SceneTypeKey {
    GlyphAtlas::Face face = GlyphAtlas::Face::text;
    LyricsFont font = LyricsFont::system;
    double scale = 1;  // the look's text scale

    static GlyphAtlas::Face faceFor(LyricsStyle style);
    static SceneTypeKey of(const LyricsLook& look) { return {faceFor(look.style), look.font, look.textScale}; }
    friend bool operator==(const SceneTypeKey&, const SceneTypeKey&) = default;
};

// A cell's top-left texture coordinate, as the bit patterns of the two floats a builder writes.
struct UVKey {
    std::uint32_t x = 0, y = 0;
    static UVKey of(float u, float v);
    friend bool operator==(const UVKey&, const UVKey&) = default;
};
struct UVKeyHash {
    std::size_t operator()(const UVKey& k) const { return std::hash<std::uint64_t>()((std::uint64_t(k.x) << 32) | k.y); }
};

// The key a cell holds, with what the decorations need of it worked out once.
struct CellWord {
    AtlasKey key;
    std::uint64_t id = 0;                // LyricsScatter::id of the key's text
    std::optional<AtlasKey> icon;        // a sung word's symbol picture
    std::optional<std::string> emoji;    // a sung word's emoji
};

using MeasuredSizes = std::map<AtlasKey, Size, AtlasKeyLess>;

struct ScenePrepared {
    std::string key;            // the song
    std::uint64_t lyrics = 0;   // identity of the lyrics it was made from
    Size size;                  // points
    SceneTypeKey type;
    std::shared_ptr<const GlyphAtlas> atlas = std::make_shared<const GlyphAtlas>();
    std::shared_ptr<const WordStage> stage = std::make_shared<const WordStage>();
    std::shared_ptr<const LyricsTimeline> timeline =
        std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{});
    StarField field{0, 0};
    double points = 0;
    std::vector<StarLayout::Edge> links;
    std::unordered_map<UVKey, CellWord, UVKeyHash> textByUV;
    std::map<std::string, std::vector<double>, std::less<>> glyphStarts;  // ascending
    std::set<std::string, std::less<>> glyphWords;                        // the keys of glyphStarts

    // Same song, lyrics, size and type.
    bool matches(const std::string& k, std::uint64_t l, Size s, const SceneTypeKey& t) const {
        return key == k && lyrics == l && size == s && type == t;
    }
};

namespace SceneFrames {

inline constexpr int backgroundStars = 90;
inline constexpr double textRaster = 56;  // the text face's atlas size, where words are measured

// A cheap identity of lyrics: FNV-1a over their kind, lines, words and times. Equal lyrics give
// equal identities; taken once per change of lyrics, never per frame.
std::uint64_t lyricsIdentity(const Lyrics& lyrics);

// The words of the first two lines and of every line starting within (time - 10, time + 30).
std::set<std::string> wordsAround(const std::vector<std::vector<ScriptWord>>& script, double time);

// The keys of a preparation: everything the style may draw, and the few around now first.
struct PreparationKeys {
    AtlasKeySet all;
    AtlasKeySet first;
    AtlasKeySet words;  // the sung words, for measuring
};
PreparationKeys keys(const std::vector<std::vector<ScriptWord>>& script, LyricsStyle style, double time);

// Text size of the layout in points for a drawing height.
double points(double height, double textScale);
// A word's box at that size: measured at 56 points, or estimated from its characters.
Size wordBox(const std::string& text, const MeasuredSizes& sizes, double points);

ScenePrepared makePrepared(const std::string& key, std::uint64_t lyrics, Size size, const SceneTypeKey& type,
                           const std::vector<std::vector<ScriptWord>>& script, const MeasuredSizes& sizes,
                           std::shared_ptr<const GlyphAtlas> atlas);
// Every cell of the atlas but the symbol pictures', by its top-left texture coordinate.
std::unordered_map<UVKey, CellWord, UVKeyHash> textByUV(const GlyphAtlas& atlas);

struct ConstellationInput {
    Point camera;  // layout points
    float scale = 1;
    SceneColours colours;
    bool motion = true;
    bool coverInWords = false;
    float twinkle = 0;
    // The clock the background stars twinkle by (below 0: `twinkle`). A scene steps it 15 times a
    // second: the stars fade slowly, and between its steps only what lies near the words changes.
    float starTwinkle = -1;
    // Where the camera stood at the background stars' last step (none: `camera`): held between the
    // steps, the field's parallax moves with the twinkle, and only what lies near the words changes
    // between them.
    std::optional<Point> starCamera;
    // The clock the focus's flare turns by (below 0: `twinkle`); a scene steps it with the stars:
    // a step turns the flare's tip by a fraction of a pixel.
    float turn = -1;
    double scatter = 0;
    float kick = 0;
};
// The constellation's quads: background stars, lines, links, dots (with the focus's halo and
// flare), labels (the focus's glow first). Appends to `out` after clearing it.
void constellation(const ScenePrepared& prepared, const WordStage::Frame& frame, const ConstellationInput& in,
                   std::vector<SceneInstance>& out);

// Lean, scatter and word pictures on the words of any style's frame.
void decorate(std::vector<SceneInstance>& instances, const ScenePrepared& prepared, const LyricsLook& look,
              const SceneColours& colours, float scale, double time);

// The content grown by an eighth of the shorter side, within the view, in whole pixels.
Rect sceneRect(Rect content, Size screen, double scale);
// The box (centre x, centre y, half width, half height) of the bright words, moved by origin.
GpuFloat4 wordsInView(std::span<const SceneInstance> instances, Point origin);
// Eases the stored box toward the target; holds it while no words show.
GpuFloat4 ease(std::optional<GpuFloat4>& now, GpuFloat4 target, double dt);
// How much the picture moved between two frames of quads.
FrameMotion motion(std::span<const SceneInstance> from, std::span<const SceneInstance> to, float scale);

// Below these a change cannot move a pixel of 8 bits by a step: an edge moved by a 256th of a
// pixel, an opacity or colour by half a step.
inline constexpr float stillPixels = 1.0f / 256;
inline constexpr float stillFade = 1.0f / 512;
// Whether two frames of quads draw the same picture: the same quads in the same order, each
// within `stillPixels` and `stillFade` of the other, and their other lanes equal but for the last
// bits of a float (what the tail of an ease leaves). With `dustClock`, a dust line's clock lanes (the
// seconds since its base time and since its break, which move its particles) are left out and
// `*dustClock` says whether they moved. With `resting` as well, a clock that moved while the line's
// particles (found there by the line's id) stayed where they were and kept their light is not
// counted as moved, and `*exact` says whether the quads are the same to the bit but for those
// clocks (what is the same only to the last bits is drawn once more; a resting line never).
bool samePicture(std::span<const SceneInstance> from, std::span<const SceneInstance> to, bool* dustClock = nullptr,
                 const DustBank* resting = nullptr, bool* exact = nullptr);

}  // namespace SceneFrames

}  // namespace tolvin
