/*
 * Builds the quads of the marker look for one frame. instances finds the line to show, draws the
 * one before it while that fades out, then the current one. Both go through draw, which takes its
 * rows from a per-thread cache and pushes the highlight box first, the words over it. A word the
 * box partly covers becomes two quads, one in text colour and one in ink. The indices recorded in
 * motion.tears point into out, so the two belong together.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::MarkerScene {
namespace {

namespace sp = style_parts;

struct Box {
    float x = 0, y = 0, hw = 0, hh = 0;
};

// opacity is the line's share of the change from one line to the next, and shift moves the line
// vertically. Without a tearAge, as for the outgoing line, nothing is torn.
void draw(int line, const StyleFrame& f, float k, float em, const Paint& paint, float opacity, float shift,
          std::optional<double> tearAge, StyleMotion& motion, std::vector<SceneInstance>& out) {
    const LyricsTimeline& tl = *f.timeline;
    const float fo = opacity * float(sp::visibility(tl, line, f.time));
    const auto words = sp::lineWords(tl, line);
    if (!(fo > 0.003f) || words.empty()) return;

    thread_local sp::LineCache<MarkerLayout::Setting> settings;
    const MarkerLayout::Setting* found = sp::rowSetting(settings, f, line, words, k, em, 0.3 * em, 0.84 * f.size[0], 1.3 * em);
    if (!found) return;
    const MarkerLayout::Setting& setting = *found;
    const float s = float(std::isfinite(setting.scale) ? setting.scale : 1);
    const float ox = f.size[0] / 2, oy = f.size[1] / 2 + shift;
    const float scale = f.scale;

    const auto block = MarkerLayout::block(tl, line, f.time, f.look.motion);
    const bool blockHere = block && block->word >= 0 && std::size_t(block->word) < words.size();
    Box box;
    if (blockHere) {
        const auto boxOf = [&](int j) {
            // The stored width is already shrunk by the setting's scale but em is not, hence s on
            // the padding alone.
            const MarkerLayout::Place& p = setting.places[std::size_t(j)];
            return Box{ox + float(p.x), oy + float(p.y), float(p.width) / 2 + 0.15f * em * s, 0.62f * em * s};
        };
        box = boxOf(block->word);
        float shear = 0;
        if (block->from && *block->from >= 0 && std::size_t(*block->from) < words.size()) {
            const Box from = boxOf(*block->from);
            const float t = float(sp::clamp01(block->progress));
            // Taken before box is overwritten below, because the lean depends on which side of the
            // start the target lies.
            shear = float(MarkerLayout::shear(block->progress, double(box.x - from.x)));
            box = {from.x + (box.x - from.x) * t, from.y + (box.y - from.y) * t, from.hw + (box.hw - from.hw) * t,
                   from.hh + (box.hh - from.hh) * t};
        }
        const float beat = f.look.motion ? float(f.stage.beat.kick * f.stage.beat.live) : 0.f;
        // A beat of 1 adds a tenth to the brightness. With glows the paint peaks at 0.7, so 0.77
        // is cut to 0.75.
        const float cap = f.colours.glows ? 0.75f : 1.f;
        const float lift = std::isfinite(beat) ? 1 + 0.1f * beat : 1.f;
        SceneInstance q;
        q.frame = {box.x, box.y, box.hw + 2, box.hh + 2};
        q.basis = {1, 0, SceneKind::box, fo * float(block->opacity)};
        q.color = {std::min(paint.block[0] * lift, cap), std::min(paint.block[1] * lift, cap),
                   std::min(paint.block[2] * lift, cap), 0};
        q.a = {box.hw, box.hh, 0.08f * em * s, 0};
        q.c = {std::isfinite(shear) ? shear : 0.f, 0, 0, sp::whole};
        out.push_back(q);
    }

    // 0.315 s is SliceTear::duration for its maximum of ten bands, so no tear outlasts this
    // window.
    const bool tearing = tearAge && *tearAge >= 0 && *tearAge < 0.315 && f.look.motion && f.look.sliceTear;
    const float K = k * s;
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    for (std::size_t j = 0; j < words.size(); ++j) {
        const int jj = int(j);
        const MarkerLayout::Place& p = setting.places[j];
        float x = ox + float(p.x) + sp::slotShift(f, words[j].text, K), y = oy + float(p.y);
        float u = 0.8f;
        if (blockHere) {
            u = jj < block->word ? 0.6f : jj == block->word ? 1.f : 0.8f;
            // While the box slides, the sung word brightens from 0.8 to 1 and the word it leaves
            // dims from 1 to 0.6; halfway they stand at 0.9 and 0.8.
            const float pr = block->from ? float(sp::smoothstep(block->progress)) : 1.f;
            if (jj == block->word) {
                y += 2 * scale * float(block->drop);
                u = 0.8f + (u - 0.8f) * pr;
            }
            if (block->from && jj == *block->from) {
                y += 2 * scale * float(1 - block->progress);
                u = 1 + pr * (u - 1);
            }
        }
        const GlyphAtlas::Entry* e = f.atlas->word(words[j].text);
        if (!(fo * u > 0.002f) || !e) continue;
        const float V = K * float(e->text.width) / 2;

        SceneInstance normal = sp::wordQuad(f, *e, x, y, K, fo * u, f.colours.text);
        normal.b = {K, f.colours.glows ? 0.05f : 0.015f, 0.7f, 0};
        normal.c = {0, 0, cover, sp::whole};
        SceneInstance ink = sp::wordQuad(f, *e, x, y, K, fo, paint.ink);
        ink.b = {K, 0, 0.7f, 0};
        ink.c = {0, 0, 0, sp::whole};

        bool drawNormal = true, drawInk = false;
        // The word's centre has to lie within the box's height, so words in other rows keep the
        // text colour. L and R are the box's edges measured from the word's centre, to compare
        // with V.
        if (blockHere && std::abs(box.y - y) < box.hh) {
            const float L = box.x - box.hw - x, R = box.x + box.hw - x;
            if (L <= -V && V <= R) {
                drawNormal = false;
                drawInk = true;
            } else if (L < V && -V < R) {
                drawInk = true;
                // The box's left edge cuts the word: text colour to the left of L, ink to the
                // right. With V = 40 and L = -10 the ink takes the right 50 of 80.
                if (L > -V) {
                    normal.c.w = L;
                    ink.c.w = L + sp::fromRight;
                } else {
                    normal.c.w = R + sp::fromRight;
                    ink.c.w = R;
                }
            }
        }
        const auto emit = [&](const SceneInstance& q) {
            // The index is taken before the push, so it names the quad about to be added. Both
            // parts of a split word get the same seed and tear alike.
            if (tearing)
                motion.tears.push_back({int(out.size()), *tearAge, SliceTear::seed(words[j].text, words[j].start)});
            out.push_back(q);
        };
        if (drawNormal) emit(normal);
        if (drawInk) emit(ink);
    }
}

}  // namespace

Paint paint(const SceneColours& colours) {
    const auto wide = [](const SceneColour& c) { return MarkerLayout::Colour{c[0], c[1], c[2]}; };
    // On the stack: the paint is worked out every frame.
    const std::array<MarkerLayout::Colour, 4> candidates{wide(colours.accent), wide(colours.secondary),
                                                         wide(colours.star), wide(colours.text)};
    // accent comes first and is the colour used, since MarkerLayout::paint reads just the front of
    // the list.
    const auto [block, ink] = MarkerLayout::paint(candidates, colours.glows);
    return {{float(block[0]), float(block[1]), float(block[2])}, {float(ink[0]), float(ink[1]), float(ink[2])}};
}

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
    const auto c = tl.line(f.time, 0.3);
    if (!c) return;
    const float pt = std::clamp(f.size[1] / f.scale * 0.11f, 18.f, 96.f) * float(f.look.textScale);
    const float em = f.scale * pt, k = em / sp::raster(f);
    // a is 0 at 0.3 s before the line's first word, the same lead as in the lookup above.
    const double a = f.time - (sp::bounded(tl.lines()[std::size_t(*c)].front().start) - 0.3);
    double v = 0;
    bool slides = true;
    if (!f.look.motion) v = sp::clamp01(a / 0.15);
    else if (f.look.sliceTear) {
        v = sp::clamp01(a / 0.06);
        slides = false;
    } else v = sp::clamp01(4 * a);
    const float w = float(sp::smoothstep(v));
    const Paint colours = paint(f.colours);

    // One box and two quads per word is the most a line can give.
    std::size_t most = 1 + 2 * tl.lines()[std::size_t(*c)].size();
    if (*c > 0 && w < 1) most += 1 + 2 * tl.lines()[std::size_t(*c - 1)].size();
    out.reserve(most);
    // The outgoing line goes in first, so the incoming one lies over it; with motion it also rises
    // by up to 0.3 em as it fades.
    if (*c > 0 && w < 1)
        draw(*c - 1, f, k, em, colours, 1 - w, f.look.motion ? -0.3f * em * w : 0.f, std::nullopt, motion, out);
    draw(*c, f, k, em, colours, w, f.look.motion && slides ? 0.3f * em * (1 - w) : 0.f, a, motion, out);
}

}  // namespace tolvin::MarkerScene
