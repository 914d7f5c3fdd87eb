/*
 * Turns the lyrics around the current line into word quads for one frame. The public entry
 * rebuilds the layout from the view size, finds the current line and decides the scroll position,
 * either easing toward it or, without motion, jumping with a short crossfade. The drawing helper
 * then wraps the lines near that scroll, asks the layout for their offsets and emits one quad per
 * visible word. The motion object carries the scroll from frame to frame and reports whether
 * another frame would still change it.
 */
#include <algorithm>
#include <cmath>

#include "core/Lyrics/SplitLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::SplitScene {
namespace {

namespace sp = style_parts;

void list(const StyleFrame& f, const SplitLayout& layout, std::optional<int> current, double scroll, float fade,
          std::vector<SceneInstance>& out) {
    const LyricsTimeline& tl = *f.timeline;
    const int count = int(tl.lines().size());
    // Clamped before the conversion because a double outside the range of int has no defined
    // result.
    const double rounded = std::round(std::clamp(scroll, -1e6, 1e6));
    const int n = int(rounded);
    const int first = std::max(n - 7, 0), last = std::min(n + 11, count - 1);
    if (first > last) return;

    const float scale = f.scale, raster = sp::raster(f);
    const float fontSize = float(layout.fontSize);
    const float k = scale * fontSize / raster;
    thread_local std::vector<std::vector<SplitLayout::Placement>> wraps;
    thread_local std::vector<int> rowCounts;
    thread_local std::vector<double> widths;
    wraps.resize(std::size_t(last - first + 1));
    rowCounts.clear();
    // A line's wrap changes only with its size; kept per thread for the frames that follow.
    thread_local sp::LineCache<std::vector<SplitLayout::Placement>, 48> cache;
    // The focused line grows by up to 4 %, and its word positions stretch with it, so rows are
    // wrapped 1.04 times narrower to stay inside the column at full size. The gap comes to 0.26 of
    // the scaled font size, since k already divides by raster.
    const double maxWidth = scale * layout.textRect.width() / 1.04, gap = k * 0.26 * raster;
    const sp::LineCache<std::vector<SplitLayout::Placement>>::Numbers key{k, float(maxWidth), float(gap), 0};
    for (int i = first; i <= last; ++i) {
        const auto* found = cache.find(f, i, key);
        if (!found) {
            widths.clear();
            for (const ScriptWord& w : sp::lineWords(tl, i)) widths.push_back(sp::widthOf(f, w.text, k));
            found = &cache.store(f, i, key, SplitLayout::balancedWrap(widths, maxWidth, gap));
        }
        auto& wrap = wraps[std::size_t(i - first)];
        wrap.assign(found->begin(), found->end());
        rowCounts.push_back(SplitLayout::rowCount(wrap));
    }
    thread_local std::vector<double> offsets;
    layout.offsets(rowCounts, first, scroll, offsets);

    const double vis = current ? sp::visibility(tl, *current, f.time) : 0;
    const double base = SplitLayout::opacity(1);
    const SceneColour colour = sp::under(f.colours.text, 0.86f);
    const float cover = f.look.coverInWords ? 0.85f : 0.f;
    for (int i = first; i <= last; ++i) {
        const auto words = sp::lineWords(tl, i);
        const auto& wrap = wraps[std::size_t(i - first)];
        if (words.empty() || wrap.size() != words.size() || std::size_t(i - first) >= offsets.size()) continue;
        const double d = std::abs(i - scroll);
        const double F = SplitLayout::opacity(i - scroll);
        const double near = std::max(1 - d, 0.0);
        // The current line climbs from at most the neighbour opacity of 0.5 to its full value as
        // it becomes visible: at distance 0 and half visibility it stands at 0.75. Other lines
        // take their distance opacity directly, and with no current line nothing rises above 0.5.
        const double O = !current ? 0 : i == *current ? vis : 1;
        const double low = std::min(base, F);
        const double lineOpacity = low + O * (F - low);
        const float R = float(O * near);
        const float blur = d <= 1 ? 0.f
                                  : std::min(scale * std::min(fontSize * float(d - 1) * 0.045f, 0.2f * fontSize), 8 * k);
        const float K = k * (1 + 0.04f * R);
        const int rows = rowCounts[std::size_t(i - first)];
        for (std::size_t j = 0; j < words.size(); ++j) {
            const ScriptWord& w = words[j];
            // Rows are centred on the line's offset, so two rows sit half a row height above and
            // below it.
            const double yPoints = layout.anchorY + offsets[std::size_t(i - first)] +
                                   layout.rowHeight * (wrap[j].row - double(rows - 1) / 2);
            const double edge = layout.edgeFade(yPoints);
            // In the focused line a word that has not begun is held at 62 % and rises to full over
            // 0.15 s, starting 0.04 s before its start.
            const double entry = sp::smoothstep((f.time - (sp::bounded(w.start) - 0.04)) / 0.15);
            const float opacity = float(fade * (1 - 0.38 * R * (1 - entry)) * lineOpacity * edge);
            // Written as negated comparisons so that a NaN is dropped too, along with words too
            // faint to matter.
            if (!(opacity > 0.002f) || !(edge > 0.002)) continue;
            const GlyphAtlas::Entry* e = f.atlas->word(w.text);
            if (!e) continue;
            // The wrap was measured at scale k; multiplying by K / k spreads the words from the
            // column's left edge as they grow, so the spacing grows with the letters.
            const float x = scale * float(layout.textRect.minX()) + float(wrap[j].x) * K / k + sp::slotShift(f, w.text, K);
            SceneInstance q = sp::wordQuad(f, *e, x, scale * float(yPoints), K, opacity, colour);
            q.b = {K, (f.colours.glows ? 0.08f : 0.024f) * R, 0.5f, blur};
            q.c = {0, 1.1f * R, cover, sp::whole};
            out.push_back(q);
        }
    }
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
    if (tl.lines().empty() || !(f.scale > 0) || !(f.size[0] > 1) || !(f.size[1] > 1)) {
        motion.isSettled = true;
        return;
    }
    // The layout works in points while the view size is in pixels; list() multiplies by the scale
    // again when it places quads.
    const SplitLayout layout(platform::Size(f.size[0] / f.scale, f.size[1] / f.scale));
    const auto cur = tl.line(f.time, 0.35);
    out.reserve(std::min<std::size_t>(tl.words().size(), 256));

    if (!f.look.motion) {
        motion.isSettled = true;
        if (!cur) {
            motion.scroll = 0;
            list(f, layout, std::nullopt, 0, 1, out);
            return;
        }
        motion.scroll = *cur;
        // Seconds since the line's start less the same 0.35 passed to tl.line(). A line starting
        // at 10.0 crossfades from 9.65 to 9.95, with the old and new lists both drawn at rest on
        // their own line.
        const double age = f.time - (sp::bounded(tl.lines()[std::size_t(*cur)].front().start) - 0.35);
        if (*cur > 0 && age < 0.3) {
            motion.isSettled = false;
            const float g = float(sp::smoothstep(age / 0.3));
            list(f, layout, *cur - 1, *cur - 1, 1 - g, out);
            list(f, layout, *cur, *cur, g, out);
        } else {
            list(f, layout, *cur, *cur, 1, out);
        }
        return;
    }
    const double target = cur ? *cur : 0;
    double scroll = target;
    // The first frame, a scroll that is not finite or a dt that is not positive goes straight to
    // the target.
    if (motion.scroll && std::isfinite(*motion.scroll) && dt > 0) {
        scroll = *motion.scroll;
        // Exponential easing gives the same path at any frame rate: one 60 Hz frame covers about
        // 14 % of what is left. Three lines or more, as after a seek, is jumped instead of
        // scrolled through.
        if (std::abs(target - scroll) < 3) scroll += (target - scroll) * (1 - std::exp(-9 * dt));
        else scroll = target;
    }
    motion.scroll = scroll;
    motion.isSettled = std::abs(target - scroll) < 0.002;
    list(f, layout, cur, scroll, 1, out);
}

}  // namespace tolvin::SplitScene
