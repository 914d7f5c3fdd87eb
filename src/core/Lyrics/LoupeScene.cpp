/*
 * Lays out the lyrics as a drum of rows, one per line, around the line being sung, and turns them
 * into scene instances. A call first eases the scroll kept in the caller's StyleMotion toward the
 * current line, then asks LoupeLayout for the rows at that scroll. Each row's words are shrunk or
 * cut to the width and pushed as one quad a word. The plate or the two rules are pushed before the
 * rows. Only the scroll and the settled flag carry meaning from one frame to the next; the
 * thread-local vectors are scratch space.
 */
#include <algorithm>
#include <cmath>

#include "core/Lyrics/LoupeLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::LoupeScene {
namespace {

namespace sp = style_parts;

// A thin horizontal bar from x0 to x1, centred on y. The frame holds a centre and half extents and
// is larger than the bar itself: x0 = 100, x1 = 300 at scale 2 gives a half length of 100 in a
// frame of half width 106 and half height 8.5.
SceneInstance rule(float x0, float x1, float y, const StyleFrame& f) {
    const float half = (x1 - x0) / 2, scale = f.scale;
    SceneInstance q;
    q.frame = {(x0 + x1) / 2, y, half + 3 * scale, 3.75f * scale + 1};
    q.basis = {1, 0, SceneKind::link, 0.16f};
    q.color = {f.colours.line[0], f.colours.line[1], f.colours.line[2], 0};
    q.a = {half, 0.375f * scale, 0, 0.001f};
    q.c = SceneInstance::plain;
    return q;
}

// The words of a line too long for its row even at leastFit of its size: the run [from, to) around
// `focus` that fits `room` at k, with an ellipsis standing in for the words cut at either end.
// Each drawn piece's centre goes into `centres` (the ellipses first, then the words).
struct Cut {
    std::size_t from = 0, to = 0;
    bool before = false, after = false;
    float width = 0;
    float ellipsisBefore = 0, ellipsisAfter = 0;  // centres
};

Cut cutLine(std::span<const ScriptWord> words, const StyleFrame& f, float k, float space, float room, std::size_t focus,
            std::vector<float>& centres) {
    const std::size_t n = words.size();
    const float dots = StyleScenes::width(StyleScenes::ellipsis, f, k);
    thread_local std::vector<float> widths;
    widths.resize(n);
    // Measured once up front, because span adds these widths up again for each range it tries.
    for (std::size_t j = 0; j < n; ++j) widths[j] = StyleScenes::width(words[j].text, f, k);
    // The width of [a, b) with its ellipses.
    const auto span = [&](std::size_t a, std::size_t b) {
        // With widths 40, 30 and 50, a space of 10 and an ellipsis of 15, the middle word alone
        // costs 25 + 30 + 25 = 80.
        float w = 0;
        for (std::size_t j = a; j < b; ++j) w += widths[j] + (j > a ? space : 0);
        if (a > 0) w += dots + space;
        if (b < n) w += space + dots;
        return w;
    };
    Cut c;
    // From the line's start while the focus fits there; else from the focus on.
    std::size_t a = 0, b = 1;
    while (b < n && span(a, b + 1) <= room) ++b;
    // The run from the line's start misses the focus, so start over from the focus word, grow to
    // the right while it fits, then use what room is left on the left. The run keeps at least one
    // word even if that word alone exceeds the room; the caller shrinks the result then.
    if (focus >= b) {
        a = std::min(focus, n - 1);
        b = a + 1;
        while (b < n && span(a, b + 1) <= room) ++b;
        while (a > 0 && span(a - 1, b) <= room) --a;
    }
    c.from = a;
    c.to = b;
    c.before = a > 0;
    c.after = b < n;
    // Sized for the whole line so that it stays indexed by word. Words outside the run keep 0,
    // which is not a position to draw at.
    centres.assign(n, 0);
    // Left edge of the next piece, measured from the left end of the cut line; it ends equal to
    // span(a, b).
    float x = 0;
    if (c.before) {
        c.ellipsisBefore = dots / 2;
        x = dots + space;
    }
    for (std::size_t j = a; j < b; ++j) {
        if (j > a) x += space;
        centres[j] = x + widths[j] / 2;
        x += widths[j];
    }
    if (c.after) {
        c.ellipsisAfter = x + space + dots / 2;
        x += space + dots;
    }
    c.width = x;
    return c;
}

}  // namespace

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion, double dt) {
    std::vector<SceneInstance> out;
    instances(f, motion, dt, out);
    return out;
}

void instances(const StyleFrame& f, StyleMotion& motion, double dt, std::vector<SceneInstance>& out) {
    out.clear();
    const LyricsTimeline& tl = *f.timeline;
    const int count = int(tl.lines().size());
    if (count == 0) {
        // With no lines there is nothing to move, so this reports settled and leaves the stored
        // scroll as it was.
        motion.isSettled = true;
        return;
    }
    const double time = f.time;
    const int cur = tl.line(time, 0.35).value_or(0);
    double scroll = cur;
    // Easing needs a finite earlier scroll, motion switched on and time passed; otherwise the drum
    // lands on the current line at once. The exponential makes the speed independent of the frame
    // rate: dt = 0.1 covers about half of the distance however it is split into frames. A gap of
    // four lines or more is jumped.
    if (motion.scroll && std::isfinite(*motion.scroll) && f.look.motion && dt > 0) {
        scroll = *motion.scroll;
        if (std::abs(cur - scroll) < 4) scroll += (cur - scroll) * (1 - std::exp(-7 * dt));
        else scroll = cur;
    }
    motion.scroll = scroll;
    // The easing only approaches cur, so a small remainder has to count as arrived.
    motion.isSettled = std::abs(cur - scroll) < 0.002;

    const float sx = f.size[0], sy = f.size[1], scale = f.scale, raster = sp::raster(f);
    const float R = 0.46f * sy;
    // A height of 1000 at scale 2 gives R = 460 and 460 / 2 * 0.24 = 55.2, which is held to 46.
    const float pt = std::clamp(R / scale * 0.24f, 15.f, 46.f);
    const float bw = 0.47f * sx, bh = 0.92f * pt * scale;
    const float cx = sx / 2, cy = sy / 2;

    thread_local std::vector<LoupeLayout::Row> rows;  // reused: a warm frame allocates nothing
    LoupeLayout::rows(scroll, count, rows);
    // Counts two rules (or one plate), then for each row its words and an ellipsis at either end,
    // so that the reserve covers the pushes below.
    std::size_t most = 2;
    for (const auto& row : rows) most += tl.lines()[std::size_t(row.line)].size() + 2;
    out.reserve(most);

    if (f.look.plate) {
        if (bw > 0.5f && bh > 0.5f) {
            SceneInstance q;
            q.frame = {cx, cy, bw + 5 * scale + 1, bh + 5 * scale + 1};
            q.basis = {1, 0, SceneKind::box, 0.9f};
            q.color = {f.colours.plate[0], f.colours.plate[1], f.colours.plate[2], 0};
            q.a = {bw, bh, std::min({bw, bh, 0.55f * bh}), 5 * scale};
            q.c = SceneInstance::plain;
            out.push_back(q);
        }
    } else {
        const float x0 = cx - 0.9f * bw, x1 = cx + 0.9f * bw;
        if (x1 - x0 > 0.25f) {
            out.push_back(rule(x0, x1, cy - 1.12f * bh, f));
            out.push_back(rule(x0, x1, cy + 1.12f * bh, f));
        }
    }

    const auto last = tl.lastStarted(time);
    const SceneColour accent = sp::brightAccent(f);
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    thread_local std::vector<float> centres;
    for (const LoupeLayout::Row& row : rows) {
        if (row.line < 0 || row.line >= count) continue;
        // The drawn size over the raster size. Multiplying by raster again, as the space below
        // does, gives a length in em of the drawn size.
        float k = scale * pt * float(row.scale) / raster;
        const auto words = sp::lineWords(tl, row.line);
        const float space = k * float(StyleScenes::spaceEm) * raster;
        float W = StyleScenes::layout(words, f, k, space, centres);
        const int first = tl.lineStarts()[std::size_t(row.line)];
        // The drum shows one row a line: a line too wide is shrunk as a whole while that keeps it
        // at least leastFit of its size; a longer one is cut around its sung word.
        Cut cut{0, words.size()};
        if (W > 0.9f * sx && W > 0) {
            const float fit = 0.9f * sx / W;
            if (fit >= StyleScenes::leastFit || words.size() < 2) {
                k *= fit;
                for (float& c : centres) c *= fit;
                W = 0.9f * sx;
            } else {
                std::size_t focus = 0;
                // Word numbers from the timeline run across lines, so first turns this one into an
                // index within the row. A row that does not hold the last started word is cut from
                // its beginning.
                if (last && *last >= first && *last < first + int(words.size())) focus = std::size_t(*last - first);
                // This overwrites the centres with positions inside the cut line, so W has to
                // follow: (sx - W) / 2 is the left edge for drawing.
                cut = cutLine(words, f, k, space, 0.9f * sx, focus, centres);
                W = cut.width;
                if (W > 0.9f * sx) {  // one word and its ellipses wider than the row
                    const float fit = 0.9f * sx / W;
                    k *= fit;
                    for (float& c : centres) c *= fit;
                    cut.ellipsisBefore *= fit;
                    cut.ellipsisAfter *= fit;
                    W = 0.9f * sx;
                }
            }
        }
        const double v = row.line <= cur ? sp::visibility(tl, row.line, time) : 1;
        const float y = cy + R * float(row.y);
        if (cut.before || cut.after) {
            const float opacity = float(v * row.opacity);
            const GlyphAtlas::Entry* e = f.atlas->word(StyleScenes::ellipsis);
            if (e && opacity > 0.002f)
                for (const auto& [shown, x] : {std::pair{cut.before, cut.ellipsisBefore}, std::pair{cut.after, cut.ellipsisAfter}}) {
                    if (!shown) continue;
                    SceneInstance q = sp::wordQuad(f, *e, (sx - W) / 2 + x, y, k, opacity, f.colours.text);
                    // The frame's last value is its half height, so the squash flattens the row
                    // and leaves the spacing along it as laid out.
                    q.frame.w *= float(row.squash);
                    q.b = {k, f.colours.glows ? 0.06f : 0.018f, 0.6f, 2.5f * scale * float(row.blur)};
                    q.c = {0, 0, cover, sp::whole};
                    out.push_back(q);
                }
        }
        for (std::size_t j = cut.from; j < cut.to; ++j) {
            const ScriptWord& w = words[j];
            // The accent outlasts the word by 0.3 s, so a word ending at 12.0 keeps it until 12.3,
            // unless another word starts first and becomes the last started.
            const bool current = last && *last == first + int(j) && time < sp::bounded(w.end) + 0.3;
            // Only the current row dims word by word: those more than 0.04 s from their start are
            // drawn at half opacity.
            const double dim = row.line == cur && sp::bounded(w.start) > time + 0.04 ? 0.5 : 1;
            const float opacity = float(v * row.opacity * dim);
            // Negated so that a NaN opacity is skipped as well.
            if (!(opacity > 0.002f)) continue;
            const GlyphAtlas::Entry* e = f.atlas->word(w.text);
            if (!e) continue;
            SceneInstance q = sp::wordQuad(f, *e, (sx - W) / 2 + centres[j] + sp::slotShift(f, w.text, k),
                                           y, k, opacity, current ? accent : f.colours.text);
            q.frame.w *= float(row.squash);
            const float glow = current ? 0.05f : 0.06f;
            q.b = {k, f.colours.glows ? glow : 0.3f * glow, current ? 0.9f : 0.6f, 2.5f * scale * float(row.blur)};
            q.c = {0, 0, cover, sp::whole};
            out.push_back(q);
        }
    }
}

}  // namespace tolvin::LoupeScene
