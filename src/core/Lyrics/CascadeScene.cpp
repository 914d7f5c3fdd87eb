/*
 * Turns the ladder from CascadeLayout into quads for one frame. The rungs are sorted so that the
 * newest word is drawn last, the row height and the bottom line are derived from the view size,
 * and each word is then fitted to the width, placed by its rise and looked up in the atlas. Only
 * the newest word gets the accent colour, the entry spring and the beat pulse.
 */
#include <algorithm>
#include <cmath>

#include "core/Lyrics/CascadeLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::CascadeScene {

namespace sp = style_parts;

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion) {
    std::vector<SceneInstance> out;
    instances(f, motion, out);
    return out;
}

void instances(const StyleFrame& f, StyleMotion& motion, std::vector<SceneInstance>& out) {
    out.clear();
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    if (tl.words().empty()) return;
    thread_local std::vector<CascadeLayout::Rung> rungs;  // reused: a warm frame allocates nothing
    CascadeLayout::rungs(tl, f.time, f.look.motion, rungs);
    if (rungs.empty()) return;
    // The highest rung first, the newest word last, on top: a stable insertion sort, since
    // std::stable_sort takes a buffer from the heap and the ladder holds a handful of rungs.
    for (std::size_t i = 1; i < rungs.size(); ++i)
        for (std::size_t j = i; j > 0 && rungs[j - 1].slot < rungs[j].slot; --j) std::swap(rungs[j - 1], rungs[j]);

    const float scale = f.scale, P = sp::raster(f);
    // 26% of the view height in points, so 400 points give 104; the text scale is applied after
    // the clamp and can take the em outside 18...150.
    const float h = std::clamp(f.size[1] / scale * 0.26f, 18.f, 150.f) * float(f.look.textScale);
    const float R = scale * 1.15f * h;
    const float k = scale * h / P;
    // The centre of the bottom row when the whole ladder is centred in the view: half the ladder
    // below the middle, less half a row, which is 0.8125 R.
    const float y0 = f.size[1] / 2 + R * float(CascadeLayout::height()) / 2 - R / 2;
    // entry is multiplied by R / 2 below, so this fraction makes the word swing 8 points past its
    // place whatever the row height, within the limits entry sets.
    const double overshoot = double(8 * scale / std::max(R / 2, 1.f));
    const float pulse = f.look.motion ? float(1 + 0.05 * f.stage.beat.kick * f.stage.beat.live) : 1.f;
    const float widest = 0.86f * f.size[0];
    const SceneColour newestColour = sp::brightAccent(f);

    out.reserve(rungs.size());
    for (const CascadeLayout::Rung& rung : rungs) {
        const std::string& text = tl.words()[std::size_t(rung.word)].text;
        float kw = k * float(rung.scale);
        const float w = StyleScenes::width(text, f, kw);
        // The fit comes before the entry scale and the pulse, so those may briefly carry the
        // newest word past the limit.
        if (w > widest) kw *= widest / w;
        float y = y0 - R * float(rung.rise);
        SceneColour colour = f.colours.text;
        float cover = 0.9f;
        if (!(rung.opacity > 0.002)) continue;
        if (rung.newest) {
            const double K = CascadeLayout::entry(rung.age, overshoot, f.look.motion);
            const double sigma = CascadeLayout::entryScale(rung.age, overshoot, f.look.motion);
            colour = newestColour;
            // K starts at 1, so the word begins half a row below its place, and a negative K lifts
            // it above.
            y += R * float(K) / 2;
            kw *= float(sigma) * (std::isfinite(pulse) ? pulse : 1.f);
            cover = 0.8f;
        }
        const GlyphAtlas::Entry* e = f.atlas->word(text);
        if (!e) continue;
        SceneInstance q = sp::wordQuad(f, *e, f.size[0] / 2 + sp::slotShift(f, text, kw), y, kw, float(rung.opacity), colour);
        q.b = {kw, f.colours.glows ? 0.08f : 0.024f, 0.55f, 0};
        q.c = {0, rung.newest ? 1.f : -0.3f, f.look.coverInWords ? cover : 0.f, sp::whole};
        out.push_back(q);
    }
}

}  // namespace tolvin::CascadeScene
