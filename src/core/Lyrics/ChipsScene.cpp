/*
 * Draws the chips look for one frame: the current line, and for a short while the line before it
 * on its way out. instances chooses the lines and how their chips appear, line turns each word
 * into glow, body, picture and text quads, and settingFor supplies the em, widths and placements
 * from a cache for each thread. Colour, pop and entrance are computed afresh from the frame time,
 * so only the sizing is kept between frames.
 */
#include <algorithm>
#include <cmath>

#include "core/Lyrics/ChipLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::ChipsScene {
namespace {

namespace sp = style_parts;

// Seconds a line shows before its first word starts.
constexpr double lineLead = 0.35;
// Seconds the previous line takes to fade, counted from the moment the new one appears.
constexpr double departure = 0.3;
// Seconds a chip lights up and starts to pop ahead of its word.
constexpr double wordLead = 0.04;
constexpr int attempts = 5;

// How a chip stands while its line enters or leaves. scale multiplies the pop, and a positive rise
// moves the chip towards the later rows, so entering chips come from there and leaving ones go the
// other way.
struct Appearance {
    float opacity = 1;
    float scale = 1;
    float rise = 0;  // points
};

// The picture before a word. emoji points into the atlas's cell table and owns nothing, so it must
// not outlive that entry.
struct Decoration {
    std::optional<AtlasKey> symbol;
    const Rect* emoji = nullptr;
};

PaletteColor widened(const SceneColour& c) {
    return PaletteColor(sp::clamp01(c[0]), sp::clamp01(c[1]), sp::clamp01(c[2]));
}
SceneColour narrowed(const PaletteColor& c) { return {float(c.r), float(c.g), float(c.b)}; }

// The cell's corners as fractions of the sheet: a cell from 50 to 100 in a sheet 200 wide spans
// 0.25 to 0.5. The floor of 1 avoids dividing by zero for an empty sheet.
GpuFloat4 sheetUV(const EmojiSheet& sheet, const Rect& cell) {
    const float w = float(std::max(sheet.width, 1)), h = float(std::max(sheet.height, 1));
    return {float(cell.minX()) / w, float(cell.minY()) / h, float(cell.maxX()) / w, float(cell.maxY()) / h};
}

// The three vectors run parallel, one entry per word of the line; widths and placements belong to
// this h and must not be mixed with another em.
struct Setting {
    float h = 0;  // the em in points the line is set at
    std::vector<Decoration> decorations;
    std::vector<double> widths;
    std::vector<ChipLayout::Placement> placements;
};

// Shrinks the em until the flow needs fewer than four rows, five sizes at most.
Setting size(std::span<const ScriptWord> words, const StyleFrame& f, float h) {
    Setting out;
    const float P = sp::raster(f), scale = f.scale;
    out.decorations.assign(words.size(), Decoration{});
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (f.look.glyphs == LyricsGlyphs::symbols) {
            auto key = AtlasKey::iconFor(words[i].text);
            // The key is kept only when the atlas has its entry, which is what lets line
            // dereference the lookup without a test.
            if (key && f.atlas->entry(key->view())) out.decorations[i].symbol = std::move(key);
        } else if (f.look.glyphs == LyricsGlyphs::emoji) {
            if (auto key = AtlasKey::emojiFor(words[i].text)) {
                auto it = f.atlas->emoji.cells.find(key->text);
                if (it != f.atlas->emoji.cells.end()) out.decorations[i].emoji = &it->second;
            }
        }
    }
    for (int attempt = 1;; ++attempt) {
        const float k = scale * h / P;
        const float inset = scale * 0.62f * h, inner = scale * 0.28f * h;
        // Padding, text and pictures all scale with h, so every attempt measures the chips again.
        out.widths.clear();
        for (std::size_t i = 0; i < words.size(); ++i) {
            double W = 2.0 * inset + sp::widthOf(f, words[i].text, k);
            if (out.decorations[i].symbol) W += inner + StyleScenes::width(out.decorations[i].symbol->view(), f, k);
            if (out.decorations[i].emoji) W += inner + k * 0.92 * P;
            out.widths.push_back(W);
        }
        out.placements = ChipLayout::flow(out.widths, 0.8 * f.size[0], scale * 0.34 * h);
        // The break comes before the shrink, so h still matches the widths just measured. From 60
        // the sizes tried are 60, 51.6, 44.4, 38.2 and 32.8, and the last is accepted however many
        // rows it needs.
        if (ChipLayout::rowCount(out.placements) < 4 || attempt == attempts) break;
        h *= 0.86f;
    }
    out.h = h;
    return out;
}

// The sizing of a line changes only with the line, the size and the pictures asked for. One cache
// for every way a line shows (entering, current, leaving), so a line is sized once.
const Setting& settingFor(int index, std::span<const ScriptWord> words, const StyleFrame& f, float h0) {
    thread_local style_parts::LineCache<Setting> settings;
    // The view height and the text scale reach the key through h0; a new input to size that is not
    // covered here would leave old settings in use.
    const style_parts::LineCache<Setting>::Numbers key{h0, f.size[0], f.scale, float(int(f.look.glyphs))};
    const Setting* found = settings.find(f, index, key);
    if (!found) found = &settings.store(f, index, key, size(words, f, h0));
    return *found;
}

// Appends the quads of one line, asking appear for the state of each chip by word index. Within a
// word the glow goes first, then the body, then the picture and the text, so that later quads lie
// on top.
template <class Appear>
void line(int index, const StyleFrame& f, const ChipPalette& palette, std::vector<SceneInstance>& out,
          const Appear& appear) {
    const LyricsTimeline& tl = *f.timeline;
    const auto words = sp::lineWords(tl, index);
    const float P = sp::raster(f), scale = f.scale;
    const float slotWidth = float(StyleScenes::slotEm) * P;

    // 8.5% of the view height in points, so 400 points give 34; size may still shrink it.
    const float h0 = std::clamp(f.size[1] / scale * 0.085f, 18.f, 60.f) * float(f.look.textScale);
    const Setting& setting = settingFor(index, words, f, h0);
    const auto& decorations = setting.decorations;
    const auto& widths = setting.widths;
    const auto& placements = setting.placements;
    const float h = setting.h, k = scale * h / P;
    const float inset = scale * 0.62f * h, inner = scale * 0.28f * h;
    const float H = scale * 1.6f * h, pitch = H + scale * 0.42f * h;
    const int rows = ChipLayout::rowCount(placements);
    const double t = f.time;
    const float glowAlpha = f.colours.glows ? 0.16f : 0.08f;

    for (std::size_t i = 0; i < words.size(); ++i) {
        const Appearance look = appear(int(i));
        if (!(look.opacity > 0.002f)) continue;
        const double s = sp::bounded(words[i].start), e = sp::bounded(words[i].end);
        const double reach = sp::clamp01((t - (s - wordLead)) / 0.1);
        const double release = sp::clamp01((t - e) / 0.28);
        // A is the weight of the active colour: it rises within 0.1 s, starting just before the
        // word, and falls during the 0.28 s after its end. sung rises over that same fall, so the
        // colour passes from active to sung without showing idle again.
        const double A = (1 - sp::smoothstep(release)) * sp::smoothstep(reach);
        const double sung = sp::smoothstep(release);
        const SceneColour fill = narrowed(palette.idle.mixed(palette.sung, sung).mixed(palette.active, A));
        const SceneColour ink = narrowed(palette.idleInk.mixed(palette.sungInk, sung).mixed(palette.activeInk, A));
        // Uses the same lead as the colour, so the chip starts to grow at the moment it starts to
        // light up.
        const float pop = f.look.motion ? float(ChipLayout::pop(t - (s - wordLead), t - e)) : 1.f;
        const float sigma = look.scale * (std::isfinite(pop) ? pop : 1.f);
        const float W = float(widths[i]);

        const float cx = f.size[0] / 2 + float(placements[i].x);
        // Centres the rows on the middle of the view: with three rows the offsets are -1, 0 and 1
        // pitch.
        const float cy = f.size[1] / 2 + pitch * (float(placements[i].row) - float(rows - 1) / 2) + scale * look.rise;
        // Both half sizes grow by the same amount, so a long chip does not swell into its
        // neighbours: with W 200, H 50 and sigma 1.1 they grow by 2.5 to 102.5 and 27.5, where
        // plain scaling would give a half width of 110.
        const float hw = W / 2 + H * (sigma - 1) / 2, hh = sigma * H / 2;
        const float opacity = look.opacity;

        if (A > 0.01) {
            const float L = std::max(hw - hh, 0.f);
            const float R = 1.5f * 2.6f * hh;
            // One pool in the middle and one at the centre of each rounded end, so the glow
            // follows a long chip. On a nearly round chip the three would fall on one spot and add
            // up, so only the middle one is drawn.
            for (int o = -1; o <= 1; ++o) {
                if (o != 0 && !(L > 1)) continue;
                SceneInstance pool;
                pool.frame = {cx + float(o) * L, cy, R, R};
                pool.basis = {1, 0, SceneKind::pool, opacity * float(A) * glowAlpha};
                pool.color = {float(palette.active.r), float(palette.active.g), float(palette.active.b), 1};
                pool.a = {1.5f * hh, 0, 0, 0};
                pool.c = SceneInstance::plain;
                out.push_back(pool);
            }
        }
        SceneInstance body;
        // The quad reaches two points beyond the half sizes given in a.
        body.frame = {cx, cy, hw + 2 * scale, hh + 2 * scale};
        body.basis = {1, 0, SceneKind::box, opacity};
        body.color = {fill[0], fill[1], fill[2], 0};
        body.a = {hw, hh, hh, 0};
        body.c = SceneInstance::plain;
        out.push_back(body);

        const float kk = k * sigma;
        // The left edge of the content. Unlike the box, the content scales fully with sigma about
        // the chip's centre.
        float x = cx - sigma * W / 2 + sigma * inset;
        // Captures x by reference and draws at its current value, so x has to be advanced past one
        // piece before the next is drawn.
        const auto glyph = [&](const GlyphAtlas::Entry& entry, float width, float slot) {
            SceneInstance q = sp::wordQuad(f, entry, x + width / 2 + slot, cy, kk, opacity, ink);
            q.b = {kk, 0, 0.7f, 0};
            q.c = SceneInstance::plain;
            out.push_back(q);
        };
        if (const auto& symbol = decorations[i].symbol) {
            const float wS = StyleScenes::width(symbol->view(), f, kk);
            glyph(*f.atlas->entry(symbol->view()), wS, 0);
            x += sigma * inner + wS;
        }
        if (const Rect* cell = decorations[i].emoji) {
            const float E = kk * 0.92f * P;
            SceneInstance q;
            // A cell wider than pointSize gives a quad larger in the same ratio, while the content
            // advances by E alone.
            const float half = E / 2 * float(cell->width()) / float(EmojiSheet::pointSize);
            q.frame = {x + E / 2, cy, half, half};
            q.basis = {1, 0, SceneKind::picture, opacity};
            q.color = {1, 1, 1, 0};
            q.a = sheetUV(f.atlas->emoji, *cell);
            q.c = SceneInstance::plain;
            out.push_back(q);
            x += sigma * inner + E;
        }
        // A word the atlas does not hold leaves its chip without text.
        if (const GlyphAtlas::Entry* entry = f.atlas->word(words[i].text))
            glyph(*entry, StyleScenes::width(words[i].text, f, kk), sp::hasSlot(f, words[i].text) ? kk * slotWidth / 2 : 0);
    }
}

}  // namespace

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion, double dt) {
    std::vector<SceneInstance> out;
    instances(f, motion, dt, out);
    return out;
}

// The time step is unused, since the positions follow from f.time alone.
void instances(const StyleFrame& f, StyleMotion& motion, double, std::vector<SceneInstance>& out) {
    out.clear();
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    const auto cur = tl.line(f.time, lineLead);
    if (!cur) return;
    const ChipPalette palette(widened(f.colours.accent), widened(f.colours.secondary), f.colours.glows);
    // Seconds since the line appeared, which is lineLead before its first word.
    const double a = f.time - (sp::bounded(tl.lines()[std::size_t(*cur)].front().start) - lineLead);

    std::size_t most = 5 * tl.lines()[std::size_t(*cur)].size();
    if (*cur > 0 && a < departure) most += 5 * tl.lines()[std::size_t(*cur - 1)].size();
    out.reserve(most);

    // The leaving line is added first, so the new line lies over it. Halfway through its fade with
    // motion it has opacity 0.5, scale 0.97 and has moved 7 points.
    if (*cur > 0 && a < departure) {
        const float p = float(sp::smoothstep(a / departure));
        const Appearance leaving = f.look.motion ? Appearance{1 - p, 1 - 0.06f * p, -14 * p} : Appearance{1 - p, 1, 0};
        line(*cur - 1, f, palette, out, [&](int) { return leaving; });
    }
    const float v = float(sp::visibility(tl, *cur, f.time));
    if (f.look.motion) {
        line(*cur, f, palette, out, [&](int i) {
            // Each word starts 0.035 s after the one before and takes 0.32 s, so the fifth enters
            // from 0.14 s to 0.46 s.
            const float q = float(sp::smoothstep((a - 0.035 * i) / 0.32));
            return Appearance{v * q, 0.84f + 0.16f * q, 16 * (1 - q)};
        });
    } else {
        // Without motion the whole line fades in together over 0.25 s, with no shift or scaling.
        const float q = float(sp::smoothstep(4 * a));
        line(*cur, f, palette, out, [&](int) { return Appearance{v * q, 1, 0}; });
    }
}

}  // namespace tolvin::ChipsScene
