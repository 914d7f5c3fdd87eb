#pragma once
// Small pieces the style builders share: outside times made safe, the smoothstep, word quads
// in the lane convention of StyleScenes.h, and colours held under a ceiling. Named (not
// anonymous) so the builders' files can share one unity batch.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleScenes.h"

namespace tolvin::style_parts {

inline constexpr float whole = 1000000;     // reveal edge: the whole word
inline constexpr float fromRight = 3000000; // reveal edge: shown from value - 3e6 rightward
inline constexpr double timeLimit = 1e9;    // seconds; keeps every product of times finite

// NaN as 0, everything else held inside +-1e9 s.
inline double bounded(double t) {
    if (std::isnan(t)) return 0;
    return std::clamp(t, -timeLimit, timeLimit);
}

inline double clamp01(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }  // NaN gives 0
inline double smoothstep(double x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}

inline float raster(const StyleFrame& f) { return float(f.atlas->raster()); }
inline bool hasSlot(const StyleFrame& f, std::string_view word) { return f.glyphSlots.find(word) != f.glyphSlots.end(); }
// Half a glyph slot at k when the word carries one.
inline float slotShift(const StyleFrame& f, std::string_view word, float k) {
    return hasSlot(f, word) ? float(StyleScenes::slotEm) * raster(f) * k / 2 : 0.f;
}

inline SceneColour times(const SceneColour& c, float s) { return {c[0] * s, c[1] * s, c[2] * s}; }
inline SceneColour mix(const SceneColour& a, const SceneColour& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
// Scaled down as a whole so no channel exceeds `peak`; hue kept.
inline SceneColour under(const SceneColour& c, float peak) {
    const float m = std::max({c[0], c[1], c[2]});
    return m > peak ? times(c, peak / m) : c;
}
// The accent as words that glow draw it.
inline SceneColour brightAccent(const StyleFrame& f) {
    return f.colours.glows ? times(f.colours.accent, 1.12f) : f.colours.accent;
}

inline SceneInstance wordQuad(const StyleFrame& f, const GlyphAtlas::Entry& e, float x, float y, float k,
                              float opacity, const SceneColour& colour) {
    // A word that is one emoji shows its colour picture.
    if (auto picture = f.atlas->colourQuad(e, x, y, k, opacity)) return *picture;
    SceneInstance q;
    q.frame = {x, y, float(e.shown().width) * k / 2, float(e.shown().height) * k / 2};
    q.basis = {1, 0, SceneKind::glyph, opacity};
    q.color = {colour[0], colour[1], colour[2], 1};
    q.a = f.atlas->uv(e);
    return q;
}

// The timeline's words of line i (the index must be valid).
inline std::span<const ScriptWord> lineWords(const LyricsTimeline& tl, int i) {
    return std::span<const ScriptWord>(tl.lines()[std::size_t(i)]);
}

// Outside data can make the visibility meaningless: then the line shows.
inline double visibility(const LyricsTimeline& tl, int i, double t) {
    const double v = tl.lineVisibility(i, t);
    return std::isfinite(v) ? clamp01(v) : 1.0;
}

// A word's drawn width at k as a double (the layouts take doubles).
inline double widthOf(const StyleFrame& f, std::string_view word, float k) {
    const float w = StyleScenes::width(word, f, k);
    return std::isfinite(w) ? double(w) : 0.0;
}

// What a builder computed for one line of one song at one size, kept per thread for the next
// frames: the layouts return fresh vectors, so a warm builder allocates only its instance
// array. An entry holds its atlas and timeline weakly (a replaced one never matches again) and
// the glyph slots it was made with; the oldest of N entries gives way.
template <class Value, std::size_t N = 4>
class LineCache {
public:
    using Numbers = std::array<float, 4>;

    const Value* find(const StyleFrame& f, int line, const Numbers& numbers) const {
        for (const Entry& e : entries_)
            if (e.filled && e.line == line && e.numbers == numbers && same(e.atlas, f.atlas) &&
                same(e.timeline, f.timeline) && e.slots == f.glyphSlots)
                return &e.value;
        return nullptr;
    }
    const Value& store(const StyleFrame& f, int line, const Numbers& numbers, Value value) {
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % N;
        e = Entry{f.atlas, f.timeline, f.glyphSlots, line, numbers, std::move(value), true};
        return e.value;
    }

private:
    template <class T>
    static bool same(const std::weak_ptr<const T>& weak, const std::shared_ptr<const T>& strong) {
        return !weak.owner_before(strong) && !strong.owner_before(weak) && !weak.expired();
    }
    struct Entry {
        std::weak_ptr<const GlyphAtlas> atlas;
        std::weak_ptr<const LyricsTimeline> timeline;
        std::set<std::string, std::less<>> slots;
        int line = -1;
        Numbers numbers{};
        Value value{};
        bool filled = false;
    };
    std::array<Entry, N> entries_{};
    std::size_t next_ = 0;
};

// A line set in rows by MarkerLayout at k, from the cache when this size was set before; the
// setting's places match `words` one for one, else none.
inline const MarkerLayout::Setting* rowSetting(LineCache<MarkerLayout::Setting>& cache, const StyleFrame& f, int line,
                                               std::span<const ScriptWord> words, float k, float em, double gap,
                                               double width, double leading) {
    const LineCache<MarkerLayout::Setting>::Numbers sizes{k, em, f.size[0], 0};
    const MarkerLayout::Setting* found = cache.find(f, line, sizes);
    if (!found) {
        std::vector<double> widths;
        for (const ScriptWord& w : words) widths.push_back(widthOf(f, w.text, k));
        found = &cache.store(f, line, sizes, MarkerLayout::set(widths, gap, width, leading));
    }
    return found->places.size() == words.size() ? found : nullptr;
}

}  // namespace tolvin::style_parts
