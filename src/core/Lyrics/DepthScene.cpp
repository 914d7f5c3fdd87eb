/*
 * Lays out the current lyric line as one quad a word and crossfades it with the line before. The
 * public instances picks the line and the progress of the change, then calls draw for the outgoing
 * line while the change lasts and for the incoming one. draw finds the row's setting, then gives
 * each word its colour and opacity by whether it has been passed, is current or is still to come.
 * The picture follows from the frame alone, so motion is always reported as settled.
 */
#include <algorithm>
#include <cmath>

#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::DepthScene {
namespace {

namespace sp = style_parts;

constexpr double lineLead = 0.3;

void draw(int line, const StyleFrame& f, float k, float em, float opacity, float shift, float soft,
          std::vector<SceneInstance>& out) {
    const LyricsTimeline& tl = *f.timeline;
    const float o = opacity * float(sp::visibility(tl, line, f.time));
    const auto words = sp::lineWords(tl, line);
    if (!(o > 0.003f) || words.empty()) return;

    // Outlives the call, one cache a thread, so threads building scenes do not share settings.
    thread_local sp::LineCache<MarkerLayout::Setting> settings;
    const MarkerLayout::Setting* found = sp::rowSetting(settings, f, line, words, k, em, 0.26 * em, 0.88 * f.size[0], 1.04 * em);
    if (!found) return;
    const MarkerLayout::Setting& setting = *found;
    const float kk = k * float(std::isfinite(setting.scale) ? setting.scale : 1);

    const int first = tl.lineStarts()[std::size_t(line)];
    const auto last = tl.lastStarted(f.time);
    // Index within this line of the last started word. If the line begins at word 10 and word 12
    // started last, c is 2: words 0 and 1 are full, word 2 is changing, the rest stay at half.
    // Before the line starts c is negative and matches no word.
    const std::optional<int> c = last ? std::optional<int>(*last - first) : std::nullopt;
    const SceneColour accent = sp::brightAccent(f);
    const float cover = f.look.coverInWords ? 0.9f : 0.f;

    for (std::size_t j = 0; j < words.size(); ++j) {
        const int jj = int(j);
        SceneColour colour = f.colours.text;
        float wordOpacity = o / 2, g = 0.1f, weight = 0.55f;
        if (c && jj < *c) {
            wordOpacity = o;
        } else if (c && jj == *c) {
            // The ramp runs from 0.04 s before the word's start to 0.12 s after it. Only the
            // current word takes the accent; once passed, it returns to the text colour at full
            // opacity.
            const float s = float(sp::smoothstep((f.time - (sp::bounded(words[j].start) - 0.04)) / 0.16));
            colour = sp::mix(f.colours.text, accent, s);
            wordOpacity = o * (0.5f + 0.5f * s);
            g = 0.08f + 0.02f * s;
            weight = 0.6f;
        }
        if (!(wordOpacity > 0.002f)) continue;
        const GlyphAtlas::Entry* e = f.atlas->word(words[j].text);
        if (!e) continue;
        const MarkerLayout::Place& p = setting.places[j];
        SceneInstance q = sp::wordQuad(f, *e, f.size[0] / 2 + float(p.x) + sp::slotShift(f, words[j].text, kk),
                                       f.size[1] / 2 + shift + float(p.y), kk, wordOpacity, colour);
        q.b = {kk, f.colours.glows ? g : 0.3f * g, weight, soft};
        q.c = {0, 1.4f, cover, sp::whole};
        out.push_back(q);
    }
}

}  // namespace

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion) {
    std::vector<SceneInstance> out;
    instances(f, motion, out);
    return out;
}

void instances(const StyleFrame& f, StyleMotion& motion, std::vector<SceneInstance>& out) {
    out.clear();
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    if (tl.lines().empty()) return;
    const auto cur = tl.line(f.time, lineLead);
    if (!cur) return;
    const float scale = f.scale;
    // The clamp works in unscaled units and comes before textScale, which can therefore go past
    // its limits. A height of 1600 at scale 2 gives 800 * 0.17 = 136, then 272 pixels before
    // textScale.
    const float E = scale * std::clamp(f.size[1] / scale * 0.17f, 26.f, 150.f) * float(f.look.textScale);
    const float k = E / sp::raster(f);
    const double change = f.look.motion ? 0.35 : 0.2;
    // Counts from 0.3 s before the first word, when the line is picked. The change thus ends 0.05
    // s after that word starts with motion, and 0.1 s before it without.
    const double a = f.time - (sp::bounded(tl.lines()[std::size_t(*cur)].front().start) - lineLead);
    const float q = float(sp::smoothstep(a / change));

    std::size_t most = tl.lines()[std::size_t(*cur)].size();
    if (*cur > 0 && q < 1) most += tl.lines()[std::size_t(*cur - 1)].size();
    out.reserve(most);
    // The first line has no predecessor to fade out. Opacities 1 - q and q mirror each other, and
    // with motion the old line rises by a quarter em while the new one rises the same distance
    // into place.
    if (*cur > 0 && q < 1) draw(*cur - 1, f, k, E, 1 - q, f.look.motion ? -0.25f * E * q : 0.f, 0, out);
    if (f.look.motion) draw(*cur, f, k, E, q, 0.25f * E * (1 - q), 0.08f * E * (1 - q), out);
    else draw(*cur, f, k, E, q, 0, 0, out);
}

}  // namespace tolvin::DepthScene
