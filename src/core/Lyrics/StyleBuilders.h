#pragma once
// The builders the style dispatcher reaches beyond lines, terminal and big words. Each is a
// function of the frame (and of the motion it keeps); the lanes follow StyleScenes.h. The `into`
// forms replace the instances in a caller's array, so a host reusing it allocates nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Lyrics/DustBank.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleScenes.h"

namespace tolvin {

namespace ChipsScene {
// The current line as centred rows of chips; dt is not used.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt);
void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into);
}  // namespace ChipsScene

namespace CascadeScene {
// The ladder of the current line's words, the newest on the bottom rung in the accent.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion);
void instances(const StyleFrame& frame, StyleMotion& motion, std::vector<SceneInstance>& into);
}  // namespace CascadeScene

namespace DepthScene {
// The current line set large in up to three rows; the subject in front is the renderer's.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion);
void instances(const StyleFrame& frame, StyleMotion& motion, std::vector<SceneInstance>& into);
}  // namespace DepthScene

namespace KineticScene {
// Beat bars, the neighbouring phrases and the current phrase sprung in from its side.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt);
void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into);
// Weighted share of the phrase's words sung by `time` (1 for an empty range).
double fill(WordRange phrase, const std::vector<ScriptWord>& words, double time);
// How large a phrase may be against the band: expanded 0.5, a one-word serif italic 0.7,
// a longer one 0.9, any other 1.
double sizeFactor(KineticType::Variant variant, int words);
}  // namespace KineticScene

namespace LoupeScene {
// The band and the drum's rows, the scroll eased at rate 7.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt);
void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into);
}  // namespace LoupeScene

namespace MarkerScene {
struct Paint {
    SceneColour block{};
    SceneColour ink{};
    friend bool operator==(const Paint&, const Paint&) = default;
};
Paint paint(const SceneColours& colours);
// The current line with the highlighter block; covered parts of words drawn in ink.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion);
void instances(const StyleFrame& frame, StyleMotion& motion, std::vector<SceneInstance>& into);
}  // namespace MarkerScene

namespace SplitScene {
// The text column of the split look: wrapped, left-aligned lines scrolling at rate 9.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt);
void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into);
}  // namespace SplitScene

namespace DustScene {
// The crisp words of the current (and leaving) line and, with motion, one kind-9 quad per line
// whose particles the bank keeps by id.
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion);
std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, DustBank& bank);
void instances(const StyleFrame& frame, StyleMotion& motion, DustBank& bank, std::vector<SceneInstance>& into);
// When the line crumbles: 1.8 s after its last word (at least 0.35 s after that word's start),
// but no later than 0.6 s before the next line. None for a line without words or outside.
std::optional<double> breakTime(int line, const LyricsTimeline& timeline);
// The particles of one line on the ink of its words' atlas cells, relative to the view centre.
DustBank::Made particles(std::span<const ScriptWord> words, int first, double lineStart,
                         const std::vector<MarkerLayout::Place>& places, float k, const StyleFrame& frame);
}  // namespace DustScene

}  // namespace tolvin
